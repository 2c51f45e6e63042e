// The main thread's loop: synchronize queue, timers, event sources and idle hooks.
#include "platform/rtl/MainLoop.h"

#include "platform/rtl/Metrics.h"
#include "platform/rtl/UniqueFd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

using Clock = std::chrono::steady_clock;

constexpr long long kConditionSliceMs = 5;

namespace {
struct Request {
    std::function<void()> Method;
    bool Waited = false;
    bool Done = false;
    pthread_t From{}; // the thread waiting in Synchronize

    std::exception_ptr Error;
};
struct TimerEntry {
    unsigned Interval = 0;
    Clock::time_point Due;
    std::shared_ptr<std::function<void()>> Callback;
};
struct Source {
    int Fd = -1;
    std::shared_ptr<std::function<void()>> Dispatch;
};
} // namespace

struct TMainLoop::Impl {
    std::mutex Lock;
    std::condition_variable DoneSignal;
    std::deque<std::shared_ptr<Request>> Requests;
    std::map<int, TimerEntry> Timers;
    std::map<int, Source> Sources;
    std::map<int, std::shared_ptr<std::function<void()>>> IdleHooks;
    int NextId = 1;
    UniqueFd WakeFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> Terminated{false};
    std::atomic<bool> MainClaimed{false};
    std::thread::id MainId;
    std::shared_ptr<std::function<void(std::exception_ptr)>> OnException;

    void Run(const std::shared_ptr<Request>& r);
    std::shared_ptr<Request> TakeRequestOf(pthread_t thread);
    void ClaimMainThread();
    bool OnMainThread() const;
    template <typename Map> typename Map::mapped_type Take(Map& map, int id);
    std::vector<int> DueTimers();
    template <typename Map> std::shared_ptr<std::function<void()>> Live(Map& map, int id);
    void Call(const std::shared_ptr<std::function<void()>>& callback);
    void Wait(int timeoutMs, bool withSources, const pthread_t* onlyFrom = nullptr);
    bool HasRequestOf(pthread_t thread) const;
    int MsToNextTimer();
};

TMainLoop::TMainLoop() : FImpl(new Impl) {}

TMainLoop& TMainLoop::Instance() {
    static TMainLoop* loop = new TMainLoop; // never destroyed: threads may outlive statics
    return *loop;
}

// Until a thread has claimed the loop, the process's initial thread stands for the main
// thread, so that it may wait for workers before its first pass.
bool TMainLoop::IsMainThread() const {
    std::lock_guard g(FImpl->Lock);
    return FImpl->OnMainThread();
}

// Lock is held.
bool TMainLoop::Impl::OnMainThread() const {
    if (MainClaimed) return MainId == std::this_thread::get_id();
    return gettid() == getpid();
}

void TMainLoop::SetMainThread() {
    std::lock_guard g(FImpl->Lock);
    FImpl->MainId = std::this_thread::get_id();
    FImpl->MainClaimed = true;
}

void TMainLoop::ClaimMainThread() { FImpl->ClaimMainThread(); }

void TMainLoop::Impl::ClaimMainThread() {
    if (MainClaimed) return;
    std::lock_guard g(Lock);
    if (MainClaimed) return;
    MainId = std::this_thread::get_id();
    MainClaimed = true;
}

// The entry leaves the map under the lock and the caller destroys it after the lock is
// released: what its callable captured may call the loop from its destructor.
template <typename Map> typename Map::mapped_type TMainLoop::Impl::Take(Map& map, int id) {
    std::lock_guard g(Lock);
    auto it = map.find(id);
    if (it == map.end()) return {};
    typename Map::mapped_type taken = std::move(it->second);
    map.erase(it);
    return taken;
}

void TMainLoop::Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FImpl->WakeFd.Get(), &one, sizeof one);
}

