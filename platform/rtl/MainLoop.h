// The main thread's loop: the synchronize queue that other threads hand work to, periodic
// timers, file-descriptor event sources and idle hooks for display backends. It blocks in
// poll() on a wake-up eventfd and the sources until there is work or a timer is due.
// Any thread may call Synchronize, Queue, Wake, Terminate and the Add/Remove operations;
// only the main thread runs the passes (ProcessMessages, HandleMessage, Run, PumpUntil).
#pragma once

#include "platform/rtl/System.h"

#include <pthread.h>

#include <exception>
#include <functional>
#include <utility>

// Owns one timer, event source or idle hook of the main loop and removes it when it goes, is
// reset or is given another. Move-only; made by TMainLoop's Timer, EventSource and IdleHook.
class TLoopEntry {
public:
    enum TKind { leTimer, leSource, leIdleHook };

    TLoopEntry() = default;
    TLoopEntry(TKind kind, int id) : FKind(kind), FId(id) {}
    TLoopEntry(TLoopEntry&& other) noexcept
        : FKind(other.FKind), FId(std::exchange(other.FId, 0)) {}
    TLoopEntry& operator=(TLoopEntry&& other) noexcept;
    TLoopEntry(const TLoopEntry&) = delete;
    TLoopEntry& operator=(const TLoopEntry&) = delete;
    ~TLoopEntry() { Reset(); }

    explicit operator bool() const { return FId != 0; }
    int Id() const { return FId; }
    // Removes the entry from the loop, if one is held; what its callable captured is freed
    // outside the loop's lock, as RemoveTimer and the others do.
    void Reset();

private:
    TKind FKind = leTimer;
    int FId = 0;
};

class TMainLoop {
public:
    static TMainLoop& Instance();

    // The main thread is the first thread to run a pass of this loop (any of the passes
    // below, a main-thread WaitFor, or the application's Run and ProcessMessages) or to create
    // a form through Application->CreateForm, whichever comes first; it stays so for the
    // life of the process. Loading the library settles nothing, so a library loaded by
    // another thread still serves Synchronize on the thread that runs the loop. Until then
    // the process's initial thread counts as the main thread. SetMainThread makes the caller
    // the main thread outright.
    bool IsMainThread() const;
    void SetMainThread();
    // Makes the caller the main thread unless one has been settled already.
    void ClaimMainThread();

    // From another thread: queues the method, wakes the loop and waits until the main thread
    // has run it; an exception it throws is raised again here. On the main thread: runs it.
    void Synchronize(std::function<void()> method);
    // Queues the method to run on the main thread and returns at once. The main thread's own
    // call writes no wake-up: every wait of the loop looks at the queue first.
    void Queue(std::function<void()> method);
    // Runs every queued method waiting now; true when at least one ran.
    bool CheckSynchronize();
    // Whether queued methods wait to run: work that goes before painting.
    bool HasQueuedWork() const;

    // A periodic timer firing on the main thread every intervalMs from now; 0 never fires.
    int AddTimer(unsigned intervalMs, std::function<void()> callback);
    void RemoveTimer(int id);

    // A readable descriptor makes a pass call dispatch. Idle hooks run once in every pass; a
    // hook with more to do later calls Wake.
    int AddEventSource(int fd, std::function<void()> dispatch);
    void RemoveEventSource(int id);
    int AddIdleHook(std::function<void()> hook);
    void RemoveIdleHook(int id);
    // The same, each held by an owner that removes it: the form every component uses.
    TLoopEntry Timer(unsigned intervalMs, std::function<void()> callback);
    TLoopEntry EventSource(int fd, std::function<void()> dispatch);
    TLoopEntry IdleHook(std::function<void()> hook);
    void Wake();

    // One pass: queued methods, due timers (in order of due time), event sources, idle hooks.
    void ProcessMessages();
    // Waits for work (or a due timer), then makes one pass.
    void HandleMessage();
    // Passes until Terminate; Terminated stays set until ResetTerminated.
    void Run();
    void Terminate();
    bool Terminated() const;
    void ResetTerminated();
    // Passes until done() is true or timeoutMs elapses; returns done(). done() is checked after
    // every pass and at least every few milliseconds, so another thread may make it true.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
    // Main-thread wait that serves queued methods only (no timers), until done() is true.
    void ServeQueueUntil(const std::function<bool()>& done);
    // Main-thread wait that serves only the Synchronize requests of one thread, until done()
    // is true: what a stop or a destructor uses to wait for the thread it ends, so that no
    // other work (and no other component's handler) runs inside it. What others queued
    // meanwhile keeps its order and runs in a later pass.
    void ServeThreadUntil(pthread_t thread, const std::function<bool()>& done);

    // Receives exceptions escaping timers and queued methods; the default prints to stderr.
    void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);
    void HandleException(std::exception_ptr error);

private:
    TMainLoop();
    struct Impl;
    Impl* FImpl;
};

inline TMainLoop& MainLoop() { return TMainLoop::Instance(); }
inline bool IsMainThread() { return MainLoop().IsMainThread(); }
// Text of an exception for reports: the message of an Exception or std::exception.
AnsiString ExceptionMessage(std::exception_ptr error);
