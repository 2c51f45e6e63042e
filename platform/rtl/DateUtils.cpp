// Date and time values: the calendar (encoding, decoding, day of week), the replaceable clock,
// and FormatDateTime with the framework's format letters. A value is split into whole days and
// milliseconds by rounding to the millisecond first, so 23:59:59.9995 is the next midnight.
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/SysUtils.h"

#include <time.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

AnsiString ShortMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
AnsiString LongMonthNames[13] = {"",        "January",  "February", "March",  "April",
                                 "May",     "June",     "July",     "August", "September",
                                 "October", "November", "December"};
AnsiString ShortDayNames[8] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
AnsiString LongDayNames[8] = {"",         "Sunday",   "Monday", "Tuesday",
                              "Wednesday", "Thursday", "Friday", "Saturday"};

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day numbers count from 1 = 1 Jan 0001; value 0 (30 Dec 1899) is day kDateDelta.
constexpr std::int64_t kDateDelta = 693594;
constexpr std::int64_t kLastDay = 3652059; // 31 Dec 9999

struct TimeStamp {
    std::int64_t Day = 0; // 0 when the value lies outside years 1 to 9999
    int Ms = 0;
};

// The whole-day part is the truncation; the time of day is the fraction's size, also for
// values before 30 Dec 1899.
TimeStamp Split(TDateTime value) {
    if (!std::isfinite(value) || std::fabs(value) > double(kLastDay)) return {};
    std::int64_t total = std::llround(std::fabs(value) * double(kMsPerDay));
    std::int64_t days = total / kMsPerDay;
    TimeStamp ts{kDateDelta + (value < 0 ? -days : days), static_cast<int>(total % kMsPerDay)};
    if (ts.Day < 1 || ts.Day > kLastDay) ts.Day = 0;
    return ts;
}

// Days since 1 Jan 1970 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, Word& year, Word& month, Word& day) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<Word>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<Word>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<Word>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// 1 Jan 1970 is day 719163 when 1 Jan 0001 is day 1.
constexpr std::int64_t kUnixDay = 719163;

Word DaysInMonth(Word year, Word month) {
    static const Word days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The local calendar time of a second. A thread asking again within the same second (a
// busy logger) reuses its last answer, as long as the time zone has not been set again since:
// localtime_r takes the C library's time-zone lock. A zone is set through TZ, and one set again
// may keep its names and standard offset while its summer-time rules change, so the zone's
// whole text is part of the key, beside what tzset derived from it.
const tm& LocalTime(time_t second) {
    struct Key {
        time_t Second = -1;
        const char* Names[2] = {};
        long Offset = 0;
        bool operator==(const Key&) const = default;
    };
    thread_local Key cachedKey;
    thread_local tm cached{};
    thread_local std::string cachedZone;
    thread_local bool cachedZoneSet = false;
    const char* zone = std::getenv("TZ");
    const bool sameZone = zone ? cachedZoneSet && cachedZone == zone : !cachedZoneSet;
    const Key key{second, {tzname[0], tzname[1]}, timezone};
    if (!(key == cachedKey) || !sameZone) {
        localtime_r(&second, &cached);
        // localtime_r may set the zone up on its first use.
        cachedKey = Key{second, {tzname[0], tzname[1]}, timezone};
        cachedZoneSet = zone != nullptr;
        cachedZone = zone ? zone : "";
    }
    return cached;
}

TDateTime SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const tm& local = LocalTime(ts.tv_sec);
    return EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                      static_cast<Word>(local.tm_mday)) +
           EncodeTime(static_cast<Word>(local.tm_hour), static_cast<Word>(local.tm_min),
                      static_cast<Word>(std::min(local.tm_sec, 59)),
                      static_cast<Word>(ts.tv_nsec / 1000000));
}

std::mutex gClockLock;
std::shared_ptr<const std::function<TDateTime()>> gClock;
// Whether a clock is set: the system clock is read without taking the lock.
std::atomic<bool> gClockSet{false};

} // namespace

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    value = double(DaysFromCivil(year, month, day) + kUnixDay - kDateDelta);
    return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value) {
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
    value = double(((hour * 60 + min) * 60 + sec) * 1000 + msec) / double(kMsPerDay);
    return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
    TDateTime value;
    if (!TryEncodeTime(hour, min, sec, msec, value))
        throw EConvertError("Invalid argument to time encode");
    return value;
}

void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
    TimeStamp ts = Split(value);
    year = month = day = 0;
    if (ts.Day != 0) CivilFromDays(ts.Day - kUnixDay, year, month, day);
}

void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec) {
    int ms = Split(value).Ms;
    hour = static_cast<Word>(ms / 3600000);
    min = static_cast<Word>(ms / 60000 % 60);
    sec = static_cast<Word>(ms / 1000 % 60);
    msec = static_cast<Word>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
    TimeStamp ts = Split(value);
    return ts.Day == 0 ? 0 : static_cast<int>(ts.Day % 7 + 1);
}

void SetClock(std::function<TDateTime()> clock) {
    auto shared =
        clock ? std::make_shared<const std::function<TDateTime()>>(std::move(clock)) : nullptr;
    std::lock_guard g(gClockLock);
    gClockSet = shared != nullptr;
    gClock = std::move(shared);
}

TDateTime Now() {
    if (!gClockSet.load(std::memory_order_acquire)) return SystemNow();
    std::shared_ptr<const std::function<TDateTime()>> clock;
    {
        std::lock_guard g(gClockLock);
        clock = gClock;
    }
    return clock ? (*clock)() : SystemNow();
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
    TDateTime now = Now();
    return std::fabs(now - std::trunc(now));
}
