// RFC 5424 messages as the forwarder writes them: the time with its zone in every kind of zone,
// header fields that cannot break the header, text whose control characters never travel raw
// and whose cut never splits an escape, octet counting, and the log's notification stream.
#include "syslog/Syslogmsg.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

// Sets the process's time zone for the test and puts the old one back.
class TZone {
public:
    // Saves any TZ already set, then tzset makes the C library's local-time functions use the new
    // zone.
    explicit TZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            FOld = old, FHadOld = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores or removes TZ and calls tzset again, so later tests see the process's own zone.
    ~TZone() {
        if (FHadOld)
            ::setenv("TZ", FOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

// A local time built from its date and time parts.
TDateTime At(Word y, Word mo, Word d, Word h, Word mi, Word s, Word ms) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

} // namespace

// Zones are POSIX TZ strings. The CET zone gives +01:00 in January and +02:00 in July, so the
// offset is the one in force at that moment. POSIX counts offsets westward, so "<-0330>3:30"
// prints as -03:30. Milliseconds are padded to three digits: 5 gives .005 and 90 gives .090.
TEST(SyslogTime, TimesCarryTheOffsetTheirZoneHasThen) {
    struct Case {
        const char* zone;
        TDateTime at;
        const char* expected;
    } cases[] = {
        {"UTC0", At(2024, 5, 1, 12, 34, 56, 123), "2024-05-01T12:34:56.123+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", At(2024, 1, 15, 8, 0, 0, 5),
         "2024-01-15T08:00:00.005+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", At(2024, 7, 15, 23, 59, 59, 999),
         "2024-07-15T23:59:59.999+02:00"},
        {"<-0330>3:30", At(2023, 12, 31, 0, 0, 0, 0), "2023-12-31T00:00:00.000-03:30"},
        {"<+0545>-5:45", At(2000, 2, 29, 6, 7, 8, 90), "2000-02-29T06:07:08.090+05:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TZone zone(c.zone);
        EXPECT_EQ(Rfc3339Time(c.at), c.expected);
    }
}

// Blanks, controls and bytes above ASCII each become one "_", so "\r\n" gives "__". A field is cut
// to max, an empty one becomes "-", and printable marks such as ] " = stay.
TEST(SyslogHeader, FieldsArePrintableWithoutBlanksCutAndNeverEmpty) {
    struct Case {
        AnsiString value;
        std::size_t max;
        AnsiString expected;
    } cases[] = {
        {"Monitor", 32, "Monitor"},
        {"", 32, "-"},
        {"Event Log", 32, "Event_Log"},
        {"a\tb\r\nc", 32, "a_b__c"},
        {AnsiString("x\0y", 3), 32, "x_y"},
        {"caf\xE9", 32, "caf_"},
        {std::string(40, 'm'), 32, std::string(32, 'm')},
        {"]\"=", 32, "]\"="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HeaderField(c.value, c.max), c.expected);
    }
}

// PRI is facility times 8 plus severity: local0 informational gives 16 * 8 + 6 = 134. After it
// come version 1, the time, host, app, process id, MSGID and the structured data carrying the
// sequence number.
TEST(SyslogHeader, LineHeadHasPriorityVersionTimeNamesAndSequence) {
    TZone zone("UTC0");
    struct Case {
        int facility, severity;
        const char* pri;
    } cases[] = {{sfLocal0, svInformational, "<134>"},
                 {sfKern, svEmergency, "<0>"},
                 {sfLocal7, svDebug, "<191>"},
                 {sfUser, svWarning, "<12>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pri);
        TSyslogOrigin origin{c.facility, "station-7", "monitor", "4242"};
        const TSyslogLine line =
            MakeSyslogLine(origin, c.severity, At(2024, 5, 1, 1, 2, 3, 4), "Event Log", "text", 17);
        EXPECT_EQ(line.Head, AnsiString(c.pri) +
                                 "1 2024-05-01T01:02:03.004+00:00 station-7 monitor 4242 "
                                 "Event_Log [meta sequenceId=\"17\"]");
        EXPECT_EQ(line.Text, "text");
        EXPECT_EQ(line.Sequence, 17u);
    }
}

// A control byte becomes "#" and three octal digits; "#" itself and bytes above 0x7F stay. A cut
// never splits an escape: "abc#012" is 7 bytes, so with 6 the escape is left out. With "\r\r" in
// 5, one escape of 4 fits and the second does not.
TEST(SyslogText, ControlCharactersAreEscapedAndCutsKeepEscapesWhole) {
    struct Case {
        AnsiString text;
        std::size_t max;
        AnsiString expected;
    } cases[] = {
        {"plain text", 100, "plain text"},
        {"two\r\nlines", 100, "two#015#012lines"},
        {AnsiString("nul\0here", 8), 100, "nul#000here"},
        {"tab\tbell\a del\x7F", 100, "tab#011bell#007 del#177"},
        {"caf\xE9 # 100%", 100, "caf\xE9 # 100%"},
        {"abc\ndef", 6, "abc"},
        {"abc\ndef", 7, "abc#012"},
        {"abcdef", 3, "abc"},
        {"\r\r", 5, "#015"},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeSyslogText(c.text, c.max), c.expected);
    }
}

// RFC 5424: a text that starts with a BOM claims to be UTF-8 (MSG-UTF8). A cut never ends
// inside a character of a UTF-8 text, and the BOM goes only before valid UTF-8; other texts
// go as the bytes they are (MSG-ANY), cut where the size ends.
TEST(SyslogText, Utf8TextsAreCutBetweenCharactersAndOnlyValidOnesKeepTheirBom) {
    // Example of an escape taking a character's room: "\t\xC3\xA9" in 5 keeps "#011" (4 bytes),
    // and the two-byte character no longer fits.
    const AnsiString bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        AnsiString text;
        std::size_t max;
        AnsiString expected;
    } cases[] = {
        {"a cut inside a euro sign", "ab\xE2\x82\xAC", 4, "ab"},
        {"a cut after it", "ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
        {"a cut inside a four-byte character", "x\xF0\x9F\x98\x80y", 4, "x"},
        {"a cut inside a two-byte character", "caf\xC3\xA9", 4, "caf"},
        {"a BOM before valid UTF-8 stays", bom + "h\xC3\xA9", 100, bom + "h\xC3\xA9"},
        {"a BOM is never cut in two", bom + "abc", 2, ""},
        {"a BOM before invalid UTF-8 goes", bom + "caf\xE9", 100, "caf\xE9"},
        {"a BOM before an overlong form goes", bom + "\xC0\xAF", 100, "\xC0\xAF"},
        {"a BOM before a surrogate goes", bom + "\xED\xA0\x80", 100, "\xED\xA0\x80"},
        {"a BOM before a cut character goes", bom + "ab\xE2\x82", 100, "ab\xE2\x82"},
        {"bytes that are no UTF-8 are cut anywhere", "caf\xE9\xE9", 4, "caf\xE9"},
        {"controls are escaped in UTF-8 too", "\xC3\xA9\n", 100, "\xC3\xA9#012"},
        {"a two-byte character whose room an escape took", "\t\xC3\xA9", 5, "#011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeSyslogText(c.text, c.max), c.expected);
    }
}

// The head here is 18 bytes. With 22 there is room for one blank and 3 text bytes, "hel". With 23
// the text has 4 bytes, and "a#012" needs 5, so only "a" goes. An empty text gets no blank, and a
// limit below the head's length cuts the head itself.
TEST(SyslogText, MessageIsHeadBlankTextWithinItsSize) {
    TSyslogLine line;
    line.Head = "<134>1 - - - - - -";
    struct Case {
        AnsiString text;
        std::size_t max;
        AnsiString expected;
    } cases[] = {
        {"hello", 100, "<134>1 - - - - - - hello"},
        {"", 100, "<134>1 - - - - - -"},
        {"hello", 22, "<134>1 - - - - - - hel"},
        {"a\nb", 23, "<134>1 - - - - - - a"},
        {"hello", 10, "<134>1 - -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.max));
        line.Text = c.text;
        const AnsiString message = SyslogMessage(line, c.max);
        EXPECT_EQ(message, c.expected);
        EXPECT_LE(message.size(), c.max);
    }
}

// A frame is the message's length in decimal, one blank, then the message.
TEST(SyslogText, FramesCountTheirOctets) {
    EXPECT_EQ(OctetCountedFrame("<134>1 x"), "8 <134>1 x");
    EXPECT_EQ(OctetCountedFrame(std::string(1000, 'a')), "1000 " + std::string(1000, 'a'));
}

// After 2147483647 the numbers start again at 1, never at 0.
TEST(SyslogSequence, RunsToTheLargestThenStartsAtOne) {
    EXPECT_EQ(NextSyslogSequence(0), 1u);
    EXPECT_EQ(NextSyslogSequence(1), 2u);
    EXPECT_EQ(NextSyslogSequence(2147483646u), 2147483647u);
    EXPECT_EQ(NextSyslogSequence(2147483647u), 1u);
}

// The first line is the title and the second the stamp, kept with its trailing blank. The rest is
// the text, with only its final line end dropped. A stream with no text line after the stamp is
// refused.
TEST(SyslogLogStream, TitleStampAndTextComeApartWithTheTextWhole) {
    struct Case {
        AnsiString bytes;
        bool ok;
        const char *title, *stamp, *text;
    } cases[] = {
        {"Monitor\r\n12:00:01 \r\nhello\r\n", true, "Monitor", "12:00:01 ", "hello"},
        {"Monitor\r\n12:00:01 \r\n\r\n", true, "Monitor", "12:00:01 ", ""},
        {"T\r\nS\r\nfirst\r\nsecond\r\n", true, "T", "S", "first\r\nsecond"},
        {"T\r\nS\r\nno line end", true, "T", "S", "no line end"},
        {"T\r\nS\r\n", false, "", "", ""},
        {"just text", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        AnsiString title, stamp, text;
        ASSERT_EQ(SplitLogStream(c.bytes, title, stamp, text), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(stamp, c.stamp);
        EXPECT_EQ(text, c.text);
    }
    TMemoryStream stream;
    stream.WriteBuffer("A\r\nB\r\nC\r\n", 9);
    // StreamBytes reads from the start, though writing left the position at the end.
    EXPECT_EQ(StreamBytes(&stream), "A\r\nB\r\nC\r\n") << "read from the start";
}
