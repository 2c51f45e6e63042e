// Resolving a collector's name on a thread that may be left to finish on its own.
#include "syslog/Syslogresolver.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UniqueFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Atomic because SetResolveCall may run on any thread while a detached resolving thread loads it.
std::atomic<TSyslogResolver::TResolveCall> gResolveCall{&::getaddrinfo};

// AF_UNSPEC accepts IPv4 and IPv6 answers; AI_NUMERICSERV fits because the service is always the
// port written in decimal.
addrinfo Hints(TSyslogTransport transport, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = transport == stTcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

// The deleter frees the list when the last copy of the answer goes; a null list, as a failed
// lookup leaves, is not freed.
TSyslogResolver::TAnswer Answer(addrinfo* found) {
    return TSyslogResolver::TAnswer(found, [](const addrinfo* a) {
        if (a) ::freeaddrinfo(const_cast<addrinfo*>(a));
    });
}

AnsiString ResolveError(const AnsiString& host, int rc) {
    return "cannot resolve " + host + ": " + ::gai_strerror(rc);
}

} // namespace

// What the resolving thread and the resolver share; the last of them to let go frees it.
struct TSyslogResolver::TRequest {
    AnsiString Host;
    AnsiString Service;
    addrinfo Hints{};
    UniqueFd Ready;
    std::mutex Lock;
    bool Done = false;
    int Result = 0;
    TAnswer Found;

    // Runs on the detached thread, which holds its own reference, so the request outlives an
    // Abandon until this returns.
    void Resolve() {
        addrinfo* found = nullptr;
        // The lookup runs outside Lock, so Take never waits on a slow resolver.
        const int rc = gResolveCall.load()(Host.c_str(), Service.c_str(), &Hints, &found);
        {
            std::lock_guard lock(Lock);
            Result = rc;
            Found = Answer(rc == 0 ? found : nullptr);
            Done = true;
        }
        // Signalled after the lock is released; Ready belongs to the request, so it stays open
        // even after the resolver has let go.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(Ready.Get(), &one, sizeof one);
    }
};

void TSyslogResolver::SetResolveCall(TResolveCall call) {
    gResolveCall = call ? call : &::getaddrinfo;
}

bool TSyslogResolver::Start(const AnsiString& host, unsigned short port,
                            TSyslogTransport transport, AnsiString& error) {
    // A failed start leaves no request, so Pending is false and Fd is -1.
    Abandon();
    auto request = std::make_shared<TRequest>();
    request->Host = host;
    request->Service = IntToStr(port);
    request->Ready = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!request->Ready.Valid()) {
        error = "cannot resolve " + host + ": " + SysErrorMessage(errno);
        return false;
    }
    // An address written as numbers is read at once, without asking any resolver.
    const addrinfo numeric = Hints(transport, AI_NUMERICHOST);
    addrinfo* found = nullptr;
    // The numeric answer is stored and Ready signalled without the lock, because no other thread
    // shares the request yet.
    if (::getaddrinfo(host.c_str(), request->Service.c_str(), &numeric, &found) == 0) {
        request->Found = Answer(found);
        request->Done = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(request->Ready.Get(), &one, sizeof one);
        FRequest = std::move(request);
        return true;
    }
    request->Hints = Hints(transport, 0);
    try {
        // std::thread throws system_error when no thread can start; the lambda's copy of request
        // keeps the request alive after detach.
        std::thread([request] { request->Resolve(); }).detach();
    } catch (const std::system_error& e) {
        error = "cannot resolve " + host + ": " + e.what();
        return false;
    }
    FRequest = std::move(request);
    return true;
}

int TSyslogResolver::Fd() const { return FRequest ? FRequest->Ready.Get() : -1; }

bool TSyslogResolver::Take(TAnswer& found, AnsiString& error) {
    if (!FRequest) return false;
    {
        // The resolving thread may still be storing its answer.
        std::lock_guard lock(FRequest->Lock);
        if (!FRequest->Done) return false;
        found = FRequest->Found;
        if (!found) error = ResolveError(FRequest->Host, FRequest->Result);
    }
    // found holds its own share of the addresses, so dropping the request does not free them.
    FRequest.reset();
    return true;
}
