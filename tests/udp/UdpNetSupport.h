// Helpers of the IPv6 and multicast tests: a plain POSIX socket of either family, bound where
// the test says, that sends to and receives from any address, joins groups and picks the
// interface of its multicast sends.
#pragma once

#include "udp/Draludpaddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace udptest {

// An address of either family from its text ("::1", "127.0.0.1", "fe80::1%lo") and a port.
inline TDralAddress Addr(const char* text, unsigned short port) {
    TDralAddress a;
    LocalAddress(text, port, a);
    return a;
}

class TNetSocket {
public:
    // Bound to `ip` at a port the system chooses; receives wait at most `waitMs`.
    explicit TNetSocket(const char* ip, int waitMs = 5000) {
        const TDralAddress local = Addr(ip, 0);
        FSocket = ::socket(local.Family(), SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        Bound = ::bind(FSocket, local.Get(), local.Length) == 0;
        TDralAddress bound;
        bound.Length = sizeof bound.Storage;
        ::getsockname(FSocket, bound.Get(), &bound.Length);
        FPort = PeerPort(bound.Storage);
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~TNetSocket() { ::close(FSocket); }
    TNetSocket(const TNetSocket&) = delete;
    TNetSocket& operator=(const TNetSocket&) = delete;

    bool Bound = false;
    unsigned short Port() const { return FPort; }
    int Handle() const { return FSocket; }

    bool SendTo(const char* ip, unsigned short port, const std::string& bytes) const {
        const TDralAddress to = Addr(ip, port);
        return ::sendto(FSocket, bytes.data(), bytes.size(), 0, to.Get(), to.Length) ==
               ssize_t(bytes.size());
    }
    // One datagram and its sender's text, or false after the bounded wait.
    bool ReceiveFrom(std::string& bytes, AnsiString& from) const {
        char buffer[70000];
        sockaddr_storage sender{};
        socklen_t len = sizeof sender;
        const ssize_t n = ::recvfrom(FSocket, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0) return false;
        bytes.assign(buffer, size_t(n));
        from = PeerText(sender);
        return true;
    }
    // Multicast sends go out on this interface, and come back to this host.
    bool SendGroupsVia(const char* interfaceName) const {
        const unsigned index = ::if_nametoindex(interfaceName);
        const int family = FamilyOf();
        const int loop = 1;
        if (family == AF_INET6)
            return ::setsockopt(FSocket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index,
                                sizeof index) == 0;
        ip_mreqn r{};
        r.imr_ifindex = int(index);
        return ::setsockopt(FSocket, IPPROTO_IP, IP_MULTICAST_IF, &r, sizeof r) == 0 &&
               ::setsockopt(FSocket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
    }
    // Joins a group on an interface, as a program that is not this library does.
    bool Join(const char* group, const char* interfaceName) const {
        group_req r{};
        r.gr_interface = ::if_nametoindex(interfaceName);
        const TDralAddress g = Addr(group, 0);
        std::memcpy(&r.gr_group, &g.Storage, g.Length);
        const int level = g.Family() == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
        return ::setsockopt(FSocket, level, MCAST_JOIN_GROUP, &r, sizeof r) == 0;
    }

private:
    int FamilyOf() const {
        sockaddr_storage s{};
        socklen_t len = sizeof s;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&s), &len);
        return s.ss_family;
    }
    int FSocket;
    unsigned short FPort = 0;
};

// True when the system has IPv6 on its loopback interface.
inline bool HasIPv6Loopback() {
    TNetSocket probe("::1", 0);
    return probe.Bound;
}

} // namespace udptest
