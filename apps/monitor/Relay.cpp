// Relay marks: telling relayed datagrams and syslog messages from a sender's own datagrams,
// the prefixes that keep them apart in the log, and the marked datagram.
#include "apps/monitor/Relay.h"

#include "apps/monitor/MonitorText.h"

#include <cctype>
#include <string_view>

namespace {

const AnsiString kRelayedPrefix = "relayed by ";
const AnsiString kSyslogPrefix = "syslog from ";
// The relayed line keeps its sender's title, stamp and text, itself up to a full shown line.
const std::size_t kRelayedChars = 400;

// "<PRI>1 ": the start of an RFC 5424 message.
bool IsSyslogMessage(const AnsiString& payload) {
    std::size_t digits = 0;
    while (digits < 3 && digits + 1 < payload.size() &&
           std::isdigit((unsigned char)payload[1 + digits]))
        ++digits;
    return payload.size() > digits + 3 && payload[0] == '<' && digits > 0 &&
           payload.compare(1 + digits, 3, ">1 ") == 0;
}

// The text of a log stream's lines after the first `skip` ones, joined by blanks.
AnsiString JoinedLines(const AnsiString& bytes, int skip) {
    AnsiString joined;
    std::size_t at = 0;
    for (int line = 0; at < bytes.size(); ++line) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == AnsiString::npos)
            end = bytes.size();
        if (line >= skip) {
            if (!joined.empty() && joined.back() != ' ')
                joined += ' ';
            joined += bytes.substr(at, end - at);
        }
        at = end + 2;
    }
    return joined;
}

} // namespace

TArrival ArrivalOf(const AnsiString& payload) {
    // Asked of every datagram: the mark and its line end are compared where they stand.
    const std::string_view mark(RelayMark), text(payload);
    if (text.substr(0, mark.size()) == mark && text.substr(mark.size(), 2) == "\r\n")
        return arRelayed;
    return IsSyslogMessage(payload) ? arSyslog : arDirect;
}

AnsiString ShownText(const AnsiString& peer, const AnsiString& payload) {
    switch (ArrivalOf(payload)) {
    case arRelayed:
        return kRelayedPrefix + peer + ": " +
               PrintablePayload(JoinedLines(payload, 1), kRelayedChars);
    case arSyslog:
        return kSyslogPrefix + peer + ": " + PrintablePayload(payload);
    default:
        return peer + ": " + PrintablePayload(payload);
    }
}

TArrival ArrivalOfShown(const AnsiString& text) {
    if (text.compare(0, kRelayedPrefix.size(), kRelayedPrefix) == 0)
        return arRelayed;
    if (text.compare(0, kSyslogPrefix.size(), kSyslogPrefix) == 0)
        return arSyslog;
    return arDirect;
}

TArrival ArrivalOfLine(const AnsiString& logStream) {
    // The text is the third line of the stream.
    const std::size_t first = logStream.find("\r\n");
    if (first == AnsiString::npos)
        return arDirect;
    const std::size_t second = logStream.find("\r\n", first + 2);
    return second == AnsiString::npos ? arDirect : ArrivalOfShown(logStream.substr(second + 2));
}

AnsiString RelayDatagram(const AnsiString& logStream) {
    if (ArrivalOfLine(logStream) != arDirect)
        return AnsiString();
    return AnsiString(RelayMark) + "\r\n" + logStream;
}
