// Date-time texts (declared in DateUtils.h): FormatDateTime with the framework's format letters,
// and StrToDateTime reading back what DateTimeToStr writes under the current format settings.
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/SysUtils.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Goes through unsigned char, since std::toupper is undefined for negative char values other than
// EOF.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Compares only as many bytes as the word has, ignoring case; each caller first checks that this
// many bytes remain before the format's end.
bool StartsWithText(const char* p, const char* word) {
    return strncasecmp(p, word, std::strlen(word)) == 0;
}

// Any index outside 1..count-1 gives slot 0. A value outside years 1 to 9999 decodes to month 0
// and day of week 0, so it prints the unused slot.
const AnsiString& Name(const AnsiString* names, int count, int index) {
    return index >= 1 && index < count ? names[index] : names[0];
}

// One FormatDateTime call. The value is decoded once; "c", "t", "ddddd" and "dddddd" expand
// into the format settings, nested at most two deep so that a setting naming itself ends.
class TDateTimeFormatter {
public:
    // Decoding a value outside years 1 to 9999 leaves year, month and day at zero.
    explicit TDateTimeFormatter(TDateTime value) : FValue(value) {
        DecodeDate(value, FYear, FMonth, FDay);
        DecodeTime(value, FHour, FMin, FSec, FMsec);
    }

    // An empty format prints as "c". FOut is never cleared, so each formatter serves one call.
    AnsiString Run(const AnsiString& format) {
        Append(format.empty() ? AnsiString("c") : format);
        return FOut;
    }

private:
    void Append(const AnsiString& format);
    void Letter(const char* at, const char* end, char starter, char token, int count);
    void AmPm(const char*& p, const char* end);
    // In printf terms the precision pads with zeros but never cuts: 7 with two digits is "07",
    // while 2024 with two digits stays "2024".
    void Number(int value, int digits) { FOut += Format("%.*d", digits, value); }
    // Whether an h at p shows the 12-hour clock: an am/pm marker follows before the next h.
    static bool TwelveHourAhead(const char* p, const char* end);
    // Traced from Run, the first Expand runs at level 1 and a nested one at level 2, and a third
    // returns at once. So a ShortDateFormat of "ddddd" prints nothing.
    void Expand(const AnsiString& format) {
        if (FLevel >= 2) return;
        ++FLevel;
        Append(format);
        --FLevel;
    }

    TDateTime FValue;
    Word FYear, FMonth, FDay, FHour, FMin, FSec, FMsec;
    AnsiString FOut;
    // Depth of the expansions in progress; Run's own Append runs at level 0.
    int FLevel = 0;
};

void TDateTimeFormatter::Append(const AnsiString& format) {
    const char* p = format.data();
    const char* end = p + format.size();
    // The last letter seen is reset for each Append, so an expanded setting never reads its first
    // m as minutes from an h outside it.
    char last = 0;
    while (p < end) {
        char starter = *p++;
        char token = Upper(starter);
        if (token >= 'A' && token <= 'Z') {
            // m straight after an hour letter (other letters count, blanks do not) is minutes.
            if (token == 'M' && last == 'H') token = 'N';
            // Only letters update last, so in "hh:mm" the colon leaves H in place and mm is
            // minutes, while in "hh dd mm" the mm is the month.
            last = token;
        }
        if (token == '"' || token == '\'') {
            // A quoted part ends at the same quote character that opened it; one left open runs to
            // the end of the format.
            const char* close = static_cast<const char*>(std::memchr(p, starter, end - p));
            if (!close) close = end;
            FOut.append(p, close);
            p = close < end ? close + 1 : end;
            continue;
        }
        if (token == 'A') {
            AmPm(p, end);
            continue;
        }
        int count = 1;
        // The run's start is kept so that Letter can look past the whole run for an am/pm marker.
        const char* letters = p - 1;
        // A run counts only the exact same character, case included, so "mM" is two one-letter
        // runs.
        if (std::strchr("YMDHNSZTC", token))
            while (p < end && *p == starter) ++p, ++count;
        Letter(letters, end, starter, token, count);
    }
}

