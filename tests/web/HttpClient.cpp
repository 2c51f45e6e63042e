// The raw loopback client of the web server's tests.
#include "tests/web/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace webtest {

TConnection::TConnection(unsigned short port) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the socket is closed and FFd left at -1, so Connected is false and
    // Exchange returns an empty answer at once.
    if (FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(FFd);
        FFd = -1;
    }
}

TConnection::~TConnection() {
    if (FFd >= 0) ::close(FFd);
}

bool TConnection::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
        // partial send loops on the rest, and zero bytes sent counts as failure.
        const ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string TConnection::ReadSome(int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    // Empty on timeout, close or error alike; one recv of at most 64 KiB, so a longer answer needs
    // further calls.
    if (::poll(&p, 1, timeoutMs) <= 0) return std::string();
    char chunk[65536];
    const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, std::size_t(n)) : std::string();
}

std::string TConnection::ReadAll(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole read: each poll waits only the time still left, and a recv of 0,
    // the server closing, ends it early.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all;
    char chunk[65536];
    while (FFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{FFd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        all.append(chunk, std::size_t(n));
    }
    return all;
}

std::string Exchange(unsigned short port, const std::string& request, int timeoutMs) {
    TConnection c(port);
    if (!c.Connected()) return std::string();
    // Send's result is not checked, so whatever the server wrote before it stopped reading, such
    // as an early error status, is still read.
    c.Send(request);
    return c.ReadAll(timeoutMs);
}

std::string Get(const std::string& path, const std::string& headers, const std::string& method) {
    // Extra header lines must each end in CRLF; Connection: close lets ReadAll end when the server
    // closes rather than at the timeout.
    return method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + headers +
           "\r\n";
}

int Status(const std::string& answer) {
    // The code follows the nine bytes of "HTTP/1.1 ": for "HTTP/1.1 404 Not Found" atoi reads 404.
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

std::string Body(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

std::string Header(const std::string& answer, const std::string& name) {
    // Only header lines count, from the first CRLF up to the first line without a colon; the name
    // matches whole and ignoring case, and the value runs from two bytes past the colon, so
    // "Content-Type: image/png" gives image/png.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;
         at = head.find("\r\n", at + 2)) {
        const std::size_t line = at + 2, colon = head.find(':', line);
        if (colon == std::string::npos) break;
        if (colon - line == name.size() &&
            strncasecmp(head.c_str() + line, name.c_str(), name.size()) == 0) {
            const std::size_t end = head.find("\r\n", colon);
            return head.substr(colon + 2,
                               (end == std::string::npos ? head.size() : end) - colon - 2);
        }
    }
    return std::string();
}

} // namespace webtest
