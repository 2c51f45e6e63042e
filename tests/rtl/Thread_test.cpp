#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Every thread ID the library hands to setpriority, recorded by the stand-in below.
std::mutex gPriorityTargetsLock;
std::vector<id_t> gPriorityTargets;

std::vector<id_t> PriorityTargets() {
    std::lock_guard g(gPriorityTargetsLock);
    return gPriorityTargets;
}

} // namespace

// Stands in for the C library's setpriority in the whole program: records the thread it is
// asked to change, then makes the real system call.
extern "C" int setpriority(__priority_which_t which, id_t who, int prio) noexcept {
    {
        std::lock_guard g(gPriorityTargetsLock);
        gPriorityTargets.push_back(who);
    }
    return static_cast<int>(syscall(SYS_setpriority, which, who, prio));
}

namespace {

class TWorker : public TThread {
public:
    explicit TWorker(std::function<void(TWorker&)> body) : TThread(true), FBody(std::move(body)) {}
    using TThread::Synchronize;
    std::function<void(TWorker&)> FBody;

protected:
    void Execute() override { FBody(*this); }
};

TEST(TThread, SynchronizeFromManyThreadsKeepsEachThreadsOrder) {
    const int threads = 4, calls = 50;
    std::map<int, std::vector<int>> seen; // touched on the main thread only
    std::vector<std::unique_ptr<TWorker>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(std::make_unique<TWorker>([&seen, t](TWorker& self) {
            for (int i = 0; i < calls; ++i)
                self.Synchronize([&seen, t, i] {
                    ASSERT_TRUE(IsMainThread());
                    seen[t].push_back(i);
                });
        }));
        workers.back()->Resume();
    }
    for (auto& w : workers) w->WaitFor(); // serves the queue while waiting
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(calls));
        for (int i = 0; i < calls; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(TThread, SynchronizeOnTheMainThreadRunsDirectlyAndExceptionsReachTheCaller) {
    bool ran = false;
    MainLoop().Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    AnsiString caught;
    TWorker w([&caught](TWorker& self) {
        try {
            self.Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            caught = e.Message();
        }
    });
    w.Resume();
    w.WaitFor();
    EXPECT_EQ(caught, "bad value");
}

TEST(TThread, EscapingExceptionIsKeptAndBodyRunsOnlyAfterResume) {
    std::atomic<bool> started{false};
    TWorker w([&started](TWorker&) {
        started = true;
        throw Exception("boom");
    });
    EXPECT_TRUE(w.Suspended());
    EXPECT_FALSE(started);
    w.Resume();
    w.WaitFor();
    EXPECT_TRUE(started);
    ASSERT_TRUE(w.FatalException());
    EXPECT_EQ(ExceptionMessage(w.FatalException()), "boom");
}

TEST(TThread, DestroyingANeverStartedThreadSkipsExecute) {
    std::atomic<bool> ran{false};
    { TWorker w([&ran](TWorker&) { ran = true; }); }
    EXPECT_FALSE(ran);
}

// The log worker's shape: it suspends itself whenever it runs out of work and uses nothing of
// its own, so the base destructor alone must wake it and wait for it.
class TIdler : public TThread {
public:
    TIdler() : TThread(false) { AfterConstruction(); }
    std::atomic<int> FRounds{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            ++FRounds;
            Suspend();
        }
    }
};

TEST(TThread, DestroyingASelfSuspendedThreadWakesAndJoinsIt) {
    auto idler = std::make_unique<TIdler>();
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return idler->Suspended(); }, 10000));
    EXPECT_EQ(idler->FRounds, 1);
    idler.reset(); // must return: the destructor wakes the thread, which sees Terminated
}

// The log worker's pattern: the main thread suspends the worker from inside a synchronized
// call while other threads resume it; every item must still be handled.
TEST(TThread, ResumeRacingSuspendNeverLosesAWakeUp) {
    std::atomic<int> pending{0};
    int handled = 0;
    TCriticalSection cs;
    TWorker* worker = nullptr;
    TWorker w([&](TWorker& self) {
        while (!self.Terminated())
            self.Synchronize([&] {
                if (pending > 0) {
                    --pending;
                    ++handled;
                }
                if (pending == 0) worker->Suspend();
            });
    });
    worker = &w;
    const int producers = 3, items = 200;
    std::vector<std::unique_ptr<TWorker>> feeders;
    for (int p = 0; p < producers; ++p) {
        feeders.push_back(std::make_unique<TWorker>([&](TWorker&) {
            for (int i = 0; i < items; ++i) {
                cs.Enter();
                ++pending;
                cs.Leave();
                worker->Resume();
            }
        }));
        feeders.back()->Resume();
    }
    for (auto& f : feeders) f->WaitFor();
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return handled == producers * items; }, 20000));
    w.Terminate();
    w.Resume();
    w.WaitFor();
}

TEST(TThread, FreeOnTerminateAndNames) {
    std::atomic<bool> done{false};
    auto* w = new TWorker([&done](TWorker&) {
        TThread::NameThreadForDebugging("LogThread_AVeryLongTitle");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "LogThread_AVery");
        done = true;
    });
    w->SetFreeOnTerminate(true);
    w->SetPriority(tpHighest);
    w->Resume();
    EXPECT_TRUE(MainLoop().PumpUntil([&] { return done.load(); }, 10000));
}

// A thread's own niceness, as the system sees it.
int OwnNiceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Only lowering is tried: raising a thread needs privileges a test cannot count on.
TEST(TThread, APriorityReachesTheThreadWhateverStateItIsSetIn) {
    struct Case {
        const char* what;
        bool runFirst; // the thread runs, then suspends itself before the priority is set
        TThreadPriority priority;
        int niceness;
    };
    const Case cases[] = {
        {"set before the thread first runs", false, tpLowest, 10},
        {"set while the thread has suspended itself", true, tpLower, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> seen{-100};
        TWorker w([&](TWorker& self) {
            if (c.runFirst) self.Suspend();
            seen = OwnNiceness();
        });
        if (c.runFirst) {
            w.Resume();
            ASSERT_TRUE(MainLoop().PumpUntil([&] { return w.Suspended(); }, 10000));
        }
        w.SetPriority(c.priority);
        w.Resume();
        w.WaitFor();
        EXPECT_EQ(seen, c.niceness);
    }
}

// An ended thread's ID may already belong to another thread, which must not be touched.
TEST(TThread, APrioritySetAfterTheThreadEndedTouchesNoThread) {
    TWorker w([](TWorker&) {});
    w.Resume();
    w.WaitFor();
    const auto ended = static_cast<id_t>(w.ThreadID());
    const std::size_t before = PriorityTargets().size();
    w.SetPriority(tpLowest);
    EXPECT_EQ(w.Priority(), tpLowest);
    const std::vector<id_t> targets = PriorityTargets();
    for (std::size_t i = before; i < targets.size(); ++i) EXPECT_NE(targets[i], ended);
}

TEST(TThread, WaitForOnTheThreadItselfRaisesAtOnce) {
    std::atomic<bool> done{false};
    AnsiString caught;
    auto w = std::make_unique<TWorker>([&](TWorker& self) {
        try {
            self.WaitFor();
        } catch (const EThread& e) {
            caught = e.Message();
        }
        done = true;
    });
    w->Resume();
    if (!MainLoop().PumpUntil([&] { return done.load(); }, 10000)) {
        // The thread waits for itself for ever; it can be neither joined nor freed.
        (void)w.release();
        FAIL() << "WaitFor on the thread itself did not return";
    }
    w->WaitFor();
    EXPECT_NE(caught.find("itself"), AnsiString::npos) << caught;
}

} // namespace
