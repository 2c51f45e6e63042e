// The log window's worker thread: one main-thread request per pending message.
#include "logging/Logthread.h"

#include "logging/Log.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

NV_IMPLEMENT_CLASS(LogThread, TThread)

LogThread::LogThread(TLog* log, AnsiString title)
    : TThread(true), pLog(log), asName(Format("LogThread_%s", title)) {}

LogThread::~LogThread() {
    Terminate();
    Resume();
    WaitFor();
}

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

void LogThread::realise() {
    if (!pLog) return;
    bool sleep;
    try {
        sleep = pLog->Add();
    } catch (...) {
        // A failing OnEvent handler must neither end this thread nor make it spin.
        if (Application)
            Application->HandleException(pLog);
        else
            MainLoop().HandleException(std::current_exception());
        sleep = true;
    }
    if (sleep) Suspend();
}
