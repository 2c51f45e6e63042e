// Socket addresses of the UDP bindings: reading IPv4 and IPv6 text and names, writing senders.
#include "udp/Draludpaddress.h"

#include "udp/Draludplistener.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "addr" or "addr%zone" as an IPv6 address; 0, EINVAL or ENODEV.
int ParseIPv6(const AnsiString& text, unsigned short port, TDralAddress& address) {
    // Only the text before any '%' is read as the address, so "fe80::1%eth0" yields the host
    // "fe80::1" and the zone "eth0"; without a '%', find gives npos and substr takes the whole
    // text.
    const std::size_t percent = text.find('%');
    const AnsiString host = text.substr(0, percent);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.c_str(), &sa.sin6_addr) != 1) return EINVAL;
    if (percent != AnsiString::npos) {
        const AnsiString zone = text.substr(percent + 1);
        // A zone made only of digits is taken as an interface index ("%2" gives scope 2); any
        // other zone is looked up as an interface name. A result of 0, from "%0" or an unknown
        // name, is refused as ENODEV.
        if (zone.empty()) return EINVAL;
        if (zone.find_first_not_of("0123456789") == AnsiString::npos)
            sa.sin6_scope_id = unsigned(std::strtoul(zone.c_str(), nullptr, 10));
        else
            sa.sin6_scope_id = ::if_nametoindex(zone.c_str());
        if (sa.sin6_scope_id == 0) return ENODEV;
    }
    // The caller's address is written only on success; on EINVAL or ENODEV it keeps what it held.
    std::memcpy(&address.Storage, &sa, sizeof sa);
    address.Length = sizeof sa;
    return 0;
}

// An IPv4 address (network order) as the IPv4-mapped IPv6 address ::ffff:a.b.c.d.
TDralAddress Mapped(unsigned int v4, unsigned short port) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr.s6_addr[10] = sa.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&sa.sin6_addr.s6_addr[12], &v4, 4);
    TDralAddress address;
    std::memcpy(&address.Storage, &sa, sizeof sa);
    address.Length = sizeof sa;
    return address;
}

TDralAddress ForFamily(unsigned int v4, unsigned short port, int family, bool mapped) {
    // An IPv4 target is mapped only for an IPv6 socket that also serves IPv4; otherwise a plain
    // IPv4 record is returned, even to an IPv6 socket, whose send then refuses it.
    return family == AF_INET6 && mapped ? Mapped(v4, port) : TDralAddress::V4(v4, port);
}

// The first address of the name for the socket's family (see Destination).
bool Resolve(const AnsiString& host, unsigned short port, int family, bool mapped,
             TDralAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    const addrinfo* pick = nullptr;
    // The first result of the socket's own family is preferred; if there is none, the first result
    // of any family is used.
    for (const addrinfo* a = found; a && !pick; a = a->ai_next)
        if (a->ai_family == family) pick = a;
    const addrinfo* other = found;
    if (pick) {
        std::memcpy(&address.Storage, pick->ai_addr, pick->ai_addrlen);
        address.Length = pick->ai_addrlen;
        // sin_port is written through the IPv4 view for either family, since both records keep the
        // port at the same offset.
        reinterpret_cast<sockaddr_in*>(&address.Storage)->sin_port = htons(port);
    } else if (other->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(other->ai_addr);
        address = ForFamily(in->sin_addr.s_addr, port, family, mapped);
    } else {
        std::memcpy(&address.Storage, other->ai_addr, other->ai_addrlen);
        address.Length = other->ai_addrlen;
        reinterpret_cast<sockaddr_in6*>(&address.Storage)->sin6_port = htons(port);
    }
    ::freeaddrinfo(found);
    return true;
}

bool IsMapped(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

} // namespace

bool TDralAddress::IsAny() const {
    if (Family() == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr == INADDR_ANY;
    if (Family() == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr);
    // An address of no known family counts as the wildcard, so no wake-up datagram is ever sent to
    // it.
    return true;
}

TDralAddress TDralAddress::V4(unsigned int address, unsigned short port) {
    TDralAddress result;
    auto* sa = reinterpret_cast<sockaddr_in*>(&result.Storage);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    sa->sin_addr.s_addr = address;
    result.Length = sizeof(sockaddr_in);
    return result;
}

TDralAddress TDralAddress::FromStorage(const sockaddr_storage& storage) {
    TDralAddress result;
    result.Storage = storage;
    // The length follows the family; any family other than IPv6 gets the IPv4 record's length.
    result.Length = storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return result;
}

bool IsIPv6Text(const AnsiString& text) { return text.find(':') != AnsiString::npos; }

bool IsHostName(const AnsiString& text) {
    if (IsIPv6Text(text)) return false;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

int LocalAddress(const AnsiString& ip, unsigned short port, TDralAddress& address) {
    if (IsIPv6Text(ip)) return ParseIPv6(ip, port, address);
    address = TDralAddress::V4(AnsiToNet(ip), port);
    return 0;
}

bool Destination(const AnsiString& host, unsigned short port, int family, bool mapped,
                 TDralAddress& address) {
    if (IsIPv6Text(host)) return ParseIPv6(host, port, address) == 0;
    if (IsHostName(host)) return Resolve(host, port, family, mapped, address);
    address = ForFamily(AnsiToNet(host), port, family, mapped);
    return true;
}

AnsiString PeerText(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return NetToAnsi(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    if (address.ss_family != AF_INET6) return AnsiString();
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(address);
    // An IPv4 peer seen on a dual-stack socket is written as a plain dotted quad, the same text an
    // IPv4 socket would give.
    if (IsMapped(sa.sin6_addr)) {
        unsigned int v4;
        std::memcpy(&v4, &sa.sin6_addr.s6_addr[12], 4);
        return NetToAnsi(v4);
    }
    // A flood comes from few senders: the text of the latest one is kept, per thread.
    thread_local sockaddr_in6 latest{};
    thread_local AnsiString latestText;
    // The empty check keeps the zeroed initial record from matching ::. Only the address and scope
    // are compared, because the port is not part of the text.
    if (!latestText.empty() && sa.sin6_scope_id == latest.sin6_scope_id &&
        std::memcmp(&sa.sin6_addr, &latest.sin6_addr, sizeof sa.sin6_addr) == 0)
        return latestText;
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text);
    AnsiString result = text;
    // Only link-local senders get a zone, as the interface name or, if the index has no name, its
    // number, for example "fe80::1%eth0".
    if (sa.sin6_scope_id != 0 && IN6_IS_ADDR_LINKLOCAL(&sa.sin6_addr)) {
        char name[IF_NAMESIZE] = {};
        result += '%';
        result += ::if_indextoname(sa.sin6_scope_id, name) ? AnsiString(name)
                                                            : std::to_string(sa.sin6_scope_id);
    }
    latest = sa;
    latestText = result;
    return result;
}

unsigned short PeerPort(const sockaddr_storage& address) {
    // The port stands at the same place in both families' records.
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        // Only the address and port are compared; for IPv6 the scope id and flow label play no
        // part.
        return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    if (a.ss_family != AF_INET6) return false;
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
}

AnsiString HostPort(const AnsiString& ip, int port) {
    const AnsiString portText = std::to_string(port);
    return IsIPv6Text(ip) ? "[" + ip + "]:" + portText : ip + ":" + portText;
}
