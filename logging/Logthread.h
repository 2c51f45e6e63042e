// The worker of one log window: woken by a text logged on another thread, it has the main loop
// run the window's showing request, then sleeps until the next wake-up. It never waits for the
// main thread, so the window can end and join it from anywhere on the main thread.
// Threads: Execute runs on the worker; its owner (TLogQueue) creates, wakes and ends it.
#pragma once

#include "platform/rtl/Thread.h"

#include <functional>

class LogThread : public TThread {
    NV_CLASS(LogThread, TThread)
public:
    // Created suspended; the first Resume starts it. `request` is queued on the main loop at
    // every wake-up.
    LogThread(std::function<void()> request, AnsiString name);
    // Ends the thread and joins it.
    ~LogThread() override;

    const AnsiString& getName() const { return asName; }
    // Names the calling thread for debuggers and system tools; failures are ignored.
    void SetName();

protected:
    void Execute() override;

private:
    std::function<void()> fRequest;
    AnsiString asName;
};
