// SIGINT and SIGTERM delivered to the main loop: the signal handler only writes the signal's
// number into a pipe, and the main loop reads it there and calls the given function, so that
// stopping runs as ordinary main-thread work. Each handler catches one signal only, so the
// same signal sent again ends the process at once, as it would without the monitor's
// handling, even while the main thread is busy; once the main loop has taken the first, any
// stop signal does. A signal the program inherited as ignored (nohup) stays ignored, and the
// actions in force before are put back when the object goes. One object at a time.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/UniqueFd.h"

#include <signal.h>

#include <functional>

class TStopSignals {
public:
    explicit TStopSignals(std::function<void(int signal)> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal received; 0 while none has come.
    int Received() const { return FReceived; }

private:
    struct TCaught {
        int Signal = 0;
        bool Installed = false;
        struct sigaction Previous{};
    };

    void Install();
    void SetDefault();
    void Restore();
    void Dispatch();

    std::function<void(int)> FOnStop;
    TCaught FCaught[2];
    UniqueFd FReadEnd;
    UniqueFd FWriteEnd;
    TLoopEntry FSource;
    int FReceived = 0;
};
