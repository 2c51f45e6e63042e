// The log window's worker thread: one main-thread request per batch of pending messages.
#include "logging/Logthread.h"

#include "logging/Log.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

#include <chrono>

NV_IMPLEMENT_CLASS(LogThread, TThread)

namespace {

void Report(TObject* sender) {
    try {
        if (Application)
            Application->HandleException(sender);
        else
            MainLoop().HandleException(std::current_exception());
    } catch (...) {
        // A report that fails itself cannot be reported.
    }
}

} // namespace

LogThread::LogThread(TLog* log, AnsiString title)
    : TThread(true), pLog(log), asName(Format("LogThread_%s", title)) {}

LogThread::~LogThread() {
    if (pthread_equal(pthread_self(), Handle())) return;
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
    bServing = true;
    const bool sleep = ShowBatch();
    bServing = false;
    if (sleep && pLog) Suspend();
}

bool LogThread::ShowBatch() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(pLog->getBatchTime());
    for (;;) {
        TLog::TStep step;
        try {
            step = pLog->ShowNext();
        } catch (...) {
            // Not the owner's handler (the window reports that itself): the line is lost, and
            // neither this thread nor the lines after it stop.
            Report(pLog);
            step = TLog::stMore;
        }
        // A handler freed the window; its destruction has shown and saved the rest.
        if (!pLog) return false;
        if (step == TLog::stEmpty) return true;
        // A nested Add, or a Halt: the worker asks again, or ends.
        if (step == TLog::stBusy || Terminated()) return false;
        if (Clock::now() >= end) return false;
    }
}

void LogThread::Release() {
    if (!bServing) {
        delete this;
        return;
    }
    SetFreeOnTerminate(true);
    Resume();
}
