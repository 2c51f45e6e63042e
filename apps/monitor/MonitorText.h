// Text work of the monitor that needs no form: IPv4 endpoints given on the command line,
// heading datagrams ("HDG <degrees> <tenths>"), and a datagram's bytes made safe to show on one
// line of the log, whatever a sender put into them.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>

// An IPv4 address as a dotted quad, or an IPv6 address in its canonical text, and a port.
struct TEndpoint {
    AnsiString IP;
    unsigned short Port = 0;

    // "IP:PORT", or "[IP]:PORT" for IPv6.
    AnsiString ToString() const;
    bool operator==(const TEndpoint&) const = default;
};

// "HOST:PORT" or "[IPV6]:PORT": HOST a dotted quad or a name, which is resolved and taken as
// its first IPv4 address or, without one, its first IPv6 address; PORT 1 to 65535. False with a
// one-line reason otherwise ("cannot resolve" for a name that does not resolve).
bool ParseEndpoint(const AnsiString& text, TEndpoint& endpoint, AnsiString& error);
// A dotted quad of four decimal parts 0 to 255.
bool IsDottedQuad(const AnsiString& text);
bool IsLoopback(const AnsiString& address);
bool IsIPv6(const AnsiString& address);
// 0.0.0.0 or ::, all local addresses.
bool IsAnyAddress(const AnsiString& address);

struct THeading {
    double Degrees = 0.0;
    int Tenths = 0;
};
enum THeadingKind { hkNotHeading, hkHeading, hkBadHeading };
// A datagram starting with the word "HDG" is a heading; it is good only when exactly two
// numbers follow: finite degrees and whole tenths.
THeadingKind ParseHeading(const AnsiString& payload, THeading& heading);

// The payload as one printable line: control characters become '.', and a payload longer
// than maxChars is cut and marked with its full size.
AnsiString PrintablePayload(const AnsiString& payload, std::size_t maxChars = 160);
