// Timers fire on the main thread through the main loop: only when enabled, with an interval
// and a handler; a handler may stop its own timer or free another one due in the same pass.
#include "platform/vcl/ExtCtrls.h"

#include "platform/rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Counter : TObject {
    int Fired = 0;
    TObject* LastSender = nullptr;
    std::thread::id Thread;
    TTimer* ToFree = nullptr;
    bool StopSelf = false;
    std::function<void()> OnFire;
    void Tick(TObject* Sender) {
        ++Fired;
        if (OnFire) OnFire();
        LastSender = Sender;
        Thread = std::this_thread::get_id();
        if (StopSelf) static_cast<TTimer*>(Sender)->SetEnabled(false);
        if (ToFree) {
            delete ToFree;
            ToFree = nullptr;
        }
    }
};

TTimer* MakeTimer(Counter& counter, Cardinal interval) {
    auto* t = new TTimer(nullptr);
    t->SetInterval(interval);
    t->SetOnTimer(TNotifyEvent(&counter, &Counter::Tick));
    return t;
}

// Pumps until the reference timer has fired n times; bounded.
void PumpTicks(const Counter& reference, int n) {
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return reference.Fired >= n; }, 5000));
}

} // namespace

TEST(Timer, FiresRepeatedlyOnTheMainThreadWithItselfAsSender) {
    Counter c;
    std::unique_ptr<TTimer> t(MakeTimer(c, 5));
    PumpTicks(c, 3);
    EXPECT_EQ(c.LastSender, t.get());
    EXPECT_EQ(c.Thread, std::this_thread::get_id());
}

TEST(Timer, NeverFiresWithoutIntervalHandlerOrEnabled) {
    struct Case {
        const char* name;
        std::function<void(TTimer*)> spoil;
    };
    const Case cases[] = {
        {"interval 0", [](TTimer* t) { t->SetInterval(0); }},
        {"disabled", [](TTimer* t) { t->SetEnabled(false); }},
        {"no handler", [](TTimer* t) { t->SetOnTimer(nullptr); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Counter idle, reference;
        std::unique_ptr<TTimer> t(MakeTimer(idle, 2));
        k.spoil(t.get());
        std::unique_ptr<TTimer> ref(MakeTimer(reference, 5));
        PumpTicks(reference, 3);
        EXPECT_EQ(idle.Fired, 0);
    }
}

TEST(Timer, HandlerMayStopItsOwnTimerAndFreeAnotherDueOne) {
    Counter stopper, victim, reference;
    stopper.StopSelf = true;
    std::unique_ptr<TTimer> first(MakeTimer(stopper, 3));
    TTimer* second = MakeTimer(victim, 3);
    stopper.ToFree = second;
    std::unique_ptr<TTimer> ref(MakeTimer(reference, 5));
    PumpTicks(reference, 4);
    EXPECT_EQ(stopper.Fired, 1);
    EXPECT_FALSE(first->Enabled());
    EXPECT_EQ(stopper.ToFree, nullptr);
    // Due no earlier than the first, so it is at most picked in the same pass, and then freed
    // before its turn.
    EXPECT_EQ(victim.Fired, 0);
}

TEST(Timer, ReEnablingStartsAgain) {
    Counter c;
    std::unique_ptr<TTimer> t(MakeTimer(c, 3));
    c.StopSelf = true;
    PumpTicks(c, 1);
    EXPECT_FALSE(t->Enabled());
    c.StopSelf = false;
    t->SetEnabled(true);
    PumpTicks(c, 3);
}

// Two timers of the same period, the first started earlier, both left due and fired in one
// pass: the one due first fires first. Re-enabling or a new interval starts the period again
// from now, which puts the first timer behind the second.
TEST(Timer, ReEnablingAndANewIntervalStartThePeriodAgain) {
    struct Case {
        const char* name;
        std::function<void(TTimer*)> change;
        bool firstStillFirst;
    };
    const Case cases[] = {
        {"untouched", [](TTimer*) {}, true},
        {"re-enabled", [](TTimer* t) { t->SetEnabled(false); t->SetEnabled(true); }, false},
        {"new interval", [](TTimer* t) { t->SetInterval(21); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Counter first, second;
        std::unique_ptr<TTimer> a(MakeTimer(first, 20));
        std::unique_ptr<TTimer> b(MakeTimer(second, 20));
        std::vector<const Counter*> order;
        first.OnFire = [&] { order.push_back(&first); };
        second.OnFire = [&] { order.push_back(&second); };
        k.change(a.get());
        // Hold the main thread until both are due, so that one pass finds them together.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        MainLoop().ProcessMessages();
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[0] == &first, k.firstStillFirst);
    }
}
