#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each timer removes itself when it fires, so only first firings are recorded: a periodic
// 100 ms timer is due again at 200 ms, together with the 200 ms one. They are 100 ms apart, so
// that a loaded machine holding the test up between two of them does not change their order.
TEST(MainLoop, TimersFireOnTheMainThreadInOrderOfDueTime) {
    std::vector<int> order;
    std::map<unsigned, int> ids;
    for (unsigned ms : {300u, 100u, 200u})
        ids[ms] = MainLoop().AddTimer(ms, [&order, &ids, ms] {
            EXPECT_TRUE(IsMainThread());
            order.push_back(static_cast<int>(ms));
            MainLoop().RemoveTimer(ids[ms]);
        });
    int never = 0;
    int zero = MainLoop().AddTimer(0, [&never] { ++never; });
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return order.size() >= 3; }, 5000));
    MainLoop().RemoveTimer(zero);
    EXPECT_EQ(order, (std::vector<int>{100, 200, 300}));
    EXPECT_EQ(never, 0);
}

// A handler may free another object whose timer or event source is due in the same pass; the
// removed callback must not run afterwards.
TEST(MainLoop, CallbacksRemovedEarlierInTheSamePassDoNotRun) {
    int firstTimer = 0, secondTimer = 0;
    int second = 0;
    int first = MainLoop().AddTimer(5, [&] {
        ++firstTimer;
        MainLoop().RemoveTimer(second);
    });
    second = MainLoop().AddTimer(5, [&] { ++secondTimer; });
    // Hold the main thread until both are due so that a single pass finds them together.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MainLoop().ProcessMessages();
    MainLoop().RemoveTimer(first);
    EXPECT_EQ(firstTimer, 1);
    EXPECT_EQ(secondTimer, 0);

    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    ASSERT_EQ(write(b[1], "x", 1), 1);
    int firstSource = 0, secondSource = 0, idle = 0;
    int sourceB = 0, hook = 0;
    int sourceA = MainLoop().AddEventSource(a[0], [&] {
        ++firstSource;
        MainLoop().RemoveEventSource(sourceB);
        MainLoop().RemoveIdleHook(hook);
    });
    sourceB = MainLoop().AddEventSource(b[0], [&] { ++secondSource; });
    hook = MainLoop().AddIdleHook([&] { ++idle; });
    MainLoop().ProcessMessages();
    MainLoop().RemoveEventSource(sourceA);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
    EXPECT_EQ(firstSource, 1);
    EXPECT_EQ(secondSource, 0);
    EXPECT_EQ(idle, 0);
}

TEST(MainLoop, ExceptionsFromCallbacksGoToTheHandlerAndTheLoopGoesOn) {
    std::vector<AnsiString> reports;
    MainLoop().SetExceptionHandler([&](std::exception_ptr e) { reports.push_back(ExceptionMessage(e)); });
    bool after = false;
    MainLoop().Queue([] { throw Exception("queued failure"); });
    MainLoop().Queue([&] { after = true; });
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return after; }, 5000));
    MainLoop().SetExceptionHandler(nullptr);
    EXPECT_EQ(reports, std::vector<AnsiString>{"queued failure"});
}

TEST(MainLoop, EventSourceDispatchAndRunUntilTerminate) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    AnsiString got;
    int id = MainLoop().AddEventSource(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1) got += c;
        if (got == "ok") MainLoop().Terminate();
    });
    std::thread writer([&] { (void)!write(fds[1], "ok", 2); });
    MainLoop().Run();
    writer.join();
    MainLoop().RemoveEventSource(id);
    MainLoop().ResetTerminated();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(got, "ok");
}

// Captured by a callable: when the loop frees the callable, this calls the loop back.
struct TCallsTheLoopWhenFreed {
    ~TCallsTheLoopWhenFreed() {
        MainLoop().Queue([] {});
        (void)IsMainThread();
    }
};

// Each case runs in a child process that a watchdog ends, so that a loop deadlocked on its own
// lock fails the case instead of hanging the run.
TEST(MainLoop, ACallableFreedWhenItIsRemovedMayCallTheLoop) {
    struct Case {
        const char* what;
        void (*addAndRemove)(std::shared_ptr<TCallsTheLoopWhenFreed>);
    };
    const Case cases[] = {
        {"timer",
         [](std::shared_ptr<TCallsTheLoopWhenFreed> c) {
             MainLoop().RemoveTimer(MainLoop().AddTimer(0, [c = std::move(c)] {}));
         }},
        {"event source",
         [](std::shared_ptr<TCallsTheLoopWhenFreed> c) {
             MainLoop().RemoveEventSource(MainLoop().AddEventSource(-1, [c = std::move(c)] {}));
         }},
        {"idle hook",
         [](std::shared_ptr<TCallsTheLoopWhenFreed> c) {
             MainLoop().RemoveIdleHook(MainLoop().AddIdleHook([c = std::move(c)] {}));
         }},
        {"exception handler",
         [](std::shared_ptr<TCallsTheLoopWhenFreed> c) {
             MainLoop().SetExceptionHandler([c = std::move(c)](std::exception_ptr) {});
             MainLoop().SetExceptionHandler(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                alarm(5);
                c.addAndRemove(std::make_shared<TCallsTheLoopWhenFreed>());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The main thread does not wake itself when it queues a method: the loop looks at its queue
// before it waits. A method queued by a method the loop is running, after the pass took what
// was waiting, runs in the next pass, and a main-thread wait with nothing else to come does
// not sleep on it (a hang ends the child process).
TEST(MainLoop, AMethodTheMainThreadQueuesRunsWithoutAWakeUp) {
    EXPECT_EXIT(
        {
            alarm(5);
            bool inner = false;
            MainLoop().Queue([&] { MainLoop().Queue([&] { inner = true; }); });
            MainLoop().ServeQueueUntil([&] { return inner; });
            bool second = false;
            MainLoop().Queue([&] { MainLoop().Queue([&] { second = true; }); });
            MainLoop().HandleMessage();
            MainLoop().HandleMessage();
            std::exit(second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a fresh process, whose loading thread has settled nothing: the initial thread counts as
// the main thread until another thread runs the loop first, which then serves Synchronize.
TEST(MainLoop, TheMainThreadIsTheOneThatRunsTheLoopFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            int faults = 0;
            if (!IsMainThread()) faults |= 1;
            std::thread([&] {
                if (IsMainThread()) faults |= 2;
            }).join();
            std::promise<void> claimed;
            std::atomic<bool> served{false};
            std::thread::id ranOn;
            std::thread loop([&] {
                MainLoop().ProcessMessages();
                claimed.set_value();
                MainLoop().PumpUntil([&] { return served.load(); }, 10000);
            });
            claimed.get_future().wait();
            if (IsMainThread()) faults |= 4;
            MainLoop().Synchronize([&] { ranOn = std::this_thread::get_id(); });
            served = true;
            const std::thread::id loopId = loop.get_id();
            loop.join();
            if (ranOn != loopId) faults |= 8;
            std::exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
