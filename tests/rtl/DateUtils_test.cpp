/*
 * Tests of date and time handling, in which a TDateTime is a count of days from 30 Dec 1899 and
 * its fraction is the time of day. The tests cover encoding and decoding across the whole
 * calendar, rounding to the millisecond, formatting letters, parsing, the replaceable clock,
 * following time zone changes and reading the clock from several threads. Separators, formats and
 * the clock are process-wide. FormatSettingsGuard takes a copy of the settings when it is built
 * and puts them back, along with the system clock, when it is destroyed. The expected strings
 * assume day-first dates with '/' and times with ':'.
 */
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Format settings are process-wide; each test that changes them puts them back.
class FormatSettingsGuard {
public:
    // SetClock(nullptr) returns to the system clock, so a clock set by one test does not carry
    // into the next.
    ~FormatSettingsGuard() {
        DateSeparator = FDate;
        TimeSeparator = FTime;
        ShortDateFormat = FShortDate;
        LongTimeFormat = FLongTime;
        SetClock(nullptr);
    }

private:
    // These initializers copy the settings as they stand when the guard is built.
    char FDate = DateSeparator, FTime = TimeSeparator;
    AnsiString FShortDate = ShortDateFormat, FLongTime = LongTimeFormat;
};

// Date plus time, for dates from 30 Dec 1899 on.
TDateTime At(Word y, Word mo, Word d, Word h = 0, Word mi = 0, Word s = 0, Word ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// DayOfWeek counts Sunday as 1 and Saturday as 7, so day 0, a Saturday, gives 7. The value -693593
// is 1 Jan 0001, and 2958465 is 31 Dec 9999, the last day accepted.
TEST(DateUtils, EncodeDateMatchesTheCalendarAndRejectsWhatIsNotInIt) {
    struct Case {
        Word y, m, d;
        double value;
        int dayOfWeek;
    } cases[] = {
        {1899, 12, 30, 0, 7},      {1900, 1, 1, 2, 2},        {2000, 1, 1, 36526, 7},
        {2000, 2, 29, 36585, 3},   {2007, 11, 19, 39405, 2},  {1, 1, 1, -693593, 2},
        {9999, 12, 31, 2958465, 6}, {1899, 12, 29, -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value);
        Word y, m, d;
        DecodeDate(c.value, y, m, d);
        EXPECT_EQ((std::array<Word, 3>{y, m, d}), (std::array<Word, 3>{c.y, c.m, c.d}));
        EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek);
    }
    // 1900 is not a leap year. Years 0 and 10000 lie outside the calendar, and April has only 30
    // days.
    struct Bad {
        Word y, m, d;
    } bad[] = {{2001, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1},
               {2000, 13, 1}, {2000, 0, 1},  {2000, 4, 31}, {2000, 1, 0}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // Set beforehand to show that a failed TryEncodeDate leaves its output unchanged.
        TDateTime v = -12345;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v));
        EXPECT_EQ(v, -12345);
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2004));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2100));
}

// Every 13th day across the whole calendar: decoding and encoding again gives the same day,
// and the day after decodes to the next date.
TEST(DateUtils, DecodeAndEncodeAgreeAcrossTheWholeCalendar) {
    // A step of 13 reaches every day of the week and lands on many month ends. No day follows the
    // last one, so that day is not checked for a successor.
    for (double v = -693593; v <= 2958465; v += 13) {
        Word y, m, d, y2, m2, d2;
        DecodeDate(v, y, m, d);
        ASSERT_EQ(EncodeDate(y, m, d), v) << y << "-" << m << "-" << d;
        DecodeDate(v + 1, y2, m2, d2);
        bool nextDay = (y2 == y && m2 == m && d2 == d + 1) || (y2 == y && m2 == m + 1 && d2 == 1) ||
                       (y2 == y + 1 && m2 == 1 && d2 == 1);
        ASSERT_TRUE(nextDay || v == 2958465) << y << "-" << m << "-" << d;
    }
}

