// The self-pipe between the signal handlers and the main loop.
#include "apps/monitor/Signals.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The pipe's write end as the handlers see it (-1 while no object listens), and how many
// handlers are between reading it and finishing their write. The pipe is closed only once
// the write end reads -1 and no handler is left inside.
std::atomic<int> gWriteEnd{-1};
std::atomic<int> gWriting{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

// Only async-signal-safe calls here, errno kept for the interrupted code. A signal caught
// while the object is going away is raised again: it is blocked until the handler returns
// and then meets whatever action is in force by then.
void OnSignal(int signal) {
    const int saved = errno;
    ++gWriting;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    --gWriting;
    if (fd < 0) ::raise(signal);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> onStop) : FOnStop(std::move(onStop)) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw EInOutError("Cannot make the signal pipe: " + SysErrorMessage(errno));
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    int none = -1;
    if (!gWriteEnd.compare_exchange_strong(none, writeEnd.Get()))
        throw Exception("Stop signals are already being caught by another object");
    FReadEnd = std::move(readEnd);
    FWriteEnd = std::move(writeEnd);
    FSource = MainLoop().EventSource(FReadEnd.Get(), [this] { Dispatch(); });
    FCaught[0].Signal = SIGINT;
    FCaught[1].Signal = SIGTERM;
    Install();
}

// The previous actions come back first, so that no new signal reaches the handler; then the
// handlers already inside finish their write before the pipe is closed.
TStopSignals::~TStopSignals() {
    Restore();
    gWriteEnd = -1;
    while (gWriting != 0) sched_yield();
    FSource.Reset();
    FReadEnd.Close();
    FWriteEnd.Close();
}

// SA_RESETHAND gives the signal its default action as the handler is entered, so a second
// one is never swallowed, however long the main loop takes to read the first.
void TStopSignals::Install() {
    struct sigaction action{};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (TCaught& c : FCaught) {
        ::sigaction(c.Signal, nullptr, &c.Previous);
        if (!(c.Previous.sa_flags & SA_SIGINFO) && c.Previous.sa_handler == SIG_IGN) continue;
        c.Installed = ::sigaction(c.Signal, &action, nullptr) == 0;
    }
}

void TStopSignals::SetDefault() {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const TCaught& c : FCaught)
        if (c.Installed) ::sigaction(c.Signal, &action, nullptr);
}

void TStopSignals::Restore() {
    for (const TCaught& c : FCaught)
        if (c.Installed) ::sigaction(c.Signal, &c.Previous, nullptr);
}

void TStopSignals::Dispatch() {
    unsigned char number = 0;
    int first = 0;
    while (::read(FReadEnd.Get(), &number, 1) == 1)
        if (first == 0) first = number;
    if (first == 0 || FReceived) return;
    FReceived = first;
    // No stop signal is caught any more: a user who asks again is not kept waiting.
    SetDefault();
    if (FOnStop) FOnStop(FReceived);
}
