// The worker of one log window: it asks the main thread, again and again, to display the
// window's pending messages, a batch at a time, and sleeps while nothing is pending.
// Threads: Execute runs on the worker; realise, Detach and Release run on the main thread
// only; the window (from any thread, inside its queue lock) creates it and wakes it with
// Resume.
#pragma once

#include "platform/rtl/Thread.h"

class TLog;

class LogThread : public TThread {
    NV_CLASS(LogThread, TThread)
public:
    // Created suspended; the first Resume starts it.
    LogThread(TLog* log, AnsiString title);
    // Ends the thread first (serving its queued request on the main thread), so that no
    // request runs on an object that is partly destroyed. On the thread itself (a worker
    // that frees itself) there is nothing to wait for.
    ~LogThread() override;

    const AnsiString& getName() const { return asName; }
    // Names the calling thread for debuggers and system tools; failures are ignored.
    void SetName();
    // Main thread: displays pending messages in order until the chain is empty (the worker
    // then sleeps), the window's batch time is up, the worker is told to end, or the window
    // goes away; then the main loop runs its other work before the next request.
    void realise();
    // Main thread: the window is going away; later requests do nothing.
    void Detach() { pLog = nullptr; }
    // Main thread, after Detach and Terminate: frees the worker once it has ended. A worker
    // whose request is running further up the stack cannot be waited for there, so it frees
    // itself when that request returns.
    void Release();

protected:
    void Execute() override;

private:
    // True when the worker may sleep.
    bool ShowBatch();

    TLog* pLog;
    AnsiString asName;
    // Main thread: realise is running.
    bool bServing = false;
};