void TMainLoop::Synchronize(std::function<void()> method) {
    if (IsMainThread()) return method();
    auto r = std::make_shared<Request>();
    r->Method = std::move(method);
    r->Waited = true;
    r->From = pthread_self();
    std::unique_lock g(FImpl->Lock);
    FImpl->Requests.push_back(r);
    g.unlock();
    Wake();
    g.lock();
    FImpl->DoneSignal.wait(g, [&] { return r->Done; });
    std::exception_ptr error = std::move(r->Error);
    g.unlock();
    if (error) std::rethrow_exception(error);
}

void TMainLoop::Queue(std::function<void()> method) {
    auto r = std::make_shared<Request>();
    r->Method = std::move(method);
    bool fromMain;
    {
        std::lock_guard g(FImpl->Lock);
        FImpl->Requests.push_back(r);
        fromMain = FImpl->OnMainThread();
    }
    // The main thread looks at the queue before it waits, so it needs no wake-up from itself.
    if (!fromMain) Wake();
}

void TMainLoop::Impl::Run(const std::shared_ptr<Request>& r) {
    std::exception_ptr error;
    try {
        r->Method();
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !r->Waited) TMainLoop::Instance().HandleException(error);
    std::lock_guard g(Lock);
    // The waiting thread becomes the exception's only owner, so the object is freed where it
    // is caught and never released concurrently from two threads.
    r->Error = std::move(error);
    r->Done = true;
    // Only a Synchronize waits; a queued method's end would wake its waiters for nothing.
    if (r->Waited) DoneSignal.notify_all();
}

bool TMainLoop::CheckSynchronize() {
    FImpl->ClaimMainThread();
    size_t waiting;
    {
        std::lock_guard g(FImpl->Lock);
        waiting = FImpl->Requests.size();
    }
    // Only what was waiting at the start, so a method that queues itself cannot starve a pass.
    bool ran = false;
    for (; waiting > 0; --waiting) {
        std::shared_ptr<Request> r;
        {
            std::lock_guard g(FImpl->Lock);
            if (FImpl->Requests.empty()) break;
            r = FImpl->Requests.front();
            FImpl->Requests.pop_front();
        }
        FImpl->Run(r);
        ran = true;
    }
    return ran;
}

bool TMainLoop::HasQueuedWork() const {
    std::lock_guard g(FImpl->Lock);
    return !FImpl->Requests.empty();
}

// The main thread works out its wait from the timers and sources it has when it waits, so an
// entry it adds itself needs no wake-up; another thread's must end a wait under way.
int TMainLoop::AddTimer(unsigned intervalMs, std::function<void()> callback) {
    std::lock_guard g(FImpl->Lock);
    int id = FImpl->NextId++;
    TimerEntry t{intervalMs, Clock::now() + std::chrono::milliseconds(intervalMs),
            std::make_shared<std::function<void()>>(std::move(callback))};
    FImpl->Timers[id] = std::move(t);
    if (!FImpl->OnMainThread()) Wake();
    return id;
}

void TMainLoop::RemoveTimer(int id) { FImpl->Take(FImpl->Timers, id); }

std::vector<int> TMainLoop::Impl::DueTimers() {
    std::lock_guard g(Lock);
    Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> due;
    for (auto& [id, t] : Timers)
        if (t.Interval > 0 && t.Due <= now) due.emplace_back(t.Due, id);
    std::sort(due.begin(), due.end());
    std::vector<int> ids;
    for (auto& [when, id] : due) {
        TimerEntry& t = Timers[id];
        ids.push_back(id);
        // Missed periods are skipped rather than fired in a burst.
        t.Due += std::chrono::milliseconds(t.Interval);
        if (t.Due <= now) t.Due = now + std::chrono::milliseconds(t.Interval);
    }
    return ids;
}

// Looked up at the moment of the call: an earlier callback of the same pass may have removed
// it, and its owner may be gone with it.
template <typename Map>
std::shared_ptr<std::function<void()>> TMainLoop::Impl::Live(Map& map, int id) {
    std::lock_guard g(Lock);
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    if constexpr (std::is_same_v<typename Map::mapped_type, TimerEntry>)
        return it->second.Callback;
    else if constexpr (std::is_same_v<typename Map::mapped_type, Source>)
        return it->second.Dispatch;
    else
        return it->second;
}

