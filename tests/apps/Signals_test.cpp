// The monitor's stop signals: the first one reaches the main loop, the same one sent again
// ends the process even before the loop has looked, and the actions in force before (an
// inherited "ignore" above all) are kept and put back.
#include "apps/monitor/Signals.h"

#include "platform/rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

// The tests expect this to stay 0, so while TStopSignals is in force a handler installed before it
// is never chained to.
int gPreviousHandlerCalls = 0;
void PreviousHandler(int) { ++gPreviousHandlerCalls; }

using THandler = void (*)(int);

// The handler is installed with an empty mask and no flags, and the old action is discarded.
void SetAction(int signal, THandler handler) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Passing a null new action only reads the current handler and changes nothing.
THandler ActionOf(int signal) {
    struct sigaction action{};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// Returns false if no signal is recorded within 10000 ms of pumping.
bool PumpUntilReceived(const TStopSignals& signals) {
    return MainLoop().PumpUntil([&] { return signals.Received() != 0; }, 10000);
}

TEST(StopSignals, TheSameSignalTwiceEndsTheProcessBeforeTheLoopLooks) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // EXPECT_EXIT runs the body in a child process; the second raise must kill it by that same
        // signal, so reaching exit(0) fails the case.
        EXPECT_EXIT(
            {
                TStopSignals signals([](int) {});
                raise(signal);
                raise(signal);
                std::exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST(StopSignals, TheFirstSignalIsTheOneReported) {
    std::vector<int> stops;
    {
        TStopSignals signals([&](int s) { stops.push_back(s); });
        raise(SIGINT);
        raise(SIGTERM);
        ASSERT_TRUE(PumpUntilReceived(signals));
        // This lets the queued callback run before the block ends.
        MainLoop().ProcessMessages();
        EXPECT_EQ(signals.Received(), SIGINT);
    }
    // Exactly one call: SIGTERM arriving after SIGINT neither replaced the report nor added a
    // call.
    EXPECT_EQ(stops, std::vector<int>{SIGINT});
}

TEST(StopSignals, ThePreviousActionIsKeptWhenIgnoredAndPutBackAfterwards) {
    struct Case {
        const char* what;
        int signal;
        THandler previous;
        bool caught;
    };
    const Case cases[] = {
        {"SIGINT inherited as ignored", SIGINT, SIG_IGN, false},
        {"SIGTERM ignored", SIGTERM, SIG_IGN, false},
        {"SIGTERM with a handler of the program's", SIGTERM, &PreviousHandler, true},
        {"SIGINT with its default action", SIGINT, SIG_DFL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAction(c.signal, c.previous);
        gPreviousHandlerCalls = 0;
        {
            TStopSignals signals([](int) {});
            // An inherited ignore stays in force, and every other previous action is replaced by a
            // catching one.
            EXPECT_EQ(ActionOf(c.signal) == SIG_IGN, c.previous == SIG_IGN);
            raise(c.signal);
            // An ignored signal never reaches the loop, so waiting for it would only time out.
            if (c.caught) {
                ASSERT_TRUE(PumpUntilReceived(signals));
            }
            MainLoop().ProcessMessages();
            EXPECT_EQ(signals.Received(), c.caught ? c.signal : 0);
        }
        // Leaving the scope restores exactly the handler set before, whether SIG_IGN, SIG_DFL or
        // the program's own.
        EXPECT_EQ(ActionOf(c.signal), c.previous);
        EXPECT_EQ(gPreviousHandlerCalls, 0);
        // Resetting to the default keeps one case's action from leaking into the next case or into
        // later tests.
        SetAction(c.signal, SIG_DFL);
    }
}

} // namespace
