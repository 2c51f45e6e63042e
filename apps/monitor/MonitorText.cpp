// Command-line endpoints, heading datagrams and printable payloads.
#include "apps/monitor/MonitorText.h"

#include "platform/rtl/SysUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

AnsiString TEndpoint::ToString() const {
    return IsIPv6(IP) ? "[" + IP + "]:" + IntToStr(Port) : IP + ":" + IntToStr(Port);
}

// Any colon counts, so this is only meaningful on a host already split from its port; dotted quads
// and names never contain one.
bool IsIPv6(const AnsiString& address) { return address.find(':') != AnsiString::npos; }

bool IsDottedQuad(const AnsiString& text) {
    int parts = 0;
    std::size_t at = 0;
    // The loop runs while at equals the size, so a trailing dot yields an empty last part:
    // "1.2.3.4." fails, and so does empty text.
    while (at <= text.size()) {
        std::size_t end = text.find('.', at);
        if (end == AnsiString::npos) end = text.size();
        const AnsiString part = text.substr(at, end - at);
        // At most three digits keeps atoi in range and rejects "0001"; "010" still passes and
        // reads as decimal 10.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (std::atoi(part.c_str()) > 255) return false;
        ++parts;
        at = end + 1;
    }
    // "1.2.3" gives 3 parts and "1.2.3.4.5" gives 5, both false.
    return parts == 4;
}

