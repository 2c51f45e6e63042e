// Text, number and file helpers of the runtime library.
#include "platform/rtl/SysUtils.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// These are process-wide defaults. StrToFloat and FloatToStr swap DecimalSeparator with '.' around
// the C conversions.
char DecimalSeparator = '.';
char ThousandSeparator = ',';
char DateSeparator = '/';
char TimeSeparator = ':';
AnsiString ShortDateFormat = "dd/mm/yyyy";
AnsiString LongTimeFormat = "hh:nn:ss";
AnsiString ShortTimeFormat = "hh:nn";
AnsiString LongDateFormat = "dddd, d mmmm yyyy";
AnsiString TimeAMString = "AM";
AnsiString TimePMString = "PM";

AnsiString nv_detail::FormatV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes its va_list, so the sizing pass runs on a copy and the writing
    // pass on the original.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    AnsiString result;
    if (n > 0) {
        // The extra byte holds the NUL that vsnprintf writes and is trimmed off afterwards. An n
        // of 0 leaves the result empty.
        result.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(n));
    }
    va_end(args);
    // The error is raised only after va_end, so the argument list is released first.
    if (n < 0) throw EConvertError(AnsiString("Format '") + format + "' invalid or incompatible");
    return result;
}

// The space and every control byte count as blanks.
static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

AnsiString TrimLeft(const AnsiString& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

AnsiString TrimRight(const AnsiString& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

AnsiString Trim(const AnsiString& s) { return TrimLeft(TrimRight(s)); }

AnsiString UpperCase(const AnsiString& s) {
    AnsiString r = s;
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

AnsiString LowerCase(const AnsiString& s) {
    AnsiString r = s;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

AnsiString IntToStr(std::int64_t value) { return std::to_string(value); }

AnsiString IntToHex(std::int64_t value, int digits) {
    // The value is printed as unsigned, so IntToHex(-1, 4) gives sixteen F digits. digits is only
    // a minimum width, padded with zeros.
    return Format("%0*llX", digits, static_cast<unsigned long long>(value));
}

bool TryStrToInt(const AnsiString& text, int& value) {
    AnsiString s = Trim(text);
    size_t i = 0;
    bool negative = false;
    // The sign comes before any hexadecimal prefix: "-$10" is -16, while "$-10" fails on the '-'.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it fails.
    if (i >= s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(s[i]));
        int digit = std::isdigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        v = v * base + digit;
        // Stopping above 32 bits keeps v from overflowing long long, however many digits follow.
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (negative) v = -v;
    // Hexadecimal texts may name the whole 32-bit pattern ($FFFFFFFF is -1).
    if (base == 16 && v > INT_MAX && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
    // "$80000000" became -2147483648 above, while decimal 2147483648 or "-$FFFFFFFF" fail this
    // range check.
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const AnsiString& s) {
    int v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int StrToIntDef(const AnsiString& s, int defaultValue) {
    int v = 0;
    return TryStrToInt(s, v) ? v : defaultValue;
}

double StrToFloat(const AnsiString& text) {
    AnsiString s = Trim(text);
    for (char& c : s)
        if (c == DecimalSeparator) c = '.';
    char* end = nullptr;
    // strtod must consume the whole trimmed text: "1.5x" or an empty text raise EConvertError.
    // With DecimalSeparator set to ',', "1,5" reads as 1.5.
    double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

AnsiString FloatToStr(double value) {
    // The value gets fifteen significant digits, and the C point is then turned into
    // DecimalSeparator.
    AnsiString s = Format("%.15g", value);
    for (char& c : s)
        if (c == '.') c = DecimalSeparator;
    return s;
}

int AnsiCompareText(const AnsiString& a, const AnsiString& b) {
    // strcasecmp's result is folded to -1, 0 or 1.
    int r = strcasecmp(a.c_str(), b.c_str());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareText(const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b); }

int AnsiCompareStr(const AnsiString& a, const AnsiString& b) {
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool SameText(const AnsiString& a, const AnsiString& b) {
    // The lengths are compared first, so strncasecmp only has to check a.size() bytes.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern,
                         const AnsiString& newPattern, TReplaceFlags flags) {
    if (oldPattern.empty()) return s;
    // Matches are found in upper-cased copies but the text is copied from s, which works because
    // UpperCase keeps every length. Replacing "x" with "-" in "aXbx" with both flags gives "a-b-".
    const AnsiString search = (flags & rfIgnoreCase) ? UpperCase(s) : s;
    const AnsiString pattern = (flags & rfIgnoreCase) ? UpperCase(oldPattern) : oldPattern;
    AnsiString result;
    size_t from = 0;
    while (true) {
        size_t at = search.find(pattern, from);
        if (at == AnsiString::npos) break;
        result.append(s, from, at - from).append(newPattern);
        from = at + pattern.size();
        // Without rfReplaceAll, only the first match is replaced.
        if (!(flags & rfReplaceAll)) break;
    }
    return result.append(s, from, AnsiString::npos);
}

int Pos(const AnsiString& sub, const AnsiString& s) {
    size_t at = s.find(sub);
    // An empty sub is found at 0, so Pos returns 1.
    return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}

AnsiString SysErrorMessage(int errorCode) {
    // This code is handled first because strerror_r knows no such error number.
    if (errorCode == ENotRegularFile) return "Not a regular file";
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    AnsiString s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return TrimRight(s);
}