void TDateTimeFormatter::Letter(const char* at, const char* end, char starter, char token,
                                int count) {
    switch (token) {
    // One or two y print the year modulo 100 in two digits (2005 gives "05"); three or more print
    // the year padded to four.
    case 'Y': Number(count <= 2 ? FYear % 100 : FYear, count <= 2 ? 2 : 4); break;
    case 'M':
        // m is unpadded and mm pads to two; mmm is the short name, and four or more give the long
        // name.
        if (count <= 2) Number(FMonth, count);
        else FOut += Name(count == 3 ? ShortMonthNames : LongMonthNames, 13, FMonth);
        break;
    case 'D':
        // Five d expand ShortDateFormat; six or more expand LongDateFormat.
        if (count <= 2) Number(FDay, count);
        else if (count == 3) FOut += Name(ShortDayNames, 8, DayOfWeek(FValue));
        else if (count == 4) FOut += Name(LongDayNames, 8, DayOfWeek(FValue));
        else Expand(count == 5 ? ShortDateFormat : LongDateFormat);
        break;
    case 'H': {
        int hour = FHour;
        // The clock is judged per run from what follows it: 0 becomes 12, 13 becomes 1, 12 stays
        // 12.
        if (TwelveHourAhead(at + count, end)) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
        // Three or more h still pad to only two digits.
        Number(hour, std::min(count, 2));
        break;
    }
    case 'N': Number(FMin, std::min(count, 2)); break;
    case 'S': Number(FSec, std::min(count, 2)); break;
    // z is unpadded, zz pads to two, and zzz or more pad to three.
    case 'Z': Number(FMsec, std::min(count, 3)); break;
    case 'T': Expand(count == 1 ? ShortTimeFormat : LongTimeFormat); break;
    case 'C':
        Expand(ShortDateFormat);
        // Milliseconds are ignored here, so 00:00:00.500 prints the date alone.
        if (FHour != 0 || FMin != 0 || FSec != 0) {
            FOut += ' ';
            Expand(LongTimeFormat);
        }
        break;
    case '/':
        // A zero separator prints nothing.
        if (DateSeparator) FOut += DateSeparator;
        break;
    case ':':
        if (TimeSeparator) FOut += TimeSeparator;
        break;
    // Any other character, including a letter with no meaning, is copied in its own case.
    default: FOut += starter;
    }
}

// "am/pm" and "a/p" print their own letters in the format's case; "ampm" prints the settings'
// texts; "aaa" and "aaaa" are the day names. A lone a is copied.
void TDateTimeFormatter::AmPm(const char*& p, const char* end) {
    // p already stands past the a, so a lone a needs no step back.
    const char* at = p - 1;
    size_t left = static_cast<size_t>(end - at);
    bool pm = FHour >= 12;
    if (left >= 5 && StartsWithText(at, "am/pm")) {
        // Copies two letters of the format itself, from offset 3 in the afternoon: "AM/pm" at 15
        // hours prints "pm".
        FOut.append(at + (pm ? 3 : 0), 2);
        p = at + 5;
    } else if (left >= 3 && StartsWithText(at, "a/p")) {
        FOut += at[pm ? 2 : 0];
        p = at + 3;
    } else if (left >= 4 && StartsWithText(at, "ampm")) {
        FOut += pm ? TimePMString : TimeAMString;
        p = at + 4;
    } else if (left >= 4 && StartsWithText(at, "aaaa")) {
        FOut += Name(LongDayNames, 8, DayOfWeek(FValue));
        p = at + 4;
    } else if (left >= 3 && StartsWithText(at, "aaa")) {
        FOut += Name(ShortDayNames, 8, DayOfWeek(FValue));
        p = at + 3;
    } else {
        FOut += *at;
    }
}