// A day holds 86400000 ms. Adding 0.4 ms to the day's last millisecond still leaves 23:59:59.999,
// but adding 0.5 ms rounds up to midnight of the next day.
TEST(DateUtils, TimesEncodeDecodeAndRoundToTheMillisecond) {
    struct Case {
        TDateTime value;
        Word h, m, s, ms;
        Word day; // day of month of 1 Mar 2007 plus value
    } cases[] = {
        {EncodeTime(0, 0, 0, 0), 0, 0, 0, 0, 1},
        {EncodeTime(12, 0, 0, 0), 12, 0, 0, 0, 1},
        {EncodeTime(23, 59, 59, 999), 23, 59, 59, 999, 1},
        {0.5 + 0.4 / 86400000, 12, 0, 0, 0, 1},                 // 0.4 ms rounds down
        {(86399999 + 0.4) / 86400000, 23, 59, 59, 999, 1},      // not yet midnight
        {(86399999 + 0.5) / 86400000, 0, 0, 0, 0, 2},           // rounds into the next day
        {(86399999 + 0.9) / 86400000, 0, 0, 0, 0, 2},
    };
    TDateTime march1 = EncodeDate(2007, 3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << "." << c.ms);
        Word h, m, s, ms, y, mo, d;
        // Adding the values to 1 Mar 2007 makes the rounding past midnight visible as day 2.
        DecodeTime(march1 + c.value, h, m, s, ms);
        EXPECT_EQ((std::array<Word, 4>{h, m, s, ms}), (std::array<Word, 4>{c.h, c.m, c.s, c.ms}));
        DecodeDate(march1 + c.value, y, mo, d);
        EXPECT_EQ(d, c.day);
    }
    struct Bad {
        Word h, m, s, ms;
    } bad[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << "." << c.ms);
        TDateTime v;
        EXPECT_FALSE(TryEncodeTime(c.h, c.m, c.s, c.ms, v));
        EXPECT_THROW(EncodeTime(c.h, c.m, c.s, c.ms), EConvertError);
    }
    // Before 30 Dec 1899 the time of day still counts forwards from the day's start.
    Word h, m, s, ms, y, mo, d;
    // The integer part -1 gives 29 Dec 1899. The fraction .25 counts forwards from that day's
    // start, so the time is 06:00, not 18:00.
    DecodeTime(-1.25, h, m, s, ms);
    DecodeDate(-1.25, y, mo, d);
    EXPECT_EQ((std::array<Word, 5>{d, mo, y, h, m}), (std::array<Word, 5>{29, 12, 1899, 6, 0}));
}

TEST(DateUtils, ValuesOutsideTheCalendarDecodeAsZeroesAndFormatWithoutFailing) {
    // One day past each end of the calendar, huge values, NaN and infinity all lie outside the
    // calendar.
    for (double v : {-693594.0, 2958466.0, 1e300, -1e300, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(v);
        Word y, m, d;
        DecodeDate(v, y, m, d);
        EXPECT_EQ((std::array<Word, 3>{y, m, d}), (std::array<Word, 3>{0, 0, 0}));
        EXPECT_EQ(DayOfWeek(v), 0);
        // The day and month names come out empty, so only the literal space is left.
        EXPECT_EQ(FormatDateTime("ddd mmm", v), " ");
    }
}

TEST(DateUtils, FormatDateTimeLetters) {
    FormatSettingsGuard guard;
    // 9 Mar 2007 at 07:05:03.004 is used for every case below.
    TDateTime v = At(2007, 3, 9, 7, 5, 3, 4); // a Friday
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"d", "9"},           {"dd", "09"},          {"ddd", "Fri"},         {"dddd", "Friday"},
        {"ddddd", "09/03/2007"},                     {"dddddd", "Friday, 9 March 2007"},
        {"m", "3"},           {"mm", "03"},          {"mmm", "Mar"},         {"mmmm", "March"},
        {"yy", "07"},         {"yyyy", "2007"},      {"y", "07"},            {"yyy", "2007"},
        {"h", "7"},           {"hh", "07"},          {"n", "5"},             {"nn", "05"},
        {"s", "3"},           {"ss", "03"},          {"z", "4"},             {"zzz", "004"},
        {"hh:mm", "07:05"},   {"h m", "7 5"},        {"mm/dd hh", "03/09 07"},
        {"t", "07:05"},       {"tt", "07:05:03"},    {"c", "09/03/2007 07:05:03"},
        {"", "09/03/2007 07:05:03"},                 {"aaa aaaa", "Fri Friday"},
        {"hh:nn:ss ", "07:05:03 "},                  {"ddd, dd mmm", "Fri, 09 Mar"},
        {"yyyy\\mmm\\dd", "2007\\Mar\\09"},          {"HH:NN:SS.ZZZ", "07:05:03.004"},
        {"\"at\" hh", "at 07"},                      {"'hh' hh", "hh 07"},
        {"dd 'd\"m' mm", "09 d\"m 03"},              {"'open", "open"},
        {"[dd] x", "[09] x"},                        {"ee gg", "ee gg"},
    };
    // As the cases show, an m following h is read as minutes, and one or two y give a two-digit
    // year while three or four give four digits. Letters match in either case, and quoted text is
    // copied as it stands, even when the closing quote is missing. Letters with no meaning are
    // copied, and an empty format acts as "c".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDateTime(c.format, v), c.expected);
    }
    // The '/' and ':' of a format print as the current separators, but quoted text does not.
    DateSeparator = '.';
    TimeSeparator = '-';
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", v), "09.03.2007 07-05");
    EXPECT_EQ(FormatDateTime("'dd/mm' \"hh:nn\"", v), "dd/mm hh:nn"); // quoted stays as written
}

