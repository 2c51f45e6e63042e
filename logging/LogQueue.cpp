// A log window's pending chain, its showing request and its worker.
#include "logging/LogQueue.h"

#include "logging/Logthread.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <mutex>
#include <thread>
#include <utility>

namespace {
// How long a showing request that emptied the chain waits for more texts before the next text
// has to wake a thread again.
constexpr unsigned kLingerMs = 1;

// Takes the lock if it comes free within a few microseconds: a logging thread that holds it is
// linking a text and leaves it in well under one, unless it was put off its core, which the main
// thread does not wait for. Giving up at once would too often leave the showing idle for the
// logging thread to start again, a hand-off between threads.
std::unique_lock<std::mutex> TryLockBriefly(std::mutex& mutex) {
    constexpr int kTries = 256;
    for (int i = 0; i < kTries; ++i) {
        if (mutex.try_lock()) return std::unique_lock(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock(mutex, std::defer_lock);
}

} // namespace

TLogQueue::TLogQueue(std::function<void()> show) : fShow(std::move(show)) {}

TLogQueue::~TLogQueue() {
    Close();
    leLinger.Reset();
    Stop();
}

bool TLogQueue::Push(const AnsiString& text) {
    // The time is taken before the lock, which is held for as little as can be: a logging
    // thread put off its core while it holds the lock keeps every other one waiting.
    const TDateTime now = Now();
    std::lock_guard lock(csQueue);
    if (bClosed) return false;
    ptLinked.Append(now, text);
    if (bIdle && !bHalted) {
        StartShowing();
    } else if (bLingering && std::this_thread::get_id() == idLingerer) {
        // The main thread's own text is shown at its next pass, not a millisecond later.
        bLingering = false;
        MainLoop().Queue(fShow);
    }
    return true;
}

// csQueue is held. A text logged on the main thread is shown by a request the main thread
// queues itself: waking the worker only for it to queue the request would cost two thread
// switches a batch. The showing counts as under way even if the request could not be queued:
// the next Push or Resume does not start it again, but the window's destruction shows it all.
void TLogQueue::StartShowing() {
    bIdle = false;
    if (MainLoop().IsMainThread()) {
        MainLoop().Queue(fShow);
        return;
    }
    if (!ltWorker) ltWorker = std::make_unique<LogThread>(fShow, asWorkerName);
    ltWorker->Resume();
}

// Every text linked so far becomes the main thread's; the blocks it has read go back to be
// filled again, and those beyond a few are freed once the lock is left.
TLogQueue::TChain TLogQueue::TakeChain(bool wait) {
    std::vector<std::unique_ptr<char[]>> freed;
    std::unique_lock lock = wait ? std::unique_lock(csQueue) : TryLockBriefly(csQueue);
    if (!lock.owns_lock()) return chBusy;
    ptTaken.TakeAll(ptLinked, freed);
    if (!ptTaken.Exhausted()) return chTexts;
    if (wait) {
        bIdle = true;
        bLingering = false;
    } else {
        // A showing request found the chain empty: it lingers from this moment on (Linger
        // starts the timer once the request has placed its lines), so that a text logged
        // meanwhile does not find the showing idle and wake the worker.
        bLingering = true;
        idLingerer = std::this_thread::get_id();
    }
    return chEmpty;
}

TLogQueue::TTaken TLogQueue::Take(TPendingText& into, bool& last, bool wait) {
    last = true;
    if (!ptTaken.Next(into)) {
        const TChain chain = TakeChain(wait);
        if (chain == chBusy) return tkBusy;
        if (chain == chEmpty || !ptTaken.Next(into)) return tkNone;
    }
    last = ptTaken.Exhausted() && TakeChain(wait) == chEmpty;
    return tkText;
}

// Without the lock the showing may have been found idle meanwhile and started again by a text:
// that costs one more request, which finds nothing or shows what came; no text is left behind,
// as a request is always queued.
void TLogQueue::Again() {
    std::unique_lock lock = TryLockBriefly(csQueue);
    if (bClosed || bHalted) return;
    if (lock.owns_lock()) bIdle = false;
    MainLoop().Queue(fShow);
}

void TLogQueue::Linger() {
    std::unique_lock lock = TryLockBriefly(csQueue);
    // A text is being linked: it is shown at the next pass.
    if (!lock.owns_lock()) {
        if (!bClosed && !bHalted) MainLoop().Queue(fShow);
        return;
    }
    // A text the main thread logged since the chain was found empty has queued the showing.
    if (!bLingering) return;
    if (bClosed || bHalted) {
        bLingering = false;
        bIdle = true;
        return;
    }
    leLinger = MainLoop().Timer(kLingerMs, [this] { LingerEnded(); });
}

// The timer's own entry goes first; showing the texts is the last act, as a handler it runs
// may free the window and this queue with it.
void TLogQueue::LingerEnded() {
    bool show = false;
    {
        std::unique_lock lock = TryLockBriefly(csQueue);
        // A text is being linked: the showing goes on, and the request's next look at the
        // chain under the lock ends the lingering.
        if (!lock.owns_lock()) show = bLingering && !bClosed && !bHalted;
        else if (bLingering) {
            bLingering = false;
            show = !ptLinked.Exhausted() && !bClosed && !bHalted;
            if (!show) bIdle = true;
        }
    }
    leLinger.Reset();
    if (show) fShow();
}

void TLogQueue::Resume() {
    std::lock_guard lock(csQueue);
    if (bClosed || bHalted) return;
    StartShowing();
}

void TLogQueue::Halt() {
    std::lock_guard lock(csQueue);
    bHalted = true;
    if (ltWorker) {
        ltWorker->Terminate();
        ltWorker->Resume();
    }
}

bool TLogQueue::Halted() const { return bHalted.load(std::memory_order_acquire); }

void TLogQueue::SetWorkerName(const AnsiString& title) {
    std::lock_guard lock(csQueue);
    asWorkerName = Format("LogThread_%s", title);
}

void TLogQueue::Close() {
    std::lock_guard lock(csQueue);
    bClosed = true;
}

void TLogQueue::Stop() {
    std::unique_ptr<LogThread> worker;
    {
        std::lock_guard lock(csQueue);
        worker = std::move(ltWorker);
    }
    // The destructor ends the worker and joins it.
    worker.reset();
}
