// The web server's sockets: the listening socket, the admission of connections, and a stream
// over each connection that bounds what a request's head may cost before cpp-httplib sees it.
#include "web/Webhttp.h"

#include "platform/rtl/SysUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut in slices, so that a stopping server is noticed within one.
const int kSliceMs = 100;

const char kTimeout[] =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n"
    "Content-Type: text/plain\r\nContent-Length: 21\r\n\r\nrequest took too long";
const char kUriTooLong[] =
    "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\n"
    "Content-Type: text/plain\r\nContent-Length: 25\r\n\r\nrequest line is too long";
const char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
    "Content-Type: text/plain\r\nContent-Length: 20\r\n\r\nheaders are too long";
const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\n"
                     "Content-Type: text/plain\r\nContent-Length: 20\r\n\r\ntoo many connections";

// Sends what fits now; the peer of a canned answer gets no second chance.
void SendNow(int fd, const char* text, std::size_t size) {
    [[maybe_unused]] ssize_t n = ::send(fd, text, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Bytes the peer sent that were never read would make the close a reset, which may throw
// away the answer still on its way; they are read and dropped first.
void CloseGently(int fd) {
    ::shutdown(fd, SHUT_WR);
    char drop[4096];
    for (int i = 0; i < 16 && ::recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

// POLLIN or POLLOUT within timeoutMs, in slices that look at `stopping`.
bool WaitFor(int fd, short events, int timeoutMs, const std::atomic<bool>& stopping) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping.load()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// One connection as cpp-httplib reads and writes it. While a request's head is read, the bytes
// handed on are counted against the limit and the time against the head's deadline; a request
// over either gets its answer here, and the connection ends.
class TWebStream : public httplib::Stream {
public:
    TWebStream(int fd, const TWebLimits& limits, const std::atomic<bool>& stopping)
        : iFd(fd), tLimits(limits), bStopping(stopping) {}

    // Waits for the next request's first byte; false when the connection stays idle too long,
    // closes, or the server stops.
    bool WaitRequest() {
        if (uAt < sBuffer.size()) return true;
        return WaitFor(iFd, POLLIN, tLimits.IdleTimeoutMs, bStopping) && Fill(0);
    }
    void BeginHead() {
        bHead = true;
        bFirstLine = true;
        uHeadBytes = 0;
        tHeadEnd = Clock::now() + std::chrono::milliseconds(tLimits.HeadTimeoutMs);
    }
    void EndHead() { bHead = false; }

    bool is_readable() const override {
        if (uAt < sBuffer.size()) return true;
        pollfd p{iFd, POLLIN, 0};
        return ::poll(&p, 1, tLimits.ReadTimeoutMs) > 0;
    }
    bool is_writable() const override {
        if (bAnswered) return false;
        pollfd p{iFd, POLLOUT, 0};
        return ::poll(&p, 1, tLimits.WriteTimeoutMs) > 0;
    }
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        if (::getpeername(iFd, reinterpret_cast<sockaddr*>(&a), &length) == 0) Address(a, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        if (::getsockname(iFd, reinterpret_cast<sockaddr*>(&a), &length) == 0) Address(a, ip, port);
    }
    socket_t socket() const override { return iFd; }

private:
    // Reads what has come, waiting at most timeoutMs; false at the end of the connection.
    bool Fill(int timeoutMs);
    void Answer(const char* text, std::size_t size) {
        SendNow(iFd, text, size);
        bAnswered = true;
    }

    int iFd;
    const TWebLimits& tLimits;
    const std::atomic<bool>& bStopping;
    std::string sBuffer;
    std::size_t uAt = 0;
    bool bHead = false;
    bool bFirstLine = false;
    std::size_t uHeadBytes = 0;
    Clock::time_point tHeadEnd;
    // A canned answer went out: whatever cpp-httplib writes after it is dropped.
    bool bAnswered = false;
};

bool TWebStream::Fill(int timeoutMs) {
    if (timeoutMs > 0 && !WaitFor(iFd, POLLIN, timeoutMs, bStopping)) return false;
    char chunk[4096];
    ssize_t n;
    do n = ::recv(iFd, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    sBuffer.erase(0, uAt);
    uAt = 0;
    sBuffer.append(chunk, std::size_t(n));
    return true;
}

ssize_t TWebStream::read(char* ptr, size_t size) {
    if (bAnswered) return -1;
    if (uAt >= sBuffer.size()) {
        int wait = tLimits.ReadTimeoutMs;
        if (bHead) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(tHeadEnd - Clock::now())
                    .count();
            if (left <= 0) return Answer(kTimeout, sizeof kTimeout - 1), -1;
            wait = int(std::min<long long>(wait, left));
        }
        if (!Fill(wait)) {
            if (bHead && Clock::now() >= tHeadEnd) Answer(kTimeout, sizeof kTimeout - 1);
            return -1;
        }
    }
    std::size_t n = std::min(size, sBuffer.size() - uAt);
    if (bHead) {
        if (uHeadBytes + n > tLimits.HeadBytes) {
            if (bFirstLine)
                Answer(kUriTooLong, sizeof kUriTooLong - 1);
            else
                Answer(kHeadTooLarge, sizeof kHeadTooLarge - 1);
            return -1;
        }
        uHeadBytes += n;
        if (std::memchr(sBuffer.data() + uAt, '\n', n)) bFirstLine = false;
    }
    std::memcpy(ptr, sBuffer.data() + uAt, n);
    uAt += n;
    return ssize_t(n);
}

ssize_t TWebStream::write(const char* ptr, size_t size) {
    if (bAnswered) return -1;
    std::size_t done = 0;
    while (done < size) {
        if (!WaitFor(iFd, POLLOUT, tLimits.WriteTimeoutMs, bStopping)) return -1;
        const ssize_t n = ::send(iFd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return -1;
        done += std::size_t(n);
    }
    return ssize_t(size);
}

} // namespace

bool TWebConnections::Admit(int fd) {
    std::lock_guard lock(mLock);
    if (int(vOpen.size()) >= iMax) {
        auto idle = vOpen.end();
        for (auto it = vOpen.begin(); it != vOpen.end(); ++it)
            if (it->Phase == phIdle && (idle == vOpen.end() || it->Since < idle->Since)) idle = it;
        if (idle == vOpen.end()) return false;
        // Its thread sees the end of its connection and leaves.
        ::shutdown(idle->Fd, SHUT_RDWR);
        idle->Phase = phHandling;
    }
    vOpen.push_back({fd, phReading, Clock::now()});
    return true;
}

void TWebConnections::Leave(int fd) {
    std::lock_guard lock(mLock);
    vOpen.erase(std::remove_if(vOpen.begin(), vOpen.end(),
                               [fd](const TConnection& c) { return c.Fd == fd; }),
                vOpen.end());
}

void TWebConnections::SetPhase(int fd, TPhase phase) {
    std::lock_guard lock(mLock);
    for (TConnection& c : vOpen)
        if (c.Fd == fd) c.Phase = phase, c.Since = Clock::now();
}

void TWebConnections::ShutdownAll() {
    std::lock_guard lock(mLock);
    for (const TConnection& c : vOpen) ::shutdown(c.Fd, SHUT_RDWR);
}

int TWebConnections::Count() const {
    std::lock_guard lock(mLock);
    return int(vOpen.size());
}

TWebHttpServer::TWebHttpServer(const TWebLimits& limits)
    : tLimits(limits), tConnections(limits.MaxClients) {
    // Threads beyond the client limit answer the connections over it without delay, and
    // take over from the idle connections that make room.
    const std::size_t threads = std::size_t(limits.MaxClients) + 4;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // What the answers' Keep-Alive header tells; the connection loop keeps to it.
    set_keep_alive_max_count(std::size_t(limits.RequestsPerConnection));
    set_keep_alive_timeout(limits.IdleTimeoutMs / 1000);
}

TWebHttpServer::~TWebHttpServer() = default;

unsigned short TWebHttpServer::Bind(const AnsiString& ip, unsigned short port, AnsiString& error) {
    sockaddr_storage a{};
    socklen_t length;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        error = "\"" + ip + "\" is no IPv4 or IPv6 address";
        return 0;
    }
    const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        error =
            "cannot listen on " + ip + ":" + std::to_string(port) + ": " + SysErrorMessage(errno);
        if (fd >= 0) ::close(fd);
        return 0;
    }
    svr_sock_ = fd;
    return ntohs(a.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

void TWebHttpServer::Serve() {
    listen_after_bind();
}

void TWebHttpServer::Shutdown() {
    bStopping = true;
    // stop() closes the listening socket only once the accept loop runs; before that it is
    // closed here, and the loop, finding no socket, ends at once.
    if (is_running()) {
        stop();
    } else {
        const socket_t fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    tConnections.ShutdownAll();
}

void TWebHttpServer::Refuse(int fd) {
    ++pStats->Refused;
    SendNow(fd, kBusy, sizeof kBusy - 1);
}

bool TWebHttpServer::process_and_close_socket(socket_t sock) {
    bool served = true;
    if (bStopping || !tConnections.Admit(sock)) {
        Refuse(sock);
    } else {
        TWebStream stream(sock, tLimits, bStopping);
        for (int count = 1; count <= tLimits.RequestsPerConnection && !bStopping; ++count) {
            tConnections.SetPhase(sock, TWebConnections::phIdle);
            if (!stream.WaitRequest()) break;
            tConnections.SetPhase(sock, TWebConnections::phReading);
            stream.BeginHead();
            bool closed = false;
            served = process_request(stream, count == tLimits.RequestsPerConnection, closed,
                                     [&](httplib::Request&) {
                                         stream.EndHead();
                                         tConnections.SetPhase(sock, TWebConnections::phHandling);
                                     });
            if (!served || closed) break;
        }
        tConnections.Leave(sock);
    }
    CloseGently(sock);
    return served;
}
