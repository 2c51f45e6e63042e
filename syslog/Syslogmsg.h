// One syslog message as RFC 5424 writes it: the header (priority, version, an RFC 3339 time
// with its zone, host, application, process, message id, a sequence number as structured data)
// and the text, whose control characters never travel raw. Also the octet-counted frame of
// RFC 6587 and the three lines of a log component's notification stream. Plain functions;
// any thread may call them.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>

class TStream;

// A failure of the forwarder's own making (not of a collector or the network, which it
// reports through its link state).
class ESyslogError : public Exception {
    using Exception::Exception;
};

// clang-format off
enum TSyslogFacility : int {
    sfKern, sfUser, sfMail, sfDaemon, sfAuth, sfSyslog, sfLpr, sfNews, sfUucp, sfCron,
    sfAuthPriv, sfFtp, sfNtp, sfAudit, sfAlert, sfClock,
    sfLocal0, sfLocal1, sfLocal2, sfLocal3, sfLocal4, sfLocal5, sfLocal6, sfLocal7
};
enum TSyslogSeverity : int {
    svEmergency, svAlert, svCritical, svError, svWarning, svNotice, svInformational, svDebug
};
// clang-format on

// UDP as RFC 5426 sends it, one message a datagram; TCP with the octet counting of RFC 6587.
enum TSyslogTransport : int { stUdp, stTcp };

// What the messages of one sender share.
struct TSyslogOrigin {
    int Facility = sfLocal0;
    AnsiString Hostname;
    AnsiString AppName;
    AnsiString ProcId;
};

// A message before it is sent: everything up to the text, and the text as it was given.
// The text is escaped when the message is put together, so that a cut never splits an escape.
struct TSyslogLine {
    unsigned Sequence = 0;
    AnsiString Head;
    AnsiString Text;
    // Counted among the forwarded lines already (or never to be, as a drop report), so that
    // writing it again after a broken connection counts nothing.
    bool Counted = false;
};

// Sequence numbers run from 1 to 2147483647, then start again at 1.
unsigned NextSyslogSequence(unsigned sequence);

// A local time with its offset from UTC, as the system's time zone has it then:
// "2024-05-01T12:34:56.123+02:00".
AnsiString Rfc3339Time(TDateTime local);
// A header field: printable ASCII without blanks, at most maxLength characters; anything else
// becomes '_', and an empty value is the nil value "-".
AnsiString HeaderField(const AnsiString& value, std::size_t maxLength);

TSyslogLine MakeSyslogLine(const TSyslogOrigin& origin, int severity, TDateTime when,
                           const AnsiString& msgId, const AnsiString& text, unsigned sequence);

// The text with every control character (below 32, and 127) written as '#' and three octal
// digits, as collectors escape them; cut before the escape or character that would pass
// maxBytes. A text in UTF-8 is cut between its characters, never inside one. A leading BOM
// says the text is UTF-8 (RFC 5424 MSG-UTF8): it is kept only when the rest is valid UTF-8,
// and otherwise dropped, so that the text goes as the bytes they are (MSG-ANY).
AnsiString EscapeSyslogText(const AnsiString& text, std::size_t maxBytes);
// The length of the well-formed UTF-8 character (RFC 3629) that starts at text[at], or 0.
std::size_t Utf8CharLength(const AnsiString& text, std::size_t at);
// Whether text[from...] is well-formed UTF-8 through to its end.
bool IsUtf8(const AnsiString& text, std::size_t from = 0);
// The whole message, at most maxBytes long: head, and the escaped text after one blank.
AnsiString SyslogMessage(const TSyslogLine& line, std::size_t maxBytes);
// "LEN SP MESSAGE", LEN the message's length in decimal.
AnsiString OctetCountedFrame(const AnsiString& message);

// The title, stamp and text of a log notification stream's bytes (each line ended by CR LF).
// The text is all that follows the stamp's line, less one final line end, so a text holding
// line breaks stays whole. False when the bytes hold fewer than three lines.
bool SplitLogStream(const AnsiString& bytes, AnsiString& title, AnsiString& stamp,
                    AnsiString& text);
// All of a stream's bytes, read from its start.
AnsiString StreamBytes(TStream* stream);
