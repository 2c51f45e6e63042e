// TThread: the thread body, suspend/resume, waiting and priorities.
#include "platform/rtl/Thread.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <sys/resource.h>
#include <unistd.h>


NV_IMPLEMENT_CLASS(TThread, TObject)

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {
    // pthread_create reports its error as the result; errno is left alone.
    if (int error = pthread_create(&FHandle, nullptr, &TThread::Entry, this); error != 0)
        throw EThread("Thread creation error: " + SysErrorMessage(error));
}

void TThread::AfterConstruction() {
    if (!FCreateSuspended) Resume();
}

TThread::~TThread() {
    bool self = pthread_equal(pthread_self(), FHandle);
    if (!self) {
        {
            std::lock_guard g(FLock);
            FDestroying = true;
            FTerminated = true;
            FSignal.notify_all();
        }
        WaitFor();
        pthread_join(FHandle, nullptr);
    }
}

void* TThread::Entry(void* self) {
    static_cast<TThread*>(self)->Body();
    return nullptr;
}

void TThread::Body() {
    bool destroyedBeforeStart;
    {
        std::unique_lock g(FLock);
        FThreadID = static_cast<pid_t>(gettid());
        ApplyPriority();
        WaitWhileSuspended(g);
        destroyedBeforeStart = FDestroying;
    }
    if (destroyedBeforeStart) return MarkFinished();
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    if (FFreeOnTerminate) {
        pthread_detach(FHandle);
        delete this;
        return;
    }
    MarkFinished();
}

// A main-thread WaitFor sleeps in the main loop, not on FSignal, so it needs the loop woken.
void TThread::MarkFinished() {
    {
        std::lock_guard g(FLock);
        FFinished = true;
        FSignal.notify_all();
    }
    MainLoop().Wake();
}

void TThread::WaitWhileSuspended(std::unique_lock<std::mutex>& lock) {
    FSignal.wait(lock, [this] { return !FSuspended || FDestroying; });
}

// Signals are sent with the lock held: once it is released the thread may run to its end and,
// freeing itself on termination, take the condition variable with it.
void TThread::Resume() {
    std::lock_guard g(FLock);
    if (FSuspended)
        FSuspended = false;
    else
        FResumePermit = true;
    FSignal.notify_all();
}

void TThread::Suspend() {
    std::unique_lock g(FLock);
    if (FResumePermit) {
        FResumePermit = false;
        return;
    }
    FSuspended = true;
    if (pthread_equal(pthread_self(), FHandle)) WaitWhileSuspended(g);
}

bool TThread::Suspended() const {
    std::lock_guard g(FLock);
    return FSuspended;
}

bool TThread::Finished() const {
    std::lock_guard g(FLock);
    return FFinished;
}

int TThread::WaitFor() {
    if (pthread_equal(pthread_self(), FHandle))
        throw EThread("WaitFor called on the thread itself would never return");
    if (IsMainThread()) {
        MainLoop().ServeThreadUntil(FHandle, [this] { return Finished(); });
    } else {
        std::unique_lock g(FLock);
        FSignal.wait(g, [this] { return FFinished; });
    }
    return FReturnValue;
}

// Under the lock the thread can neither start nor end: one that has not started takes the
// stored value when it does, and an ended one is left alone, since its ID may have been given
// to another thread by then. A suspended thread is alive and takes it at once.
void TThread::SetPriority(TThreadPriority value) {
    std::lock_guard g(FLock);
    FPriority = value;
    if (FThreadID != 0 && !FFinished) ApplyPriority();
}

void TThread::ApplyPriority() {
    static const int nice[] = {19, 10, 5, 0, -5, -10, -20};
    setpriority(PRIO_PROCESS, static_cast<id_t>(FThreadID.load()), nice[FPriority.load()]);
}

void TThread::Synchronize(std::function<void()> method) {
    MainLoop().Synchronize(std::move(method));
    // A Suspend asked for by another thread while we waited takes effect here.
    std::unique_lock g(FLock);
    WaitWhileSuspended(g);
}

void TThread::Queue(std::function<void()> method) { MainLoop().Queue(std::move(method)); }

void TThread::NameThreadForDebugging(const AnsiString& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
