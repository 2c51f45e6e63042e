// A plain UDP socket on 127.0.0.1 for the UDP benchmarks: the hand-written peer and receiver
// the server is measured against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bench_udp {

inline sockaddr_in Loopback(unsigned short port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A UDP socket bound to 127.0.0.1 on a port the system chose.
class TSocket {
public:
    TSocket() {
        FHandle = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa = Loopback(0);
        socklen_t length = sizeof sa;
        if (FHandle < 0 || ::bind(FHandle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ||
            ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&sa), &length) < 0)
            throw std::runtime_error("cannot open a loopback socket");
        FPort = ntohs(sa.sin_port);
    }
    ~TSocket() { ::close(FHandle); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Handle() const { return FHandle; }
    unsigned short Port() const { return FPort; }

private:
    int FHandle;
    unsigned short FPort = 0;
};

} // namespace bench_udp