void TMainLoop::Impl::Call(const std::shared_ptr<std::function<void()>>& callback) {
    if (!callback) return;
    try {
        (*callback)();
    } catch (...) {
        TMainLoop::Instance().HandleException(std::current_exception());
    }
}

int TMainLoop::Impl::MsToNextTimer() {
    std::lock_guard g(Lock);
    int best = -1;
    Clock::time_point now = Clock::now();
    for (auto& [id, t] : Timers) {
        if (t.Interval == 0) continue;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(t.Due - now).count();
        int wait = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
        if (best < 0 || wait < best) best = wait;
    }
    return best;
}

int TMainLoop::AddEventSource(int fd, std::function<void()> dispatch) {
    std::lock_guard g(FImpl->Lock);
    int id = FImpl->NextId++;
    FImpl->Sources[id] = Source{fd, std::make_shared<std::function<void()>>(std::move(dispatch))};
    if (!FImpl->OnMainThread()) Wake();
    return id;
}

void TMainLoop::RemoveEventSource(int id) { FImpl->Take(FImpl->Sources, id); }

int TMainLoop::AddIdleHook(std::function<void()> hook) {
    std::lock_guard g(FImpl->Lock);
    int id = FImpl->NextId++;
    FImpl->IdleHooks[id] = std::make_shared<std::function<void()>>(std::move(hook));
    return id;
}

void TMainLoop::RemoveIdleHook(int id) { FImpl->Take(FImpl->IdleHooks, id); }

TLoopEntry TMainLoop::Timer(unsigned intervalMs, std::function<void()> callback) {
    return TLoopEntry(TLoopEntry::leTimer, AddTimer(intervalMs, std::move(callback)));
}

TLoopEntry TMainLoop::EventSource(int fd, std::function<void()> dispatch) {
    return TLoopEntry(TLoopEntry::leSource, AddEventSource(fd, std::move(dispatch)));
}

TLoopEntry TMainLoop::IdleHook(std::function<void()> hook) {
    return TLoopEntry(TLoopEntry::leIdleHook, AddIdleHook(std::move(hook)));
}

TLoopEntry& TLoopEntry::operator=(TLoopEntry&& other) noexcept {
    if (this != &other) {
        Reset();
        FKind = other.FKind;
        FId = std::exchange(other.FId, 0);
    }
    return *this;
}

void TLoopEntry::Reset() {
    const int id = std::exchange(FId, 0);
    if (id == 0) return;
    switch (FKind) {
    case leTimer:
        return MainLoop().RemoveTimer(id);
    case leSource:
        return MainLoop().RemoveEventSource(id);
    case leIdleHook:
        return MainLoop().RemoveIdleHook(id);
    }
}

// Blocks until the wake-up descriptor (or, with sources, a source) is readable or the time-out
// passes; then drains the wake-up counter if it was written.
// Lock is held.
bool TMainLoop::Impl::HasRequestOf(pthread_t thread) const {
    return std::any_of(Requests.begin(), Requests.end(), [&](const auto& r) {
        return r->Waited && pthread_equal(r->From, thread);
    });
}

// With onlyFrom, requests of other threads do not end the wait: they stay for a later pass.
void TMainLoop::Impl::Wait(int timeoutMs, bool withSources, const pthread_t* onlyFrom) {
    std::vector<pollfd> fds{{WakeFd.Get(), POLLIN, 0}};
    {
        std::lock_guard g(Lock);
        // Queued by the main thread itself, which does not wake itself.
        if (onlyFrom ? HasRequestOf(*onlyFrom) : !Requests.empty()) return;
        if (withSources)
            for (auto& [id, s] : Sources) fds.push_back({s.Fd, POLLIN, 0});
    }
    poll(fds.data(), fds.size(), timeoutMs);
    if ((fds[0].revents & POLLIN) == 0) return;
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = read(WakeFd.Get(), &count, sizeof count);
}

