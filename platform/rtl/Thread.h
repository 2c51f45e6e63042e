// TThread: a real thread running the virtual Execute, created suspended or running, with
// suspend/resume that never loses a wake-up, termination requests, waiting, and Synchronize
// to have the main thread run a method. Any thread may call Resume, Suspend, Terminate and
// WaitFor; Execute runs on the thread itself; a main-thread WaitFor keeps serving the Synchronize
// requests of the thread it waits for, and nothing else.
#pragma once

#include "platform/rtl/Object.h"

#include <sys/types.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
    NV_CLASS(TThread, TObject)
public:
    // A thread created running starts Execute once AfterConstruction is called: a class created
    // running calls it as the last step of its constructor. A suspended one starts at Resume.
    explicit TThread(bool CreateSuspended);
    // Terminates, wakes and waits for the thread; a thread never resumed skips Execute. By
    // then a derived class's members are gone, so a class whose Execute uses them calls
    // Terminate and WaitFor in its own destructor. A thread that frees itself on termination
    // runs its destructor on itself once Execute has returned: there is nothing left to wait
    // for, and such a destructor must not call WaitFor.
    ~TThread() override;
    void AfterConstruction();

    // A Resume that finds the thread running is remembered and cancels the next Suspend, so a
    // wake-up racing a suspend is never lost. Suspend from the thread itself blocks at once;
    // from another thread it takes effect when the thread next returns from Synchronize.
    void Resume();
    void Suspend();
    bool Suspended() const;
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const;
    // Waits for Execute to end and returns ReturnValue. On the main thread it serves this
    // thread's Synchronize requests meanwhile (never another thread's, nor queued methods, so
    // no unrelated handler runs inside a stop or a destructor). Called on the thread itself it
    // would wait forever, so it raises EThread instead.
    int WaitFor();

    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
    // Best effort: raising a thread above normal needs privileges Linux may not grant. Takes
    // effect at once on a running or suspended thread, at its start on one not started yet,
    // and never on one that has ended.
    TThreadPriority Priority() const { return FPriority; }
    void SetPriority(TThreadPriority value);
    int ReturnValue() const { return FReturnValue; }
    void SetReturnValue(int value) { FReturnValue = value; }
    pthread_t Handle() const { return FHandle; }
    pid_t ThreadID() const { return FThreadID; }
    // An exception that escaped Execute, kept instead of ending the process.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Runs the method on the main thread and waits for it; exceptions come back here.
    void Synchronize(std::function<void()> method);
    template <typename C> void Synchronize(void (C::*method)()) {
        Synchronize([this, method] { (static_cast<C*>(this)->*method)(); });
    }
    static void Queue(std::function<void()> method);
    // Names the calling thread (cut to 15 characters; failures are ignored).
    static void NameThreadForDebugging(const AnsiString& name);

protected:
    virtual void Execute() = 0;

private:
    static void* Entry(void* self);
    void Body();
    void ApplyPriority();
    void WaitWhileSuspended(std::unique_lock<std::mutex>& lock);
    void MarkFinished();

    mutable std::mutex FLock;
    std::condition_variable FSignal;
    bool FSuspended = true;
    bool FResumePermit = false;
    bool FFinished = false;
    bool FDestroying = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<TThreadPriority> FPriority{tpNormal};
    int FReturnValue = 0;
    pthread_t FHandle{};
    std::atomic<pid_t> FThreadID{0};
    std::exception_ptr FFatalException;
    bool FCreateSuspended;
};
