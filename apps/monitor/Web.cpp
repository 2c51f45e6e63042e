// The monitor's web server and its scrape: a plain HTTP/1.0 request on a loopback socket.
#include "apps/monitor/Web.h"

#include "apps/monitor/Monitor.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UniqueFd.h"
#include "web/Websvr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

const int kScrapeTimeoutMs = 5000;

// Reads until the server closes, within the time limit.
bool ReadAll(int fd, AnsiString& text) {
    char chunk[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kScrapeTimeoutMs) <= 0) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(chunk, std::size_t(n));
    }
}

} // namespace

TDralWebSvr* StartWeb(TForm* owner, const TMonitorOptions& o) {
    auto* web = new TDralWebSvr(owner);
    web->setIP(o.HttpAt.IP);
    web->setPort(o.HttpAt.Port);
    web->setToken(o.HttpToken);
    web->setActive(true);
    if (!web->getActive()) throw Exception("--http: " + web->LastError());
    return web;
}

bool SaveScrape(TDralWebSvr* web, const AnsiString& token, const AnsiString& file,
                AnsiString& error) {
    const UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(web->BoundPort());
    ::inet_pton(AF_INET, web->getIP() == "0.0.0.0" ? "127.0.0.1" : web->getIP().c_str(),
                &a.sin_addr);
    AnsiString request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n";
    AnsiString reply;
    if (!s.Valid() || ::connect(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(s.Get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()) ||
        !ReadAll(s.Get(), reply)) {
        error = "cannot scrape " + web->Url() + "metrics: " + SysErrorMessage(errno);
        return false;
    }
    const std::size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 200", 0) != 0 || body == AnsiString::npos) {
        error =
            "the scrape of " + web->Url() + "metrics failed: " + reply.substr(0, reply.find('\r'));
        return false;
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    const AnsiString metrics = reply.substr(body + 4);
    const bool written = f && std::fwrite(metrics.data(), 1, metrics.size(), f) == metrics.size();
    if (f && std::fclose(f) != 0) error = "cannot write " + file;
    if (!written) error = "cannot write " + file + ": " + SysErrorMessage(errno);
    return error.empty();
}

// Two scrapes: the first to end may have read the counters before the final save, but a
// scraper asks one target again only once its last answer is in, so the second began after it.
void WaitForLastScrape(TDralWebSvr* web, int timeoutMs) {
    const std::uint64_t before = web->Scrapes();
    if (before == 0) return;
    TMonitor::Pump([&] { return web->Scrapes() > before + 1; }, timeoutMs);
}
