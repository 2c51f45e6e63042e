// When a paint pass may run. Painting is the lowest-priority work of the main loop: a pass runs
// at most once per display frame, and only once the work queued for the main thread is done.
// While queued work keeps coming, the pass runs anyway when half a frame more has gone by, so
// that a flood cannot starve the screen.
#pragma once

#include <chrono>

class TPaintPacer {
public:
    using Clock = std::chrono::steady_clock;
    // About 60 frames per second, as displays show them.
    static constexpr Clock::duration Frame = std::chrono::microseconds(16667);
    static constexpr Clock::duration Grace = Frame / 2;

    bool Due(Clock::time_point now, bool workQueued) const;
    // When a pass becomes due if nothing is queued then.
    Clock::time_point NextDue() const { return FLast + Frame; }
    void Painted(Clock::time_point now);

private:
    bool FPainted = false;
    Clock::time_point FLast{};
};
