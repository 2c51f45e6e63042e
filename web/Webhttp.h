// The web server's HTTP side: cpp-httplib parses requests and writes responses, while this
// class owns the listening socket and each connection's life. A connection counts against
// the client limit from its accept on; beyond it the longest-idle connection is closed to make
// room, and when none is idle the newcomer gets 503 at once. A request's line and headers
// together are bounded in bytes (414 or 431 beyond) and in time (408), an idle connection in
// time, every write in time. Nothing here reads a file.
// Threads: Bind, Serve's start and Shutdown from the owner's thread; Serve runs on the accept
// thread; connections on the pool's threads.
#pragma once

#include "platform/rtl/System.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// What the server's metrics read: shared, so that a scrape may outlive the server.
struct TWebStats {
    std::atomic<std::uint64_t> Refused{0};
    std::atomic<int> Feeds{0};
};

struct TWebLimits {
    int MaxClients = 16;
    std::size_t HeadBytes = 8192;
    int HeadTimeoutMs = 5000;
    int IdleTimeoutMs = 5000;
    int ReadTimeoutMs = 5000;
    int WriteTimeoutMs = 5000;
    // Requests served on one connection before it is closed.
    int RequestsPerConnection = 100;
};

// The connections being served, what each is doing and since when.
class TWebConnections {
public:
    enum TPhase { phIdle, phReading, phHandling };

    explicit TWebConnections(int maxClients) : iMax(maxClients) {}
    // True when the connection may be served: a place was free, or an idle connection was
    // shut down to make one.
    bool Admit(int fd);
    void Leave(int fd);
    void SetPhase(int fd, TPhase phase);
    // Shuts every connection down, so that each one's thread ends its waits now.
    void ShutdownAll();
    int Count() const;

private:
    struct TConnection {
        int Fd;
        TPhase Phase;
        std::chrono::steady_clock::time_point Since;
    };
    mutable std::mutex mLock;
    std::vector<TConnection> vOpen;
    int iMax;
};

class TWebHttpServer : public httplib::Server {
public:
    explicit TWebHttpServer(const TWebLimits& limits);
    ~TWebHttpServer() override;

    // Listens on the address; the port the system gave, or 0 with the reason in `error`.
    unsigned short Bind(const AnsiString& ip, unsigned short port, AnsiString& error);
    // Accepts until Shutdown; returns then.
    void Serve();
    // Ends the accept loop and every connection's waits; Serve returns soon after.
    void Shutdown();
    bool Stopping() const { return bStopping.load(); }
    int Connections() const { return tConnections.Count(); }
    // Connections answered 503 because every place was taken.
    std::uint64_t Refused() const { return pStats->Refused.load(); }
    const std::shared_ptr<TWebStats>& Stats() const { return pStats; }

private:
    bool process_and_close_socket(socket_t sock) override;
    void Refuse(int fd);

    TWebLimits tLimits;
    TWebConnections tConnections;
    std::atomic<bool> bStopping{false};
    std::shared_ptr<TWebStats> pStats = std::make_shared<TWebStats>();
};
