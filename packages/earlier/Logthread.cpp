// The earlier log window's worker thread: one main-thread request per pending message.
#include "packages/earlier/Logthread.h"

#include "packages/earlier/Log.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

NV_IMPLEMENT_CLASS(LogThread, TThread)

LogThread::LogThread(TLog* log, AnsiString title)
    : TThread(true), pLog(log), asName(Format("%s event thread", title)) {}

void LogThread::SetName() {
    try {
        NameThreadForDebugging(asName);
    } catch (...) {
    }
}

void LogThread::Execute() {
    SetName();
    while (!Terminated()) Synchronize([this] { realise(); });
}

// Runs on the main thread through Synchronize, displaying one message per call; the thread
// suspends itself once the chain is empty, and the window's Log wakes it.
void LogThread::realise() {
    if (!pLog) return;
    bool sleep;
    try {
        sleep = pLog->Add();
    } catch (...) {
        MainLoop().HandleException(std::current_exception());
        // Treated as empty: the failing message is not retried until the next wake-up.
        sleep = true;
    }
    if (sleep) Suspend();
}