void TMainLoop::ProcessMessages() {
    const TStallWatch watch;
    CheckSynchronize();
    for (int id : FImpl->DueTimers()) FImpl->Call(FImpl->Live(FImpl->Timers, id));
    std::vector<pollfd> fds;
    std::vector<int> ready, idle;
    {
        std::lock_guard g(FImpl->Lock);
        for (auto& [id, s] : FImpl->Sources) {
            fds.push_back({s.Fd, POLLIN, 0});
            ready.push_back(id);
        }
        for (auto& [id, h] : FImpl->IdleHooks) idle.push_back(id);
    }
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0)
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) FImpl->Call(FImpl->Live(FImpl->Sources, ready[i]));
    for (int id : idle) FImpl->Call(FImpl->Live(FImpl->IdleHooks, id));
}

void TMainLoop::HandleMessage() {
    FImpl->ClaimMainThread();
    bool pending;
    {
        std::lock_guard g(FImpl->Lock);
        pending = !FImpl->Requests.empty();
    }
    if (!pending && !FImpl->Terminated) FImpl->Wait(FImpl->MsToNextTimer(), true);
    ProcessMessages();
}

void TMainLoop::Run() {
    while (!FImpl->Terminated) HandleMessage();
}

void TMainLoop::Terminate() {
    FImpl->Terminated = true;
    Wake();
}

bool TMainLoop::Terminated() const { return FImpl->Terminated; }
void TMainLoop::ResetTerminated() { FImpl->Terminated = false; }

bool TMainLoop::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ProcessMessages();
    while (!done()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return done();
        // The condition may turn true on another thread without waking the loop, so it is
        // looked at again after a short slice even when nothing arrives.
        int next = FImpl->MsToNextTimer();
        long long slice = std::min<long long>(left, kConditionSliceMs);
        int wait = static_cast<int>(next < 0 ? slice : std::min<long long>(next, slice));
        FImpl->Wait(wait, true);
        ProcessMessages();
    }
    return true;
}

void TMainLoop::ServeQueueUntil(const std::function<bool()>& done) {
    while (true) {
        CheckSynchronize();
        if (done()) return;
        FImpl->Wait(-1, false);
    }
}

// A thread waits in Synchronize for one request at a time, so there is at most one to take.
std::shared_ptr<Request> TMainLoop::Impl::TakeRequestOf(pthread_t thread) {
    std::lock_guard g(Lock);
    auto it = std::find_if(Requests.begin(), Requests.end(), [&](const auto& r) {
        return r->Waited && pthread_equal(r->From, thread);
    });
    if (it == Requests.end()) return nullptr;
    std::shared_ptr<Request> taken = std::move(*it);
    Requests.erase(it);
    return taken;
}

void TMainLoop::ServeThreadUntil(pthread_t thread, const std::function<bool()>& done) {
    FImpl->ClaimMainThread();
    while (true) {
        if (auto r = FImpl->TakeRequestOf(thread)) FImpl->Run(r);
        if (done()) return;
        FImpl->Wait(-1, false, &thread);
    }
}

// The handler is shared with reports under way; whichever lets go of it last destroys it,
// always outside the lock.
void TMainLoop::SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
    std::shared_ptr<std::function<void(std::exception_ptr)>> swapped;
    if (handler)
        swapped = std::make_shared<std::function<void(std::exception_ptr)>>(std::move(handler));
    {
        std::lock_guard g(FImpl->Lock);
        std::swap(FImpl->OnException, swapped);
    }
    // swapped now holds the previous handler and lets go of it here.
}

void TMainLoop::HandleException(std::exception_ptr error) {
    std::shared_ptr<std::function<void(std::exception_ptr)>> handler;
    {
        std::lock_guard g(FImpl->Lock);
        handler = FImpl->OnException;
    }
    if (handler) {
        try {
            return (*handler)(error);
        } catch (...) {
        }
    }
    std::fprintf(stderr, "Exception: %s\n", ExceptionMessage(error).c_str());
}

AnsiString ExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