bool IsLoopback(const AnsiString& address) {
    // IPv4 matches by the "127." prefix alone; IPv6 matches only the exact text "::1", which holds
    // because ParseEndpoint stores IPv6 in canonical form.
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// An exact text match, relying on the canonical form ParseEndpoint produces; "0:0::0" matches only
// after canonicalisation.
bool IsAnyAddress(const AnsiString& address) { return address == "0.0.0.0" || address == "::"; }

namespace {

// The resolver would read numbers in the old shorthand forms ("1.2.3", "0x7f.0.0.1",
// "0177.0.0.1", "2130706433"); numbers are taken only as four decimal parts.
bool IsNumberLike(const AnsiString& host) {
    // Reached only after IsDottedQuad failed, so any host of digits and dots ("1.2.3",
    // "2130706433") or any form inet_aton takes (hex or octal parts) is refused rather than
    // resolved.
    in_addr shorthand{};
    return host.find_first_not_of("0123456789.") == AnsiString::npos ||
           ::inet_aton(host.c_str(), &shorthand) != 0;
}

// An IPv6 address in its canonical text, with its zone ("fe80::1%lo") kept as given.
bool CanonicalIPv6(const AnsiString& host, AnsiString& address) {
    // inet_pton takes no zone, so it is split off first; with no '%', substr with npos keeps the
    // whole host.
    const std::size_t percent = host.find('%');
    in6_addr a{};
    if (::inet_pton(AF_INET6, host.substr(0, percent).c_str(), &a) != 1) return false;
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    address = text;
    if (percent != AnsiString::npos) address += host.substr(percent);
    return true;
}

// A name's first IPv4 address, or its first IPv6 address when it has none.
bool ResolveName(const AnsiString& host, AnsiString& address) {
    addrinfo hints{};
    // AF_UNSPEC asks for both families; SOCK_DGRAM keeps one entry per address rather than one per
    // socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // Stays on the first entry when no IPv4 entry exists, giving the first IPv6 address.
    const addrinfo* pick = found;
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = pick->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(pick->ai_addr)->sin_addr)
                          : &reinterpret_cast<const sockaddr_in6*>(pick->ai_addr)->sin6_addr;
    const bool ok = ::inet_ntop(pick->ai_family, raw, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    address = text;
    return ok;
}

bool ParsePort(const AnsiString& text, unsigned short& port) {
    // Five digits at most keeps strtol in range and rejects signs and blanks; "00080" passes as
    // 80, and 0 fails the range check.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

bool ParseEndpoint(const AnsiString& text, TEndpoint& endpoint, AnsiString& error) {
    // The last colon separates the port, so "[::1]:7000" splits before 7000.
    const std::size_t colon = text.rfind(':');
    const bool bracketed = !text.empty() && text[0] == '[';
    const std::size_t close = text.find(']');
    // For bracketed text ']' must directly precede that colon: "[::1]7000" and "[::1]" fail; ":80"
    // fails on colon 0.
    if (colon == AnsiString::npos || colon == 0 ||
        (bracketed && (close == AnsiString::npos || close + 1 != colon))) {
        error = "\"" + text + "\" is not HOST:PORT (an IPv6 address as [ADDRESS]:PORT)";
        return false;
    }
    // "[]:80" gives an empty host, which IsNumberLike treats as numeric, so it is refused as no
    // IPv4 address.
    const AnsiString host = bracketed ? text.substr(1, close - 1) : text.substr(0, colon);
    TEndpoint result;
    // The port is checked before the host, so a bad port never costs a resolver lookup.
    if (!ParsePort(text.substr(colon + 1), result.Port)) {
        error = "\"" + text + "\" has no port from 1 to 65535";
        return false;
    }
    if (IsIPv6(host)) {
        // A valid IPv6 host without brackets is still refused, since "::1:80" would be split at
        // its last colon.
        if (!bracketed || !CanonicalIPv6(host, result.IP)) {
            error = "\"" + host + "\" is no IPv6 address (written as [ADDRESS]:PORT)";
            return false;
        }
    } else if (IsDottedQuad(host)) {
        result.IP = host;
    } else if (IsNumberLike(host)) {
        error = "\"" + host + "\" is no IPv4 address";
        return false;
    } else if (!ResolveName(host, result.IP)) {
        error = "cannot resolve \"" + host + "\"";
        return false;
    }
    // The caller's endpoint is written only on success.
    endpoint = result;
    return true;
}

namespace {

// White space as the C locale has it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Up to `most` words of the text, as runs of characters between white space; the count of
// words found, which is most + 1 when there are more.
int SplitWords(const AnsiString& text, std::string_view* words, int most) {
    int count = 0;
    std::size_t i = 0;
    // One pass beyond most counts an extra word without storing it: "HDG 1 2 3" with most 3 stores
    // three views and returns 4.
    while (count <= most) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        // The views point into text and are valid only while it lives.
        if (count < most) words[count] = std::string_view(text).substr(start, i - start);
        ++count;
    }
    return count;
}

} // namespace

// Called for every datagram: the words are read where they stand.
THeadingKind ParseHeading(const AnsiString& payload, THeading& heading) {
    std::string_view words[3];
    const int count = SplitWords(payload, words, 3);
    if (count == 0 || words[0] != "HDG") return hkNotHeading;
    // Both "HDG 12" (count 2) and "HDG 1 2 3" (count 4) are bad headings.
    if (count != 3) return hkBadHeading;

    // strtod and strtol need null-terminated text, which a string_view does not promise.
    const std::string degreesText(words[1]), tenthsText(words[2]);
    char* end = nullptr;
    // errno is cleared before each conversion because these functions only set it on failure.
    errno = 0;
    const double degrees = std::strtod(degreesText.c_str(), &end);
    // Trailing characters ("12x") fail the end check, "1e999" sets ERANGE, and "inf" or "nan"
    // parse but fail isfinite.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(degrees)) return hkBadHeading;
    errno = 0;
    const long tenths = std::strtol(tenthsText.c_str(), &end, 10);
    // long may be wider than int; where it is, "3000000000" converts without ERANGE and is refused
    // here.
    if (*end != '\0' || errno == ERANGE || tenths < INT_MIN || tenths > INT_MAX)
        return hkBadHeading;
    // The heading is written only for a good heading.
    heading.Degrees = degrees;
    heading.Tenths = int(tenths);
    return hkHeading;
}

AnsiString PrintablePayload(const AnsiString& payload, std::size_t maxChars) {
    // A line end at the very end is how text tools send a line; it is not part of the text.
    std::size_t length = payload.size();
    while (length > 0 && (payload[length - 1] == '\n' || payload[length - 1] == '\r')) --length;
    AnsiString shown;
    // A 200-byte payload with maxChars 160 shows 160 characters and then "... (200 bytes)".
    const std::size_t kept = std::min(length, maxChars);
    shown.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(payload[i]);
        // Bytes 0 to 31 and 127 become '.'; bytes of 128 and above are kept as they are.
        shown += (c < 32 || c == 127) ? '.' : char(c);
    }
    // The size given is the full payload, including any stripped line ends.
    if (kept < length) shown += Format("... (%d bytes)", int(payload.size()));
    return shown;
}
