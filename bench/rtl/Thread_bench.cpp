// Round trips to the main thread: what one TThread::Synchronize costs (queue, wake-up through
// the main loop, run, signal back), beside the least a program can do by hand with one mutex
// and two condition variables. The log shows each line through one such round trip and the
// UDP listener delivers each datagram through one, so this is the bound for both.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kBatch = 1000;
constexpr int kWaitMs = 10000;

// A thread that has the main thread count, one Synchronize per count, until it is told to end.
class TCounterThread : public TThread {
public:
    TCounterThread() : TThread(false) { AfterConstruction(); }
    ~TCounterThread() override {
        Terminate();
        WaitFor(); // serves the request that may still be waiting for the main thread
    }
    long Counted = 0; // main thread only

protected:
    void Execute() override {
        while (!Terminated()) Synchronize([this] { ++Counted; });
    }
};

void BM_SynchronizeRoundTrip(benchmark::State& state) {
    TCounterThread thread;
    long target = 0;
    for (auto _ : state) {
        target += kBatch;
        if (!MainLoop().PumpUntil([&] { return thread.Counted >= target; }, kWaitMs)) {
            state.SkipWithError("round trips missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SynchronizeRoundTrip)->UseRealTime();

// The same hand-off written by hand: the other thread posts a method and waits; the main
// thread sleeps on a condition variable, runs it and signals back.
class THandOff {
public:
    // Other thread: has the main thread run the method and waits for it; does nothing once
    // the hand-off is closed.
    void Call(std::function<void()> method) {
        std::unique_lock g(FLock);
        if (FClosed) return;
        FMethod = std::move(method);
        FPosted = true;
        FMainSignal.notify_one();
        FCallerSignal.wait(g, [this] { return !FPosted; });
    }
    // Main thread: runs posted methods until done() is true after one of them.
    void Serve(const std::function<bool()>& done) {
        std::unique_lock g(FLock);
        while (!done()) {
            FMainSignal.wait(g, [this] { return FPosted; });
            FMethod();
            FPosted = false;
            FCallerSignal.notify_one();
        }
    }
    // Main thread: a method still posted is dropped and its caller released.
    void Close() {
        std::lock_guard g(FLock);
        FClosed = true;
        FPosted = false;
        FCallerSignal.notify_one();
    }

private:
    std::mutex FLock;
    std::condition_variable FMainSignal, FCallerSignal;
    std::function<void()> FMethod;
    bool FPosted = false;
    bool FClosed = false;
};

void BM_MutexCondvarHandOff(benchmark::State& state) {
    THandOff handOff;
    long counted = 0; // under the hand-off's lock
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop) handOff.Call([&] { ++counted; });
    });
    long target = 0;
    for (auto _ : state) {
        target += kBatch;
        handOff.Serve([&] { return counted >= target; });
    }
    stop = true;
    handOff.Close();
    caller.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexCondvarHandOff)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
