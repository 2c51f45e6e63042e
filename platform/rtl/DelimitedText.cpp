// The delimited and comma forms of a TStrings (declared in Lists.h). Outside quotes a part
// ends at the delimiter and also at any blank or control character.
#include "platform/rtl/Lists.h"

namespace {

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Reads a quoted part starting at the opening quote; a doubled quote is one quote character.
AnsiString ExtractQuoted(const AnsiString& text, size_t& i, char quote) {
    AnsiString part;
    for (++i; i < text.size(); ++i) {
        if (text[i] != quote) {
            part += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            part += quote;
            ++i;
        } else {
            ++i;
            break;
        }
    }
    return part;
}

bool NeedsQuotes(const AnsiString& s, char delimiter, char quote) {
    for (char c : s)
        if (IsSpace(c) || c == quote || c == delimiter) return true;
    return false;
}

AnsiString Quoted(const AnsiString& s, char quote) {
    AnsiString r(1, quote);
    for (char c : s) {
        r += c;
        if (c == quote) r += quote;
    }
    return r + quote;
}

} // namespace

AnsiString TStrings::DelimitedText() const {
    if (Count() == 1 && Get(0).empty()) return AnsiString(2, QuoteChar);
    AnsiString text;
    for (int i = 0; i < Count(); ++i) {
        AnsiString s = Get(i);
        if (i > 0) text += Delimiter;
        text += NeedsQuotes(s, Delimiter, QuoteChar) ? Quoted(s, QuoteChar) : s;
    }
    return text;
}

void TStrings::SetDelimitedText(const AnsiString& text) {
    BeginUpdate();
    Clear();
    size_t i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && IsSpace(text[i])) ++i;
    };
    skipSpaces();
    while (i < text.size()) {
        if (text[i] == QuoteChar) {
            Add(ExtractQuoted(text, i, QuoteChar));
        } else {
            size_t start = i;
            while (i < text.size() && !IsSpace(text[i]) && text[i] != Delimiter) ++i;
            Add(text.substr(start, i - start));
        }
        skipSpaces();
        if (i < text.size() && text[i] == Delimiter) {
            // A delimiter at the very end stands for one more, empty part.
            if (i + 1 == text.size()) Add("");
            ++i;
            skipSpaces();
        }
    }
    EndUpdate();
}

AnsiString TStrings::CommaText() const {
    TStrings* self = const_cast<TStrings*>(this);
    char delimiter = Delimiter, quote = QuoteChar;
    self->Delimiter = ',';
    self->QuoteChar = '"';
    AnsiString text = DelimitedText();
    self->Delimiter = delimiter;
    self->QuoteChar = quote;
    return text;
}

void TStrings::SetCommaText(const AnsiString& text) {
    char delimiter = Delimiter, quote = QuoteChar;
    Delimiter = ',';
    QuoteChar = '"';
    SetDelimitedText(text);
    Delimiter = delimiter;
    QuoteChar = quote;
}