bool TDateTimeFormatter::TwelveHourAhead(const char* p, const char* end) {
    char quote = 0;
    // Quoted text is skipped in the same way Append skips it.
    for (; p < end; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == 'h' || *p == 'H') {
            // A later hour decides its own clock, so the scan stops there.
            return false;
        } else if (*p == 'a' || *p == 'A') {
            // The first a outside quotes decides. A day-name "aaa" or a lone a means the 24-hour
            // clock.
            size_t left = static_cast<size_t>(end - p);
            return (left >= 5 && StartsWithText(p, "am/pm")) ||
                   (left >= 3 && StartsWithText(p, "a/p")) ||
                   (left >= 4 && StartsWithText(p, "ampm"));
        }
    }
    return false;
}


// Reads a date in the order of ShortDateFormat and a time as h[:n[:s[.zzz]]] with an optional
// AM/PM marker, both with the current separators; blanks around parts are allowed.
class TDateTimeScanner {
public:
    // FText is held by reference, so a scanner must not outlive the string it reads.
    explicit TDateTimeScanner(const AnsiString& s) : FText(s) {}
    bool Date(TDateTime& value);
    bool Time(TDateTime& value);
    bool AtEnd() {
        Blanks();
        return FPos == FText.size();
    }

private:
    // Every byte up to the space, control characters included, counts as blank.
    void Blanks() {
        while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ') ++FPos;
    }
    bool Char(char c) {
        Blanks();
        // A zero separator never matches, so with no DateSeparator no date can be read.
        if (c == 0 || FPos >= FText.size() || FText[FPos] != c) return false;
        ++FPos;
        return true;
    }
    bool Keyword(const AnsiString& word) {
        Blanks();
        // An empty word never matches, so an empty TimeAMString falls through to "AM".
        if (word.empty() || FText.size() - FPos < word.size() ||
            strncasecmp(FText.c_str() + FPos, word.c_str(), word.size()) != 0)
            return false;
        FPos += word.size();
        return true;
    }
    // Up to nine digits, so that no value overflows; digits tells how many were read.
    bool Number(int& value, int& digits) {
        Blanks();
        value = digits = 0;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
            // Nine digits reach at most 999999999, which fits an int. Leading zeros count as
            // digits: "0024" reads as 24 with four digits.
            if (++digits > 9) return false;
            value = value * 10 + (FText[FPos++] - '0');
        }
        return digits > 0;
    }
    int Meridiem() {
        // Returns 0 for the morning, 12 for the afternoon and -1 for no marker; the settings'
        // texts are tried before the English ones.
        if (Keyword(TimeAMString) || Keyword("AM")) return 0;
        if (Keyword(TimePMString) || Keyword("PM")) return 12;
        return -1;
    }

    const AnsiString& FText;
    size_t FPos = 0;
};

// 'Y' first: year, month, day; 'M' first: month, day, year; otherwise day, month, year.
char DateOrder() {
    // Gives Y for "yyyy-mm-dd", M for "m/d/yy", and D for "dd.mm.yyyy" or an empty format.
    char quote = 0;
    for (char c : ShortDateFormat) {
        char u = Upper(c);
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (u == 'Y' || u == 'M' || u == 'D') {
            return u;
        }
    }
    return 'D';
}

bool TDateTimeScanner::Date(TDateTime& value) {
    int n[3] = {}, len[3] = {};
    // At least two numbers joined by DateSeparator are needed; a third is the year.
    if (!Number(n[0], len[0]) || !Char(DateSeparator) || !Number(n[1], len[1])) return false;
    bool withYear = Char(DateSeparator);
    if (withYear && !Number(n[2], len[2])) return false;
    int year, month, day, yearDigits;
    char order = DateOrder();
    // Without a year the current one is used, and both the Y and M orders read month first: with
    // '/' as the separator, "12/25" is month 12, day 25.
    if (!withYear) {
        Word y, m, d;
        DecodeDate(Now(), y, m, d);
        year = y, yearDigits = 4;
        month = order == 'D' ? n[1] : n[0];
        day = order == 'D' ? n[0] : n[1];
    } else if (order == 'Y') {
        year = n[0], yearDigits = len[0], month = n[1], day = n[2];
    } else {
        year = n[2], yearDigits = len[2];
        month = order == 'M' ? n[0] : n[1];
        day = order == 'M' ? n[1] : n[0];
    }
    // A year written with three or more digits, leading zeros included, is taken as written.
    if (yearDigits <= 2) {
        // Two-digit years fall within fifty years either side of the current year.
        Word y, m, d;
        DecodeDate(Now(), y, m, d);
        int base = y - 50;
        // With a current year of 2030 the base is 1980. Then 24 becomes 1924 and, being below the
        // base, 2024; 85 becomes 1985.
        year += base / 100 * 100;
        if (year < base) year += 100;
    }
    // Checked before narrowing to Word so that large numbers cannot wrap into range; zeros are
    // left to TryEncodeDate.
    if (year > 9999 || month > 12 || day > 31) return false;
    return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month),
                         static_cast<Word>(day), value);
}

