// Date and time: TDateTime values (days since 30 Dec 1899, local time), encoding and decoding,
// the clock, and FormatDateTime / StrToDateTime with the framework's format letters.
#pragma once

#include "platform/rtl/System.h"

#include <functional>

// Current local date and time, read through the process clock (see SetClock).
TDateTime Now();
// Now() without its time of day.
TDateTime Date();
TDateTime Time();

// Tests replace the clock to move time (midnight, day changes) without waiting; an empty
// function restores the system clock. Any thread may read the clock.
void SetClock(std::function<TDateTime()> clock);

// EncodeDate/EncodeTime raise EConvertError for values outside the calendar or the day.
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value);
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(Word year);

// English names by default; index 1..12 and 1..7 (Sunday first), slot 0 unused.
extern AnsiString ShortMonthNames[13];
extern AnsiString LongMonthNames[13];
extern AnsiString ShortDayNames[8];
extern AnsiString LongDayNames[8];

// Letters: c d dd ddd dddd ddddd dddddd m mm mmm mmmm (m after h/hh means minutes) yy yyyy
// h hh n nn s ss z zzz t tt am/pm a/p ampm, '/' DateSeparator, ':' TimeSeparator, text in
// double or single quotes copied without the quotes; any other character is copied.
AnsiString FormatDateTime(const AnsiString& format, TDateTime value);
// ShortDateFormat + " " + LongTimeFormat; the time is left out when it is exactly 00:00:00.
AnsiString DateTimeToStr(TDateTime value);
AnsiString DateToStr(TDateTime value);
AnsiString TimeToStr(TDateTime value);
// Reads what DateTimeToStr writes (date alone, time alone, or both); EConvertError otherwise.
TDateTime StrToDateTime(const AnsiString& s);
bool TryStrToDateTime(const AnsiString& s, TDateTime& value);
TDateTime StrToDate(const AnsiString& s);
TDateTime StrToTime(const AnsiString& s);
