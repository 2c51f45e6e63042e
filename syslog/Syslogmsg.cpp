// RFC 5424 messages: header fields, the time with its zone, escaped text, framing, and the
// log's notification stream taken apart.
#include "syslog/Syslogmsg.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Sequence numbers run from 1 to 2147483647 (2^31 − 1), after which they start at 1 again.
constexpr unsigned kLastSequence = 2147483647u;
// The longest message id a header takes.
constexpr std::size_t kMsgIdLength = 32;
const AnsiString kBom = "\xEF\xBB\xBF";

// Seconds east of UTC that the system's zone gives the local time; a time the zone skips
// or repeats takes the offset the C library picks for it.
long ZoneOffset(Word year, Word month, Word day, Word hour, Word min, Word sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    // A tm_isdst of −1 lets mktime work out whether summer time applies at that local time.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    std::tm local{};
    // If the time cannot be converted, the offset is 0 and the time is written as +00:00.
    if (at == std::time_t(-1) || !localtime_r(&at, &local))
        return 0;
    return local.tm_gmtoff;
}

bool IsControl(unsigned char c) {
    return c < 32 || c == 127;
}

} // namespace

// Example: 5 gives 6 and 2147483647 gives 1; the result is never 0.
unsigned NextSyslogSequence(unsigned sequence) {
    return sequence >= kLastSequence ? 1u : sequence + 1u;
}

AnsiString Rfc3339Time(TDateTime local) {
    Word year, month, day, hour, min, sec, msec;
    DecodeDate(local, year, month, day);
    DecodeTime(local, hour, min, sec, msec);
    // The offset is worked out for the given local time, not for the present, so a time on the
    // other side of a summer-time change gets the offset that held then.
    const long offset = ZoneOffset(year, month, day, hour, min, sec);
    // Example: an offset of −12600 seconds gives 210 minutes and the suffix −03:30, while 19800
    // gives +05:30.
    const long minutes = std::labs(offset) / 60;
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", int(year), int(month),
                  int(day), int(hour), int(min), int(sec), int(msec), offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
}

AnsiString HeaderField(const AnsiString& value, std::size_t maxLength) {
    // An empty value is written as "-", the header's nil value.
    if (value.empty())
        return "-";
    AnsiString field = value.substr(0, maxLength);
    // Spaces, control bytes and bytes above '~' become '_', so the field stays one token; a byte
    // from 0x80 up is caught whether char is signed (it then compares below ' ') or not.
    for (char& c : field)
        if (c <= ' ' || c > '~')
            c = '_';
    return field;
}

TSyslogLine MakeSyslogLine(const TSyslogOrigin& origin, int severity, TDateTime when,
                           const AnsiString& msgId, const AnsiString& text, unsigned sequence) {
    TSyslogLine line;
    line.Sequence = sequence;
    // The priority is facility × 8 + severity, so facility 16 with severity 6 gives <134>. The
    // limits 255, 48, 128 and 32 are those RFC 5424 sets for host name, app name, proc id and
    // message id.
    line.Head = Format("<%d>1 %s %s %s %s %s [meta sequenceId=\"%u\"]",
                       origin.Facility * 8 + severity, Rfc3339Time(when),
                       HeaderField(origin.Hostname, 255), HeaderField(origin.AppName, 48),
                       HeaderField(origin.ProcId, 128), HeaderField(msgId, kMsgIdLength), sequence);
    line.Text = text;
    return line;
}

