// Multicast groups of a binding's socket: reading group texts, finding the interface, joining
// and leaving through the protocol-independent group requests, and the sending options.
#include "udp/Draludpgroups.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>

namespace {

AnsiString Trimmed(const AnsiString& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == AnsiString::npos) return AnsiString();
    // Only spaces and tabs are trimmed; text made only of these gives the empty string.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A numeric address of either family; names are not groups.
bool NumericAddress(const AnsiString& text, TDralAddress& address) {
    if (text.empty() || IsHostName(text)) return false;
    if (IsIPv6Text(text)) return LocalAddress(text, 0, address) == 0;
    in_addr v4{};
    // Unlike AnsiToNet, inet_pton takes only a strict dotted quad, so text such as "224.1" is
    // refused rather than read as some other address.
    if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
    address = TDralAddress::V4(v4.s_addr, 0);
    return true;
}

bool IsMulticast(const TDralAddress& a) {
    if (a.Family() == AF_INET)
        return IN_MULTICAST(ntohl(reinterpret_cast<const sockaddr_in*>(a.Get())->sin_addr.s_addr));
    return IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6*>(a.Get())->sin6_addr);
}

bool SameAddress(const sockaddr* a, const sockaddr* b) {
    if (a->sa_family != b->sa_family) return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
    // The IPv6 comparison covers the 16 address bytes only, without the scope.
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, 16) == 0;
}

int Level(const TDralGroup& g) { return g.Group.Family() == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP; }

// Joins (or leaves) one group; 0 or the system error.
int Membership(int socket, const TDralGroup& g, unsigned index, bool join) {
    int result;
    if (g.HasSource) {
        group_source_req r{};
        r.gsr_interface = index;
        // Only the records' own lengths are copied into the sockaddr_storage fields; the rest
        // stays zeroed. Index 0 leaves the system to choose the interface.
        std::memcpy(&r.gsr_group, &g.Group.Storage, g.Group.Length);
        std::memcpy(&r.gsr_source, &g.Source.Storage, g.Source.Length);
        result = ::setsockopt(socket, Level(g), join ? MCAST_JOIN_SOURCE_GROUP
                                                     : MCAST_LEAVE_SOURCE_GROUP, &r, sizeof r);
    } else {
        group_req r{};
        r.gr_interface = index;
        std::memcpy(&r.gr_group, &g.Group.Storage, g.Group.Length);
        result = ::setsockopt(socket, Level(g), join ? MCAST_JOIN_GROUP : MCAST_LEAVE_GROUP, &r,
                              sizeof r);
    }
    // errno is read right after the failing call, before anything else can change it.
    return result < 0 ? errno : 0;
}

} // namespace

int ParseGroup(const AnsiString& text, TDralGroup& group) {
    TDralGroup result;
    result.Text = Trimmed(text);
    const std::size_t at = result.Text.find('@');
    if (!NumericAddress(Trimmed(result.Text.substr(0, at)), result.Group) ||
        !IsMulticast(result.Group))
        return EINVAL;
    if (at != AnsiString::npos) {
        result.HasSource = true;
        if (!NumericAddress(Trimmed(result.Text.substr(at + 1)), result.Source) ||
            result.Source.Family() != result.Group.Family())
            return EINVAL;
    }
    group = result;
    return 0;
}

int InterfaceIndex(const AnsiString& text, unsigned& index) {
    const AnsiString name = Trimmed(text);
    index = 0;
    if (name.empty()) return 0;
    TDralAddress wanted;
    // Text that is not a numeric address is taken as an interface name; an address is matched
    // against every interface's addresses, and the first interface that holds it wins.
    if (!NumericAddress(name, wanted)) {
        index = ::if_nametoindex(name.c_str());
        return index != 0 ? 0 : ENODEV;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return errno;
    for (const ifaddrs* i = list; i && index == 0; i = i->ifa_next)
        if (i->ifa_addr && SameAddress(i->ifa_addr, wanted.Get()))
            index = ::if_nametoindex(i->ifa_name);
    ::freeifaddrs(list);
    return index != 0 ? 0 : ENODEV;
}

int SetMulticastSending(int socket, int family, int hops, bool loop, unsigned index) {
    const int loopValue = loop ? 1 : 0;
    const int v6 = family == AF_INET6;
    const int level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
    if (::setsockopt(socket, level, v6 ? IPV6_MULTICAST_HOPS : IP_MULTICAST_TTL, &hops,
                     sizeof hops) < 0 ||
        ::setsockopt(socket, level, v6 ? IPV6_MULTICAST_LOOP : IP_MULTICAST_LOOP, &loopValue,
                     sizeof loopValue) < 0)
        return errno;
    // The hop limit and loop back are always set; the interface only when one was found, otherwise
    // the system's choice stands.
    if (index == 0) return 0;
    int result;
    if (v6) {
        result = ::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
    } else {
        ip_mreqn r{};
        r.imr_ifindex = int(index);
        result = ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &r, sizeof r);
    }
    return result < 0 ? errno : 0;
}

std::vector<TDralMemberships::TFailure>
TDralMemberships::JoinAll(int socket, const std::vector<AnsiString>& groups,
                          const AnsiString& interfaceText) {
    std::vector<TFailure> failures;
    // Joining is marked before the empty check, so a list given later through setGroups is joined
    // even when the socket started with no groups.
    bJoining = true;
    if (groups.empty()) return failures;
    if (const int error = InterfaceIndex(interfaceText, iIndex); error != 0) {
        // If the interface is unknown, every group is listed as failed with that error and none is
        // joined.
        for (const AnsiString& g : groups) failures.push_back({g, error});
        return failures;
    }
    for (const AnsiString& text : groups) {
        if (Trimmed(text).empty()) continue;
        TDralGroup group;
        int error = ParseGroup(text, group);
        if (error == 0) error = Membership(socket, group, iIndex, true);
        if (error == 0)
            vJoined.push_back(group);
        else
            failures.push_back({text, error});
    }
    return failures;
}

void TDralMemberships::LeaveAll(int socket) {
    // Leave failures are ignored, and the stored index keeps the leaves on the interface the joins
    // used.
    for (const TDralGroup& g : vJoined) Membership(socket, g, iIndex, false);
    vJoined.clear();
}
