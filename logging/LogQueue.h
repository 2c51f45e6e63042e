// The pending texts of one log window and what brings them to the main thread: a chain that
// any thread links to, the showing request that the main loop runs for them, and the worker
// that has the main loop run it for texts of other threads.
// Threads: Push, Resume, Halt and SetWorkerName may be called from any thread; Take, Again,
// Linger, Close and Stop from the main thread only. csQueue guards the chain, the worker's
// creation and its wake-up; under it only the worker's own lock is taken, to wake it, or the
// main loop's, to queue the showing request. A showing request never waits for csQueue: a
// logging thread put off its core while holding it would hold the main loop's timers up too.
// The worker never waits for the main thread: it queues the request and sleeps until it is
// woken again, so the window may end and join it at any point of the main thread, even from
// inside a request of its own. No thread frees itself: Stop ends and joins the worker.
#pragma once

#include "logging/PendingTexts.h"
#include "platform/rtl/MainLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LogThread;

class TLogQueue {
public:
    // `show` is the showing request: the main loop runs it whenever texts wait and nothing is
    // showing them. It takes them with Take, and ends with Again when it leaves texts waiting.
    explicit TLogQueue(std::function<void()> show);
    // Closes the queue and stops the worker.
    ~TLogQueue();

    // Links the text behind the chain's end and starts the showing if nothing is showing it.
    // False once the queue is closed: the text is dropped, and the caller counts it.
    bool Push(const AnsiString& text);
    // What Take found: a text (copied into `into`), none, or the lock held by a logging thread.
    enum TTaken { tkText, tkNone, tkBusy };
    // Copies the oldest waiting text into `into`. `last` tells that none waits behind it. Takes
    // every text in one step and hands them out from the main thread's own part, so that the
    // callers of Push meet it on the lock once a batch, not once a line. Finding the chain empty
    // ends the showing: the next Push starts it again. Without `wait` the lock is only tried: a
    // logging thread that holds it may be off its core for milliseconds on a loaded machine,
    // and a showing request rather ends its slice and comes back after the loop's timers. Such
    // a Take finds tkBusy, or a text with `last` false when it could not look behind it.
    TTaken Take(TPendingText& into, bool& last, bool wait = true);
    // A showing request that stops with texts waiting has the main loop run it again after the
    // work queued meanwhile; nothing once halted or closed. Waits for no logging thread.
    void Again();
    // A showing request that found the chain empty (Take without waiting) keeps the showing
    // under way for one more millisecond, from the moment it found it empty: texts logged
    // meanwhile wake no thread, and a timer then shows them, or ends the showing if none came.
    // While texts keep coming, no thread wakes another at all. Called once the request has
    // placed its lines. Waits for no logging thread: with the lock held by one, the request
    // comes back at once instead.
    void Linger();
    // Starts the showing as a text would (creating the worker if need be); nothing once closed.
    void Resume();
    // The worker ends at its next wake-up and texts wait for the window's destruction.
    void Halt();
    bool Halted() const;
    // Names the worker created from now on, "LogThread_" followed by the title.
    void SetWorkerName(const AnsiString& title);
    // The queue takes no more texts: Push drops them from now on, so the chain only shrinks.
    void Close();
    // After Close: ends the worker and joins it. The wait serves only the worker's own
    // Synchronize requests, and the worker makes none, so no other work runs inside it. A
    // showing request still queued on the main loop stays there; the window's liveness token
    // makes it do nothing.
    void Stop();

private:
    void StartShowing();
    void LingerEnded();
    enum TChain { chTexts, chEmpty, chBusy };
    TChain TakeChain(bool wait);

    std::function<void()> fShow;
    mutable std::mutex csQueue;
    // Under csQueue: the texts Push has put behind the ones taken.
    TPendingTexts ptLinked;
    // Main thread: the older part of the pending texts, already taken off the chain that Push
    // links to.
    TPendingTexts ptTaken;
    std::unique_ptr<LogThread> ltWorker;
    // Main thread: the timer of a lingering showing.
    TLoopEntry leLinger;
    AnsiString asWorkerName = "LogThread_Event";
    // Under csQueue: nothing is showing the chain: no request is queued or running, and the
    // worker sleeps or is about to. The next text starts a request; while one is under way a
    // text needs no wake-up.
    bool bIdle = true;
    // Under csQueue: the showing lingers (see Linger) on the thread that runs the main loop.
    // Written on that thread only, which may therefore read it without the lock.
    bool bLingering = false;
    std::thread::id idLingerer;
    // Under csQueue: texts are dropped. Written on the main thread only, which may therefore
    // read it without the lock.
    bool bClosed = false;
    // Set under csQueue: texts wait for the destruction. Read without it by Halted, which a
    // showing request asks after every line.
    std::atomic<bool> bHalted{false};
};