std::size_t Utf8CharLength(const AnsiString& text, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    // Past the end byte() gives 0, so a sequence cut off by the end fails the range checks and
    // yields 0; at the very end the length is 0.
    const unsigned c = byte(at);
    if (c < 0x80)
        return at < text.size() ? 1 : 0;
    // The second byte's range rules out overlong forms, surrogates and code points past
    // U+10FFFF (RFC 3629, section 4).
    unsigned low = 0x80, high = 0xBF;
    std::size_t length;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    // The third and fourth bytes need only be continuation bytes, 80–BF.
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

bool IsUtf8(const AnsiString& text, std::size_t from) {
    // Empty text, or a start at or past its end, counts as UTF-8.
    for (std::size_t i = from; i < text.size();) {
        const std::size_t length = Utf8CharLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

AnsiString EscapeSyslogText(const AnsiString& text, std::size_t maxBytes) {
    const bool bom = text.compare(0, kBom.size(), kBom) == 0;
    const bool utf8 = IsUtf8(text, bom ? kBom.size() : 0);
    // When the text begins with kBom, that prefix is kept if the rest is valid UTF-8 and dropped
    // if it is not.
    const std::size_t start = bom && !utf8 ? kBom.size() : 0;
    AnsiString escaped;
    escaped.reserve(std::min(text.size() - start, maxBytes));
    for (std::size_t i = start; i < text.size();) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        // Valid UTF-8 is copied a whole character at a time, so truncation never splits a
        // character; other text is copied byte by byte.
        const std::size_t length = utf8 ? Utf8CharLength(text, i) : 1;
        // A control byte is written as four bytes, so the size check counts four for it.
        const std::size_t width = IsControl(c) ? 4 : length;
        if (escaped.size() + width > maxBytes)
            break;
        if (!IsControl(c)) {
            escaped.append(text, i, length);
            i += length;
        } else {
            ++i;
            // A control byte becomes '#' and three octal digits: a tab (9) becomes #011 and byte
            // 127 becomes #177.
            escaped += '#';
            escaped += char('0' + (c >> 6));
            escaped += char('0' + ((c >> 3) & 7));
            escaped += char('0' + (c & 7));
        }
    }
    return escaped;
}

AnsiString SyslogMessage(const TSyslogLine& line, std::size_t maxBytes) {
    // A head that reaches the limit is cut to it, and the text is dropped.
    if (line.Head.size() >= maxBytes)
        return line.Head.substr(0, maxBytes);
    if (line.Text.empty())
        return line.Head;
    // The text gets what is left after the head and one space: with maxBytes 480 and a 100-byte
    // head, that is 379 bytes.
    return line.Head + ' ' + EscapeSyslogText(line.Text, maxBytes - line.Head.size() - 1);
}

AnsiString OctetCountedFrame(const AnsiString& message) {
    // This is octet counting: the message's byte count in decimal, a space, then the message, so a
    // 12-byte message gets the prefix "12 ".
    return IntToStr(std::int64_t(message.size())) + ' ' + message;
}

AnsiString StreamBytes(TStream* stream) {
    if (!stream)
        return AnsiString();
    AnsiString bytes(std::size_t(stream->Size()), '\0');
    // The stream is rewound so its whole content is read whatever its position, and the read
    // leaves it at the end.
    stream->SetPosition(0);
    if (!bytes.empty())
        stream->ReadBuffer(bytes.data(), int(bytes.size()));
    return bytes;
}

bool SplitLogStream(const AnsiString& bytes, AnsiString& title, AnsiString& stamp,
                    AnsiString& text) {
    // Expects the title, CRLF, the stamp, CRLF, then the text: "App", CRLF, "12:00", CRLF,
    // "hello", CRLF gives "App", "12:00" and "hello".
    const std::size_t first = bytes.find("\r\n");
    if (first == AnsiString::npos)
        return false;
    const std::size_t second = bytes.find("\r\n", first + 2);
    if (second == AnsiString::npos)
        return false;
    AnsiString rest = bytes.substr(second + 2);
    if (rest.empty())
        return false;
    // Only one trailing CRLF is removed, and CRLFs inside the text stay.
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0)
        rest.resize(rest.size() - 2);
    // The outputs are written only on success; on false they keep what they held.
    title = bytes.substr(0, first);
    stamp = bytes.substr(first + 2, second - first - 2);
    text = rest;
    return true;
}
