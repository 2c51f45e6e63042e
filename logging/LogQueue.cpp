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
} // namespace

TLogQueue::TLogQueue(std::function<void()> show) : fShow(std::move(show)) {}

TLogQueue::~TLogQueue() {
    Close();
    leLinger.Reset();
    Stop();
}

bool TLogQueue::Push(const AnsiString& text) {
    std::lock_guard lock(csQueue);
    if (bClosed) return false;
    // The time is taken inside the lock, so that the texts' times follow their order.
    ptLinked.Append(Now(), text);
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
bool TLogQueue::TakeChain() {
    std::vector<std::unique_ptr<char[]>> freed;
    std::lock_guard lock(csQueue);
    ptTaken.TakeAll(ptLinked, freed);
    if (ptTaken.Exhausted()) {
        bIdle = true;
        bLingering = false;
        return false;
    }
    return true;
}

bool TLogQueue::Take(TPendingText& into, bool& last) {
    last = true;
    if (!ptTaken.Next(into)) {
        if (!TakeChain() || !ptTaken.Next(into)) return false;
    }
    last = ptTaken.Exhausted() && !TakeChain();
    return true;
}

void TLogQueue::Again() {
    std::lock_guard lock(csQueue);
    if (bClosed || bHalted) return;
    bIdle = false;
    MainLoop().Queue(fShow);
}

void TLogQueue::Linger() {
    std::lock_guard lock(csQueue);
    // A text that came since the chain was found empty has started the showing itself.
    if (!bIdle || bClosed || bHalted) return;
    bIdle = false;
    bLingering = true;
    idLingerer = std::this_thread::get_id();
    leLinger = MainLoop().Timer(kLingerMs, [this] { LingerEnded(); });
}

// The timer's own entry goes first; showing the texts is the last act, as a handler it runs
// may free the window and this queue with it.
void TLogQueue::LingerEnded() {
    bool show = false;
    {
        std::lock_guard lock(csQueue);
        if (bLingering) {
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
