// The worker of one log window: it asks the main thread, again and again, to display the
// window's next pending message, and sleeps while nothing is pending.
// Threads: Execute runs on the worker; realise and Detach run on the main thread only; the
// window (from any thread, inside its queue lock) creates it and wakes it with Resume.
#pragma once

#include "platform/rtl/Thread.h"

class TLog;

class LogThread : public TThread {
    NV_CLASS(LogThread, TThread)
public:
    // Created suspended; the first Resume starts it.
    LogThread(TLog* log, AnsiString title);
    // Ends the thread first (serving its queued request on the main thread), so that no
    // request runs on an object that is partly destroyed.
    ~LogThread() override;

    const AnsiString& getName() const { return asName; }
    // Names the calling thread for debuggers and system tools; failures are ignored.
    void SetName();
    // Main thread: displays one message; suspends the worker when the chain is empty, or when
    // the display failed (the failed message stays first and is retried at the next wake-up).
    void realise();
    // Main thread: the window is going away; later requests do nothing.
    void Detach() { pLog = nullptr; }

protected:
    void Execute() override;

private:
    TLog* pLog;
    AnsiString asName;
};
