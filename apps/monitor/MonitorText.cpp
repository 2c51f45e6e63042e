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

AnsiString TEndpoint::ToString() const { return IP + ":" + IntToStr(Port); }

bool IsDottedQuad(const AnsiString& text) {
    int parts = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('.', at);
        if (end == AnsiString::npos) end = text.size();
        const AnsiString part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (std::atoi(part.c_str()) > 255) return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

bool IsLoopback(const AnsiString& dottedQuad) { return dottedQuad.rfind("127.", 0) == 0; }

namespace {

bool ResolveIPv4(const AnsiString& host, AnsiString& dottedQuad) {
    if (IsDottedQuad(host)) {
        dottedQuad = host;
        return true;
    }
    // The resolver would read numbers in the old shorthand forms ("1.2.3", "0x7f.0.0.1",
    // "0177.0.0.1", "2130706433"); numbers are taken only as four decimal parts.
    in_addr shorthand{};
    if (host.find_first_not_of("0123456789.") == AnsiString::npos ||
        ::inet_aton(host.c_str(), &shorthand) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    dottedQuad = text;
    return ok;
}

bool ParsePort(const AnsiString& text, unsigned short& port) {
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
    const std::size_t colon = text.rfind(':');
    if (colon == AnsiString::npos || colon == 0) {
        error = "\"" + text + "\" is not HOST:PORT";
        return false;
    }
    const AnsiString host = text.substr(0, colon);
    TEndpoint result;
    if (!ParsePort(text.substr(colon + 1), result.Port)) {
        error = "\"" + text + "\" has no port from 1 to 65535";
        return false;
    }
    if (!ResolveIPv4(host, result.IP)) {
        error = "\"" + host + "\" is no IPv4 address";
        return false;
    }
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
    while (count <= most) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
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
    if (count != 3) return hkBadHeading;

    const std::string degreesText(words[1]), tenthsText(words[2]);
    char* end = nullptr;
    errno = 0;
    const double degrees = std::strtod(degreesText.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(degrees)) return hkBadHeading;
    errno = 0;
    const long tenths = std::strtol(tenthsText.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || tenths < INT_MIN || tenths > INT_MAX)
        return hkBadHeading;
    heading.Degrees = degrees;
    heading.Tenths = int(tenths);
    return hkHeading;
}

AnsiString PrintablePayload(const AnsiString& payload, std::size_t maxChars) {
    // A line end at the very end is how text tools send a line; it is not part of the text.
    std::size_t length = payload.size();
    while (length > 0 && (payload[length - 1] == '\n' || payload[length - 1] == '\r')) --length;
    AnsiString shown;
    const std::size_t kept = std::min(length, maxChars);
    shown.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(payload[i]);
        shown += (c < 32 || c == 127) ? '.' : char(c);
    }
    if (kept < length) shown += Format("... (%d bytes)", int(payload.size()));
    return shown;
}
