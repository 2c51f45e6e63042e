// The sender's socket: connecting without blocking once resolved, writing, and reading the
// collector's side for a close or a reset.
#include "syslog/Sysloglink.h"

#include "platform/rtl/SysUtils.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

AnsiString ErrorText(const char* what, int error) {
    return AnsiString(what) + ": " + SysErrorMessage(error);
}

// A send error that says only "not now".
bool IsBusy(int error) {
    // ENOBUFS counts as busy, so Write answers swLater for it rather than swBroken.
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

} // namespace

bool TSyslogLink::Open(const AnsiString& host, unsigned short port, TSyslogTransport transport,
                       AnsiString& error) {
    // Any earlier socket or pending resolution is dropped first, so the link holds at most one of
    // each.
    Close();
    FTransport = transport;
    FHost = host;
    if (!FResolver.Start(host, port, transport, error))
        return false;
    FState = lsResolving;
    // A numeric address is answered at once, so Resolved connects within this same call.
    return Resolved(error);
}

bool TSyslogLink::Resolved(AnsiString& error) {
    TSyslogResolver::TAnswer found;
    // No answer yet: the link stays resolving and the caller polls Fd again.
    if (!FResolver.Take(found, error))
        return true;
    // The state leaves lsResolving before connecting, so a failed answer or connect leaves the
    // link closed.
    FState = lsClosed;
    return found && Connect(found.get(), error);
}

bool TSyslogLink::Connect(const addrinfo* found, AnsiString& error) {
    // The socket is non-blocking from the start, so neither connect nor a send can hold up the
    // sender thread.
    const int flags = SOCK_CLOEXEC | SOCK_NONBLOCK;
    FFd = UniqueFd(::socket(found->ai_family, found->ai_socktype | flags, 0));
    if (!FFd.Valid()) {
        error = ErrorText("cannot make a socket", errno);
        return false;
    }
    const int connected = ::connect(FFd.Get(), found->ai_addr, found->ai_addrlen);
    // errno is saved at once, before ErrorText or Close can change it.
    const int connectError = errno;
    // A UDP connect only records the address and succeeds here; a TCP connect may also finish at
    // once.
    if (connected == 0) {
        FState = lsOpen;
        return true;
    }
    // EINPROGRESS on TCP is the usual start of a non-blocking connect, and the socket polls
    // writable when it ends.
    if (FTransport == stTcp && connectError == EINPROGRESS) {
        FState = lsConnecting;
        return true;
    }
    error = ErrorText(("cannot connect to " + FHost).c_str(), connectError);
    Close();
    return false;
}

bool TSyslogLink::FinishConnect(AnsiString& error) {
    int socketError = 0;
    socklen_t length = sizeof socketError;
    // SO_ERROR holds the outcome of the non-blocking connect; if getsockopt itself fails, its
    // errno counts as the connect error.
    if (::getsockopt(FFd.Get(), SOL_SOCKET, SO_ERROR, &socketError, &length) != 0)
        socketError = errno;
    if (socketError != 0) {
        error = ErrorText("cannot connect", socketError);
        Close();
        return false;
    }
    FState = lsOpen;
    return true;
}

TSyslogWrite TSyslogLink::Write(const AnsiString& data, std::size_t& written, AnsiString& error) {
    // written carries progress between calls. Example: of 100 bytes the socket takes 60, then
    // EAGAIN; Write returns swLater with written at 60, and the next call resumes there.
    while (written < data.size()) {
        const ssize_t n = ::send(FFd.Get(), data.data() + written, data.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // A datagram goes whole or not at all.
            written = FTransport == stUdp ? data.size() : written + std::size_t(n);
            continue;
        }
        // A send interrupted by a signal is retried.
        if (errno == EINTR)
            continue;
        if (IsBusy(errno))
            return swLater;
        error = ErrorText("cannot send", errno);
        return swBroken;
    }
    return swDone;
}

TSyslogPeer TSyslogLink::Peer(AnsiString& error) {
    char ignored[512];
    for (;;) {
        // Reads until the socket has nothing more, discarding what the collector sent.
        const ssize_t n = ::recv(FFd.Get(), ignored, sizeof ignored, MSG_DONTWAIT);
        // An empty datagram is no end of anything.
        if (n > 0 || (n == 0 && FTransport == stUdp))
            continue;
        // Zero on TCP is the collector's orderly close.
        if (n == 0) {
            // A reset that follows the close (bytes reached a closed socket) leaves its error.
            int pending = 0;
            socklen_t length = sizeof pending;
            ::getsockopt(FFd.Get(), SOL_SOCKET, SO_ERROR, &pending, &length);
            error = pending ? ErrorText("connection lost", pending)
                            : AnsiString("the collector closed the connection");
            return pending ? spReset : spClosed;
        }
        if (errno == EINTR)
            continue;
        // Nothing to read now, so the connection is still there.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return spIntact;
        error = ErrorText("connection lost", errno);
        return spReset;
    }
}

void TSyslogLink::Close() {
    // The resolver is abandoned too, so a close while resolving leaves no pending answer.
    FResolver.Abandon();
    FFd.Close();
    FState = lsClosed;
}
