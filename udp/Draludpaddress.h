// Socket addresses of the UDP bindings, IPv4 and IPv6 alike: a binding's IP read into the
// address to bind, a send's host (address or name) into a destination of the socket's family,
// a sender written back as text, and "addr:port" with IPv6 addresses in brackets.
// Every function may be called from any thread; Destination may block while a name resolves.
#pragma once

#include "platform/rtl/System.h"

#include <netinet/in.h>
#include <sys/socket.h>

// One socket address of either family, with the length the socket calls take.
struct TDralAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }
    // The wildcard address (0.0.0.0 or ::), which no datagram can be sent to.
    bool IsAny() const;
    static TDralAddress V4(unsigned int address, unsigned short port);
    static TDralAddress FromStorage(const sockaddr_storage& storage);
};

// True when the text is meant as an IPv6 address: it holds a colon.
bool IsIPv6Text(const AnsiString& text);
// True when the text names a host rather than giving an address: it holds a letter and no
// colon. Everything else is read as a dotted quad (AnsiToNet) or an IPv6 address.
bool IsHostName(const AnsiString& text);

// The address a binding binds to. IPv4 text is read as AnsiToNet reads it, so anything but four
// parts binds to all local addresses; IPv6 text is numeric, optionally with a zone
// ("fe80::1%lo", "fe80::1%2"). Returns 0, or EINVAL for IPv6 text that is no address and
// ENODEV for an unknown zone.
int LocalAddress(const AnsiString& ip, unsigned short port, TDralAddress& address);

// The destination of a send from a socket of `family`. A dotted quad is read as AnsiToNet reads
// it; a name is resolved and its first address of the socket's family taken. An IPv6 socket
// that also serves IPv4 (`mapped`) sends to an IPv4 host through its mapped address. An address
// of the other family is returned as it is, for the send to refuse. False when a name does not
// resolve or IPv6 text is no address.
bool Destination(const AnsiString& host, unsigned short port, int family, bool mapped,
                 TDralAddress& address);

// A sender as text: a dotted quad for IPv4 and IPv4-mapped senders, the textual IPv6 form
// otherwise, with its zone for a link-local sender.
AnsiString PeerText(const sockaddr_storage& address);
unsigned short PeerPort(const sockaddr_storage& address);
// The same address and port, of the same family.
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);

// "ip:port", or "[ip]:port" when the address is IPv6 text.
AnsiString HostPort(const AnsiString& ip, int port);
