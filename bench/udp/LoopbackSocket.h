// A plain UDP socket on loopback for the UDP benchmarks: the hand-written peer and receiver
// the server is measured against.
#pragma once

#include "udp/Draludpaddress.h"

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

// A UDP socket bound to a local address of either family (127.0.0.1 unless told) on a port the
// system chose, with the receive queue asked for when one is given.
class TSocket {
public:
    explicit TSocket(const char* ip = "127.0.0.1", int receiveQueue = 0) {
        TDralAddress a;
        if (LocalAddress(ip, 0, a) != 0) throw std::runtime_error("bad address");
        FHandle = ::socket(a.Family(), SOCK_DGRAM, 0);
        if (receiveQueue > 0)
            ::setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &receiveQueue, sizeof receiveQueue);
        TDralAddress bound;
        bound.Length = sizeof bound.Storage;
        if (FHandle < 0 || ::bind(FHandle, a.Get(), a.Length) < 0 ||
            ::getsockname(FHandle, bound.Get(), &bound.Length) < 0)
            throw std::runtime_error("cannot open a socket");
        FPort = PeerPort(bound.Storage);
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