TEST(DateUtils, FormatDateTimeTwelveHourClock) {
    struct Case {
        Word hour;
        const char* format;
        const char* expected;
    } cases[] = {
        {0, "h am/pm", "12 am"},   {0, "hh AM/PM", "12 AM"},  {11, "h a/p", "11 a"},
        {12, "h am/pm", "12 pm"},  {13, "h:nn A/P", "1:00 P"}, {23, "hh ampm", "11 PM"},
        {13, "hh", "13"},          {13, "hh 'am/pm'", "13 am/pm"},
        {13, "h am/pm h", "1 pm 13"},
    };
    // Hour 0 shows as 12 am and hour 12 as 12 pm. Only an h written before an am/pm marker is
    // shown on the 12-hour clock, as "1 pm 13" shows. A quoted marker does not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << " " << c.format);
        EXPECT_EQ(FormatDateTime(c.format, At(2007, 3, 9, c.hour)), c.expected);
    }
}

// Rounding to the millisecond comes first, so a value a hair before midnight never prints as
// hour 24 or second 60.
TEST(DateUtils, FormatDateTimeNeverShowsHour24) {
    struct Case {
        double msOfDay;
        const char* expected;
    } cases[] = {
        {86399999.4, "09/03/2007 23:59:59.999"},
        {86399999.5, "10/03/2007 00:00:00.000"},
        {59999.7, "09/03/2007 00:01:00.000"},
        {3599999.5, "09/03/2007 01:00:00.000"},
    };
    // 59999.7 ms rounds to 60000, which is exactly 00:01:00.000. 3599999.5 ms rounds to 3600000,
    // which is 01:00:00.000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TDateTime v = EncodeDate(2007, 3, 9) + c.msOfDay / 86400000;
        EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", v), c.expected);
    }
}

// A format setting that names itself must not expand for ever.
TEST(DateUtils, SelfReferringFormatSettingsEnd) {
    FormatSettingsGuard guard;
    // "c" stands for the short date followed by the long time, so these settings refer back to "c"
    // and "tt" themselves.
    ShortDateFormat = "c|ddddd";
    LongTimeFormat = "tt";
    AnsiString text = FormatDateTime("c", At(2007, 3, 9, 7));
    EXPECT_LT(text.size(), 64u);
    // Only a bounded result made up of 'c', '|' and spaces is accepted.
    EXPECT_EQ(text.find_first_not_of("c| "), AnsiString::npos) << text;
}

