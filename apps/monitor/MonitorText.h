// Text work of the monitor that needs no form: IPv4 endpoints given on the command line,
// heading datagrams ("HDG <degrees> <tenths>"), and a datagram's bytes made safe to show on one
// line of the log, whatever a sender put into them.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>

// An IPv4 address as a dotted quad and a port.
struct TEndpoint {
    AnsiString IP;
    unsigned short Port = 0;

    AnsiString ToString() const;
    bool operator==(const TEndpoint&) const = default;
};

// "HOST:PORT": HOST a dotted quad or a name that resolves to an IPv4 address (taken as the
// dotted quad of its first address), PORT 1 to 65535. False with a one-line reason otherwise.
bool ParseEndpoint(const AnsiString& text, TEndpoint& endpoint, AnsiString& error);
// A dotted quad of four decimal parts 0 to 255.
bool IsDottedQuad(const AnsiString& text);
bool IsLoopback(const AnsiString& dottedQuad);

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
