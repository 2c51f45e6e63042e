// A main-loop timer that measures how long the loop kept it waiting, for the end-to-end
// programs that flood the main thread and must show it still runs its timers on time.
#pragma once

#include "bench/runner/EndToEnd.h"
#include "platform/rtl/MainLoop.h"

#include <algorithm>
#include <chrono>

namespace e2e {

// A timer of 1 ms: the longest time between two firings beyond its period is the longest the
// loop kept it waiting (short by less than one period at worst).
class TTimerWatch {
public:
    static constexpr unsigned PeriodMs = 1;

    TTimerWatch() : FId(MainLoop().AddTimer(PeriodMs, [this] { Fired(); })) {}
    ~TTimerWatch() { MainLoop().RemoveTimer(FId); }
    TTimerWatch(const TTimerWatch&) = delete;
    TTimerWatch& operator=(const TTimerWatch&) = delete;
    double LongestMs() const { return std::chrono::duration<double, std::milli>(FLongest).count(); }

private:
    void Fired() {
        const auto now = Clock::now();
        if (FLast != Clock::time_point{})
            FLongest = std::max(FLongest, now - FLast - std::chrono::milliseconds(PeriodMs));
        FLast = now;
    }
    int FId;
    Clock::time_point FLast{};
    Clock::duration FLongest{};
};

} // namespace e2e
