// The UDP sender against a plain socket on the loopback interface: every buffer arrives as one
// datagram byte for byte, and every refusal raises EIdSocketError.
#include "platform/indy/IdUDPBase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// A receiving socket on 127.0.0.1 (or ::1) with a port the system picks.
class TPeer {
public:
    // Binding to port 0 on the loopback address lets the system pick a free port, and getsockname
    // then reads that port back. If socket, bind or getsockname fails, FPort stays 0, which the
    // tests check for: the IPv6 test skips on it.
    explicit TPeer(int family = AF_INET) {
        FSocket = socket(family, SOCK_DGRAM, 0);
        sockaddr_storage addr{};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        addr.ss_family = sa_family_t(family);
        if (family == AF_INET6)
            v6->sin6_addr = in6addr_loopback;
        else
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address length must match the family, or bind refuses it.
        socklen_t len = family == AF_INET6 ? sizeof *v6 : sizeof *v4;
        // The port is read through the IPv4 view for both families. This relies on the port
        // sitting at the same place in both address structures.
        if (bind(FSocket, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            FPort = ntohs(v4->sin_port);
    }
    ~TPeer() { close(FSocket); }
    int Port() const { return FPort; }
    // The next datagram, or nothing when none comes within the bounded wait.
    std::optional<std::string> Receive(int waitMs = 2000) {
        pollfd p{FSocket, POLLIN, 0};
        // poll returns 1 when a datagram is ready, 0 on timeout and -1 on error, and anything but
        // 1 yields nothing. A wait of 0 only checks for a datagram already queued.
        if (poll(&p, 1, waitMs) != 1) return std::nullopt;
        // 70000 bytes is more than any UDP datagram can carry, so recv never cuts a datagram
        // short.
        std::string bytes(70000, '\0');
        const ssize_t n = recv(FSocket, bytes.data(), bytes.size(), 0);
        if (n < 0) return std::nullopt;
        bytes.resize(std::size_t(n));
        return bytes;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Byte i is (7·i+3) mod 256, so byte 0 is 3, byte 1 is 10, and byte 37 is 262 mod 256 = 6. Bytes
// depend on their position, so a shifted or truncated datagram fails the comparison.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 3) & 0xff);
    return s;
}

// Every payload is sent before any is received, so each must arrive as its own datagram, in order.
// This includes the empty payload and the single NUL byte. Sizes 999, 1000 and 9000 are all sent
// whole.
TEST(IdUDPBase, EachBufferArrivesAsOneDatagram) {
    TPeer peer;
    ASSERT_NE(peer.Port(), 0);
    TIdUDPBase udp(nullptr);
    const std::string payloads[] = {"Event\r\n12:00:00 \r\nhello\r\n", "", std::string(1, '\0'),
                                    Pattern(999), Pattern(1000), Pattern(9000)};
    for (const std::string& payload : payloads)
        udp.SendBuffer("127.0.0.1", peer.Port(), payload.data(), int(payload.size()));
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(payload.size());
        const auto got = peer.Receive();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, payload);
    }
    EXPECT_FALSE(peer.Receive(0).has_value()) << "one datagram per send";
}

TEST(IdUDPBase, HostNamesAreResolved) {
    TPeer peer;
    TIdUDPBase udp(nullptr);
    udp.SendBuffer("localhost", peer.Port(), "x", 1);
    EXPECT_EQ(peer.Receive().value_or("none"), "x");
}

// One sender reaches IPv4 and IPv6 hosts in turn, each from a socket of its family.
TEST(IdUDPBase, IPv6HostsAreReachedBesideIPv4Ones) {
    // The IPv6 peer comes first so the test can skip before anything is sent when ::1 cannot be
    // bound.
    TPeer six(AF_INET6), four;
    if (six.Port() == 0) GTEST_SKIP() << "this system has no IPv6 loopback address (::1)";
    TIdUDPBase udp(nullptr);
    udp.SendBuffer("::1", six.Port(), "6", 1);
    udp.SendBuffer("127.0.0.1", four.Port(), "4", 1);
    udp.SendBuffer("::1", six.Port(), "66", 2);
    EXPECT_EQ(six.Receive().value_or("none"), "6");
    EXPECT_EQ(six.Receive().value_or("none"), "66");
    EXPECT_EQ(four.Receive().value_or("none"), "4");
}

// Port 9 on the loopback address never receives, so every case must be refused with the listed
// error. The 70000-byte buffer covers every count the cases use.
TEST(IdUDPBase, RefusalsRaiseWithTheReason) {
    struct Case {
        const char* What;
        AnsiString Host;
        int Port;
        int Count;
        int Error;
    };
    const std::string big = Pattern(70000);
    const Case cases[] = {
        {"no host", "", 9, 1, EHOSTUNREACH},
        {"negative port", "127.0.0.1", -1, 1, EINVAL},
        {"port beyond 16 bits", "127.0.0.1", 65536, 1, EINVAL},
        {"negative count", "127.0.0.1", 9, -1, EINVAL},
        {"datagram too long", "127.0.0.1", 9, 70000, EMSGSIZE},
    };
    TIdUDPBase udp(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            udp.SendBuffer(c.Host, c.Port, big.data(), c.Count);
            ADD_FAILURE() << "sent";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), c.Error) << e.Message();
            EXPECT_FALSE(e.Message().empty());
        }
    }
    // The component stays usable after a refusal.
    TPeer peer;
    udp.SendBuffer("127.0.0.1", peer.Port(), "ok", 2);
    EXPECT_EQ(peer.Receive().value_or("none"), "ok");
}

} // namespace
