// Lines the monitor passes on, and lines that reached it that way. A relayed line travels as
// one datagram marked as relayed (a first line "RELAYED", then the log's title, stamp and text);
// a syslog message is a relay too. Such a line is shown and logged under a prefix that no
// datagram's own text can give it ("relayed by PEER: ", "syslog from PEER: "), and a monitor
// never relays it again, so two monitors relaying to each other exchange each line once.
#pragma once

#include "platform/rtl/System.h"

// How a datagram reached the monitor.
enum TArrival { arDirect, arRelayed, arSyslog };

inline constexpr const char* RelayMark = "RELAYED";

TArrival ArrivalOf(const AnsiString& payload);
// The text the log shows for a datagram from peer ("IP:PORT").
AnsiString ShownText(const AnsiString& peer, const AnsiString& payload);
// How the line a log shows (its text) arrived.
TArrival ArrivalOfShown(const AnsiString& text);
// The same, from the log's notification stream (title, stamp, text, each ended by CR LF).
TArrival ArrivalOfLine(const AnsiString& logStream);
// The datagram that relays a line the log showed, from its notification stream; empty when the
// line itself came as a relay and must not travel on.
AnsiString RelayDatagram(const AnsiString& logStream);
