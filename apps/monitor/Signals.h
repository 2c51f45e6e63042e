// SIGINT and SIGTERM delivered to the main loop: the signal handler only writes the signal's
// number into a pipe, and the main loop reads it there and calls the given function, so that
// stopping runs as ordinary main-thread work. A second signal after the first ends the process
// at once, as it would without the monitor's handling.
#pragma once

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
    void Dispatch();

    std::function<void(int)> FOnStop;
    int FSource = -1;
    int FReceived = 0;
};
