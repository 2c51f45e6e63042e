// Multicast for a binding's socket: the groups it is a member of ("group" or "group@source"
// for a source-specific join, IPv4 224.0.0.0/4 and IPv6 ff00::/8), the interface they are
// joined on (a name or an address; empty: the system's choice), and the options its own
// multicast sends go out with (hop limit, loop back to this host, interface).
//
// Threads: a TDralMemberships belongs to one listener and is used under its socket lock; the
// free functions may be called from any thread.
#pragma once

#include "udp/Draludpaddress.h"

#include <vector>

struct TDralGroup {
    AnsiString Text;
    TDralAddress Group;
    TDralAddress Source;
    bool HasSource = false;
};

// "group" or "group@source"; blanks around either part are ignored. 0, or EINVAL when a part
// is no address, the group is not multicast, or the source is of another family.
int ParseGroup(const AnsiString& text, TDralGroup& group);

// The index of an interface given by name or by one of its addresses; 0 for the empty text.
// 0, or ENODEV when there is no such interface.
int InterfaceIndex(const AnsiString& text, unsigned& index);

// Sets the hop limit, the loop back and, when `index` is not 0, the interface of the socket's
// multicast sends, for the socket's family. 0 or the first system error.
int SetMulticastSending(int socket, int family, int hops, bool loop, unsigned index);

// The groups one socket has joined.
class TDralMemberships {
public:
    struct TFailure {
        AnsiString Group;
        int Error;
    };
    // Joins every group on the interface; what fails is returned and left out.
    std::vector<TFailure> JoinAll(int socket, const std::vector<AnsiString>& groups,
                                  const AnsiString& interfaceText);
    // Leaves every group joined; the socket stays open. Nothing is reported: a group that
    // cannot be left is left when the socket closes.
    void LeaveAll(int socket);
    // Forgets the groups without leaving them: their socket was closed.
    void Forget() {
        vJoined.clear();
        bJoining = false;
    }
    // True from the first JoinAll on the socket until Forget: a new list must be joined now.
    bool Joining() const { return bJoining; }
    int Count() const { return int(vJoined.size()); }

private:
    std::vector<TDralGroup> vJoined;
    bool bJoining = false;
    unsigned iIndex = 0;
};