// The time is left out when it is zero to the whole second. Milliseconds are dropped, so 400 ms
// past midnight prints as the date alone.
TEST(DateUtils, DateTimeToStrReadsBackToTheWholeSecond) {
    FormatSettingsGuard guard;
    struct Case {
        TDateTime value;
        const char* text;
    } cases[] = {
        {0, "30/12/1899"},
        {0.5, "30/12/1899 12:00:00"},
        {EncodeTime(0, 0, 1, 0), "30/12/1899 00:00:01"},
        {EncodeTime(6, 30, 15, 0), "30/12/1899 06:30:15"},
        {EncodeDate(2007, 11, 19), "19/11/2007"},
        {At(2007, 11, 19, 23, 59, 59), "19/11/2007 23:59:59"},
        {At(2007, 11, 19, 12, 34, 56, 789), "19/11/2007 12:34:56"},
        {At(2007, 11, 19, 0, 0, 0, 400), "19/11/2007"},
        {-1.25, "29/12/1899 06:00:00"},
        {EncodeDate(1, 1, 1) - EncodeTime(0, 0, 1, 0), "01/01/0001 00:00:01"},
        {At(9999, 12, 31, 23, 59, 59), "31/12/9999 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateTimeToStr(c.value), c.text);
        TDateTime back = StrToDateTime(c.text);
        // Parsing the printed text gives back the value to within a second, and printing that
        // again gives the same text.
        EXPECT_LT(std::fabs(back - c.value) * 86400, 1.0);
        EXPECT_EQ(DateTimeToStr(back), c.text);
    }
}

TEST(DateUtils, StrToDateTimeReadsDatesAndTimesAlone) {
    FormatSettingsGuard guard;
    // A fixed clock in 2025 supplies the year when the text has none.
    SetClock([] { return At(2025, 6, 15, 10); });
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"12:00:00", 0.5},
        {"  6:30 ", EncodeTime(6, 30, 0, 0)},
        {"00:00:00", 0},
        {"12:00:00.5", EncodeTime(12, 0, 0, 500)},
        {"1:15 PM", EncodeTime(13, 15, 0, 0)},
        {"12 am", 0},
        {"12:30 pm", EncodeTime(12, 30, 0, 0)},
        {"9/3/2007", EncodeDate(2007, 3, 9)},
        {"09/03/07", EncodeDate(2007, 3, 9)},
        {"09/03/80", EncodeDate(1980, 3, 9)},
        {"9/3", EncodeDate(2025, 3, 9)},
        {"9/3/2007 7:05", At(2007, 3, 9, 7, 5)},
        {"29/12/1899 18:00:00", -1.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set far off, so a parse that left v unwritten would fail the comparison.
        TDateTime v = -1e9;
        EXPECT_TRUE(TryStrToDateTime(c.text, v));
        EXPECT_NEAR(v, c.expected, 1e-9);
    }
    // StrToDate refuses a time alone, and StrToTime refuses a date alone.
    EXPECT_EQ(StrToDate("19/11/2007"), EncodeDate(2007, 11, 19));
    EXPECT_EQ(StrToTime("18:00"), 0.75);
    EXPECT_THROW(StrToDate("18:00"), EConvertError);
    EXPECT_THROW(StrToTime("19/11/2007"), EConvertError);
}

TEST(DateUtils, StrToDateTimeRejectsWhatIsNotADateOrTime) {
    // Among these are impossible days and hours, years too large for a Word, "13 PM" and "0 AM",
    // four fraction digits, trailing text and two times.
    const char* bad[] = {
        "",           "abc",         "31/02/2007",        "32/01/2007",     "1/13/2007",
        "12:60",      "24:00:00",    "12:00:60",          "1/2/3/4",        "19/11/2007 25:00",
        "19/11/2007x", "1/1/65537",  "1/1/99999999999",   "13 PM",          "0 AM",
        "12:00:00.1234", "12:",      "/1/2007",           "19/11/2007 12:00 13:00",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A failed parse must leave v as it was.
        TDateTime v = 42;
        EXPECT_FALSE(TryStrToDateTime(text, v));
        EXPECT_EQ(v, 42);
        EXPECT_THROW(StrToDateTime(text), EConvertError);
    }
    try {
        StrToDateTime("soon");
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the text that was refused.
        EXPECT_EQ(e.Message(), "'soon' is not a valid date and time");
    }
}

TEST(DateUtils, StrToDateTimeFollowsTheShortDateOrderAndSeparators) {
    FormatSettingsGuard guard;
    struct Case {
        const char* shortDate;
        char separator;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd", '-', "2007-03-09"},
        {"m/d/yyyy", '/', "3/9/2007"},
        {"dd.mm.yyyy", '.', "09.03.2007 07:05:03"},
        {"'year' dd/mm/yyyy", '/', "9/3/2007"},
    };
    // Fields are read in the order the short date format gives them. Quoted text in that format is
    // skipped when working out the order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortDate);
        ShortDateFormat = c.shortDate;
        DateSeparator = c.separator;
        Word y, m, d;
        DecodeDate(StrToDateTime(c.text), y, m, d);
        EXPECT_EQ((std::array<Word, 3>{y, m, d}), (std::array<Word, 3>{2007, 3, 9}));
    }
    ShortDateFormat = "yyyy-mm-dd";
    DateSeparator = '-';
    TDateTime v = At(2007, 3, 9, 7, 5, 3);
    // With a year-first format, printing and parsing again still gives back the exact value.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v);
}