bool TDateTimeScanner::Time(TDateTime& value) {
    // The marker may come first or, tried again at the end, last. Only the hour is required, so
    // "7" reads as 7:00.
    int base = Meridiem();
    int hour, min = 0, sec = 0, msec = 0, digits;
    if (!Number(hour, digits)) return false;
    if (Char(TimeSeparator)) {
        if (!Number(min, digits)) return false;
        if (Char(TimeSeparator)) {
            if (!Number(sec, digits)) return false;
            // Fractions of a second, to the millisecond: ".5" is 500 ms.
            if (Char(DecimalSeparator)) {
                if (!Number(msec, digits) || digits > 3) return false;
                // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
                for (; digits < 3; ++digits) msec *= 10;
            }
        }
    }
    if (base < 0) base = Meridiem();
    if (base >= 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 1 PM
        // becomes 13.
        if (hour == 0 || hour > 12) return false;
        hour = hour % 12 + base;
    }
    // Checked before narrowing to Word, as in Date.
    if (hour > 23 || min > 59 || sec > 59) return false;
    return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min),
                         static_cast<Word>(sec), static_cast<Word>(msec), value);
}

} // namespace

AnsiString FormatDateTime(const AnsiString& format, TDateTime value) {
    return TDateTimeFormatter(value).Run(format);
}

AnsiString DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
AnsiString DateToStr(TDateTime value) { return FormatDateTime(ShortDateFormat, value); }
AnsiString TimeToStr(TDateTime value) { return FormatDateTime(LongTimeFormat, value); }

// A date before 30 Dec 1899 is negative while its time of day still counts forwards.
static TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

bool TryStrToDateTime(const AnsiString& s, TDateTime& value) {
    // A date, optionally followed by a time, is tried first. A fresh scanner then reads a time
    // alone from the start. value is left untouched on failure.
    TDateTime date = 0, time = 0;
    TDateTimeScanner dateFirst(s);
    if (dateFirst.Date(date) && (dateFirst.AtEnd() || (dateFirst.Time(time) && dateFirst.AtEnd()))) {
        // For a date of -1 and a time of 0.25, the result is -1.25, whose fraction still decodes
        // as six hours.
        value = Combine(date, time);
        return true;
    }
    TDateTimeScanner timeOnly(s);
    if (timeOnly.Time(time) && timeOnly.AtEnd()) {
        value = time;
        return true;
    }
    return false;
}

TDateTime StrToDateTime(const AnsiString& s) {
    TDateTime value;
    // The message quotes the whole input.
    if (!TryStrToDateTime(s, value)) throw EConvertError("'" + s + "' is not a valid date and time");
    return value;
}

TDateTime StrToDate(const AnsiString& s) {
    TDateTime value;
    TDateTimeScanner scan(s);
    // Any text after the date, a time included, is rejected.
    if (!scan.Date(value) || !scan.AtEnd()) throw EConvertError("'" + s + "' is not a valid date");
    return value;
}

TDateTime StrToTime(const AnsiString& s) {
    TDateTime value;
    TDateTimeScanner scan(s);
    if (!scan.Time(value) || !scan.AtEnd()) throw EConvertError("'" + s + "' is not a valid time");
    return value;
}
