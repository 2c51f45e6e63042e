// The log window's worker thread: one queued main-loop request per wake-up.
#include "logging/Logthread.h"

#include "platform/rtl/MainLoop.h"

NV_IMPLEMENT_CLASS(LogThread, TThread)

LogThread::LogThread(std::function<void()> request, AnsiString name)
    : TThread(true), fRequest(std::move(request)), asName(std::move(name)) {}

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
    while (!Terminated()) {
        try {
            MainLoop().Queue(fRequest);
        } catch (...) {
            // Out of memory: the next wake-up asks again.
        }
        // A wake-up that came since the request was queued cancels this sleep.
        if (!Terminated()) Suspend();
    }
}