TEST(DateUtils, ClockCanBeSetAndRestored) {
    FormatSettingsGuard guard;
    TDateTime fixed = At(2007, 11, 19, 23, 59, 58);
    SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2007, 11, 19));
    EXPECT_NEAR(Time(), EncodeTime(23, 59, 58, 0), 1e-9);
    // Passing nullptr returns Now() to the system clock.
    SetClock(nullptr);
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    TDateTime system = At(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                          static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                          static_cast<Word>(local.tm_min), static_cast<Word>(std::min(local.tm_sec, 59)));
    // Five seconds allow for the time that passes between the two readings.
    EXPECT_LT(std::fabs(Now() - system) * 86400, 5.0); // the system clock, in local time
}

// The system clock reads local time in the zone set now, even when the zone is set again
// within one second of the last reading.
TEST(DateUtils, TheSystemClockFollowsTheTimeZoneSetWhileTheProgramRuns) {
    const char* old = std::getenv("TZ");
    // The caller's TZ is kept so it can be set again, or removed if there was none.
    const std::string saved = old ? old : "";
    auto setZone = [](const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    };
    SetClock(nullptr);
    setZone("UTC0");
    const TDateTime utc = Now();
    // In POSIX TZ notation "PLUS-5" lies five hours east of UTC, so local time runs five hours
    // ahead.
    setZone("PLUS-5");
    const TDateTime plus5 = Now();
    setZone("UTC0");
    const TDateTime again = Now();
    if (old)
        setZone(saved.c_str());
    else
        ::unsetenv("TZ"), ::tzset();
    // Multiplying by 24 turns days into hours, and 0.01 h is 36 seconds.
    EXPECT_NEAR((plus5 - utc) * 24, 5.0, 0.01);
    EXPECT_NEAR((again - utc) * 24, 0.0, 0.01);
}

// A zone set again with the same names and standard offset but other summer-time rules is
// read at once: the first pair is in summer time all year long, the second almost never.
TEST(DateUtils, TheSystemClockFollowsAZoneWhoseRulesAloneChange) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    auto setZone = [](const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    };
    // The local time the C library gives for now, beside the clock's reading.
    auto hoursApart = [] {
        const TDateTime now = Now();
        const time_t t = time(nullptr);
        tm local{};
        localtime_r(&t, &local);
        const TDateTime system =
            At(Word(local.tm_year + 1900), Word(local.tm_mon + 1), Word(local.tm_mday),
               Word(local.tm_hour), Word(local.tm_min), Word(std::min(local.tm_sec, 59)));
        return (now - system) * 24;
    };
    SetClock(nullptr);
    const char* zones[] = {"XST0XDT,J1/0,J365/23", "XST0XDT,J150/0,J151/0",
                           "XST0XDT,J1/0,J365/23"};
    // Switching back and forth five times checks that each change of rules is taken up at once.
    for (int round = 0; round < 5; ++round)
        for (const char* zone : zones) {
            SCOPED_TRACE(zone);
            setZone(zone);
            EXPECT_NEAR(hoursApart(), 0.0, 0.01);
        }
    if (old)
        setZone(saved.c_str());
    else
        ::unsetenv("TZ"), ::tzset();
}

// Threads read the clock while the main thread replaces it; every reading comes from one of
// the clocks (run under ThreadSanitizer).
TEST(DateUtils, ClockIsReadSafelyWhileReplaced) {
    FormatSettingsGuard guard;
    SetClock([] { return 1.0; });
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 20000 && !stop; ++n) {
                TDateTime v = Now();
                // Any reading other than 1.0 or 2.0 counts as coming from neither clock.
                if (v != 1.0 && v != 2.0) ++strange;
            }
        });
    // The replacement clocks alternate between 1.0 and 2.0, so each one differs from the clock it
    // replaces.
    for (int n = 0; n < 2000; ++n) SetClock([v = 1.0 + n % 2] { return v; });
    // Lets the readers stop early once the replacements are done.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(strange, 0);
}

} // namespace
