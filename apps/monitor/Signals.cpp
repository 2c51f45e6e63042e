// The self-pipe between the signal handlers and the main loop.
#include "apps/monitor/Signals.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

int gPipe[2] = {-1, -1};
const int kSignals[] = {SIGINT, SIGTERM};

// Only async-signal-safe calls here: one write, errno kept for the interrupted code.
void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &number, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> onStop) : FOnStop(std::move(onStop)) {
    if (::pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw EInOutError("Cannot make the signal pipe: " + SysErrorMessage(errno));
    FSource = MainLoop().AddEventSource(gPipe[0], [this] { Dispatch(); });
    SetHandler(&OnSignal);
}

TStopSignals::~TStopSignals() {
    SetHandler(SIG_DFL);
    MainLoop().RemoveEventSource(FSource);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TStopSignals::Dispatch() {
    unsigned char number = 0;
    bool any = false;
    while (::read(gPipe[0], &number, 1) == 1) any = true;
    if (!any || FReceived) return;
    FReceived = number;
    // The next signal is not caught any more: a user who asks twice is not kept waiting.
    SetHandler(SIG_DFL);
    if (FOnStop) FOnStop(FReceived);
}
