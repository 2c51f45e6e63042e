// FormatFloat (declared in SysUtils.h): numbers through a picture of '0' and '#' digits,
// the decimal point, thousands separators, quoted text and up to three sections.
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Literals before the first digit go to Prefix and all later ones to Suffix; '#' after the point
// marks a digit shown only when it is not a trailing zero.
struct Picture {
    AnsiString Prefix, Suffix;
    int IntZeros = 0;    // '0' before the point: digits always shown
    int FracZeros = 0;   // '0' after the point
    int FracHashes = 0;  // '#' after the point
    bool Point = false;
    bool Thousands = false;
    bool AnyDigit = false;
};

// A ';' inside quotes stays in its section, and the quotes are kept for Parse to strip; e.g.
// "0;(0);'zero'" gives three sections.
std::vector<AnsiString> SplitSections(const AnsiString& format) {
    std::vector<AnsiString> sections(1);
    char quote = 0;
    for (char c : format) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// '#' before the point only marks that a digit exists; a second '.' becomes a literal, a ','
// anywhere turns on grouping, and an unclosed quote runs to the section's end.
Picture Parse(const AnsiString& section) {
    Picture p;
    for (size_t i = 0; i < section.size(); ++i) {
        char c = section[i];
        AnsiString literal;
        if (c == '"' || c == '\'') {
            size_t end = section.find(c, i + 1);
            if (end == AnsiString::npos) end = section.size();
            literal = section.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '0' || c == '#') {
            p.AnyDigit = true;
            if (!p.Point && c == '0') ++p.IntZeros;
            if (p.Point) ++(c == '0' ? p.FracZeros : p.FracHashes);
            continue;
        } else if (c == '.' && !p.Point) {
            p.Point = true;
            continue;
        } else if (c == ',') {
            p.Thousands = true;
            continue;
        } else {
            literal = AnsiString(1, c);
        }
        (p.AnyDigit ? p.Suffix : p.Prefix) += literal;
    }
    return p;
}

// The magnitude rounded half away from zero to the given number of decimals, read from its
// 15 significant digits so that a value like 359.95 rounds as written and not as stored.
void RoundDecimal(double magnitude, int decimals, AnsiString& whole, AnsiString& frac) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
    // %.14e gives "d.dddddddddddddde+XX"; dropping the point leaves 15 significant digits.
    AnsiString digits = AnsiString(1, buffer[0]) + AnsiString(buffer + 2, 14);
    int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    // E.g. 359.95 to 1 decimal: exponent 2, keep 4, digit '5' rounds "3599" up through the nines
    // to "3600", giving whole "360" and frac "0"; with keep < 0 the value is below every kept
    // place and becomes 0.
    int keep = exponent + 1 + decimals; // significant digits that survive
    if (keep < 0 || magnitude == 0) {
        digits.clear();
    } else if (keep < static_cast<int>(digits.size())) {
        bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        for (int i = keep - 1; up && i >= 0; --i) {
            up = digits[static_cast<size_t>(i)] == '9';
            digits[static_cast<size_t>(i)] = up ? '0' : static_cast<char>(digits[static_cast<size_t>(i)] + 1);
        }
        if (up) {
            digits.insert(0, "1");
            ++exponent;
        }
    }
    // Place the digits around the decimal point.
    int intDigits = exponent + 1;
    AnsiString all = digits;
    // E.g. 0.05 to 2 decimals: exponent -2 leaves digits "5" with intDigits -1, so a zero is put
    // in front to make "05", and intDigits becomes 0.
    if (intDigits < 0) all.insert(0, static_cast<size_t>(-intDigits), '0'), intDigits = 0;
    if (static_cast<int>(all.size()) < intDigits + decimals)
        all.append(static_cast<size_t>(intDigits + decimals) - all.size(), '0');
    whole = all.substr(0, static_cast<size_t>(intDigits));
    frac = all.substr(static_cast<size_t>(intDigits), static_cast<size_t>(decimals));
    size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == AnsiString::npos ? "0" : whole.substr(nonZero);
}

AnsiString Render(const Picture& p, double magnitude) {
    AnsiString whole, frac;
    RoundDecimal(magnitude, p.FracZeros + p.FracHashes, whole, frac);
    // Trailing zeros are dropped only from the '#' places, never below FracZeros.
    while (static_cast<int>(frac.size()) > p.FracZeros && !frac.empty() && frac.back() == '0')
        frac.pop_back();
    // With no '0' before the point, a zero whole part vanishes: "#.##" writes 0.5 as ".5".
    if (whole == "0" && p.IntZeros == 0) whole.clear();
    while (static_cast<int>(whole.size()) < p.IntZeros) whole.insert(0, "0");
    // E.g. "12345": a separator goes in at index 2, giving "12,345"; the loop stops before index
    // 0, so no separator leads.
    if (p.Thousands)
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(static_cast<size_t>(i), 1, ThousandSeparator);
    AnsiString text = p.Prefix + whole;
    if (!frac.empty()) text += DecimalSeparator + frac;
    return text + p.Suffix;
}

bool RoundsToZero(const Picture& p, double magnitude) {
    AnsiString whole, frac;
    RoundDecimal(magnitude, p.FracZeros + p.FracHashes, whole, frac);
    return whole == "0" && frac.find_first_not_of('0') == AnsiString::npos;
}

} // namespace

AnsiString FormatFloat(const AnsiString& format, double value) {
    // An empty format, NaN or infinity falls back to FloatToStr.
    if (format.empty() || std::isnan(value) || std::isinf(value)) return FloatToStr(value);
    std::vector<AnsiString> sections = SplitSections(format);
    const double magnitude = std::fabs(value);
    Picture positive = Parse(sections[0]);
    // The zero section serves only an exact zero; a negative value is rendered by its own section
    // as a magnitude, so that picture supplies any sign.
    if (value == 0 && sections.size() > 2 && !sections[2].empty())
        return Render(Parse(sections[2]), 0);
    if (value < 0 && sections.size() > 1 && !sections[1].empty())
        return Render(Parse(sections[1]), magnitude);
    // A negative value that rounds to zero is shown without a sign.
    bool minus = value < 0 && !RoundsToZero(positive, magnitude);
    return (minus ? "-" : "") + Render(positive, magnitude);
}
