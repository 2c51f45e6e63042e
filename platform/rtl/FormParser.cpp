// Tokenizer and recursive-descent parser of the text form format.
#include "platform/rtl/FormParser.h"

#include "platform/rtl/FormText.h"
#include "platform/rtl/NameIndex.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

// Deep nesting only comes from damaged or hostile files; it must not exhaust the stack.
constexpr int kMaxDepth = 64;

// The character classes of the format, which are those of ASCII in the C locale whatever the
// locale: tested inline, as the lexer tests every byte of the text.
bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool IsLetter(unsigned char ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; }
bool IsWordChar(unsigned char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '_'; }
bool IsHexDigit(unsigned char ch) {
    return IsDigit(ch) || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f');
}

enum class TTok { End, Ident, Integer, Float, Text, Symbol };

// A name is a view of the text, a quoted text one of the lexer's buffer: either holds until
// the next token is read, so that reading a token copies no text.
struct TToken {
    TTok Kind = TTok::End;
    std::string_view Str;
    std::int64_t Int = 0;
    double Real = 0;
    char Sym = 0;
    int Line = 1;
    int Column = 0;        // of its first character, counted from 0
    std::size_t Start = 0; // its offset in the text
};

class TFormLexer {
public:
    TFormLexer(const AnsiString& text, const AnsiString& source) : FText(text), FSource(source) {}

    TToken Next();
    // The line the text read so far ends on.
    int Line() const { return FLine; }
    // The text from the offset to the end of its line, without the blanks at its end.
    AnsiString RestOfLine(std::size_t start) const;
    // The raw bytes of a {hex} block, the opening brace already read; stops after '}'.
    AnsiString HexBlock(int line);
    [[noreturn]] void Fail(int line, const AnsiString& what) const {
        throw EReadError(FormErrorPrefix(FSource, line) + what, line);
    }

private:
    void SkipBlanks();
    TToken Token();
    TToken Word();
    TToken Number(bool negative);
    void FailGluedWord(std::size_t start);
    TToken QuotedText();
    void AppendQuoted(AnsiString& out);
    void AppendCharCode(AnsiString& out);
    char Peek(std::size_t ahead = 0) const {
        return FPos + ahead < FText.size() ? FText[FPos + ahead] : '\0';
    }

    const AnsiString& FText;
    const AnsiString& FSource;
    std::size_t FPos = 0;
    int FLine = 1;
    std::size_t FLineStart = 0;
    AnsiString FQuoted; // the text of the last quoted token
};

AnsiString TFormLexer::RestOfLine(std::size_t start) const {
    std::size_t end = FText.find('\n', start);
    if (end == AnsiString::npos) end = FText.size();
    while (end > start && std::isspace(static_cast<unsigned char>(FText[end - 1]))) --end;
    return FText.substr(start, end - start);
}

AnsiString TFormLexer::HexBlock(int line) {
    AnsiString bytes;
    int nibbles = 0;
    unsigned current = 0;
    for (;; ++FPos) {
        if (FPos >= FText.size()) Fail(line, "Unterminated binary data");
        unsigned char ch = FText[FPos];
        if (ch == '}') break;
        if (ch == '\n') ++FLine, FLineStart = FPos + 1;
        if (std::isspace(ch)) continue;
        if (!std::isxdigit(ch)) Fail(FLine, "Invalid hexadecimal data");
        current = current * 16 + unsigned(std::isdigit(ch) ? ch - '0' : std::tolower(ch) - 'a' + 10);
        if (++nibbles % 2 == 0) bytes += char(current), current = 0;
    }
    ++FPos;
    if (nibbles % 2 != 0) Fail(line, "Odd number of hexadecimal digits");
    return bytes;
}

void TFormLexer::SkipBlanks() {
    while (FPos < FText.size()) {
        char ch = FText[FPos];
        if (ch == '\n') ++FLine, FLineStart = FPos + 1;
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') break;
        ++FPos;
    }
}

TToken TFormLexer::Next() {
    SkipBlanks();
    const std::size_t start = FPos;
    TToken t = Token();
    t.Column = int(start - FLineStart);
    t.Start = start;
    return t;
}

TToken TFormLexer::Token() {
    TToken t;
    t.Line = FLine;
    if (FPos >= FText.size()) return t;
    unsigned char ch = FText[FPos];
    if (IsLetter(ch) || ch == '_') return Word();
    if (IsDigit(ch) || ch == '$') return Number(false);
    if (ch == '-' && (IsDigit((unsigned char)Peek(1)) || Peek(1) == '$')) {
        ++FPos;
        return Number(true);
    }
    if (ch == '\'' || ch == '#') return QuotedText();
    if (std::strchr("=:[](){}<>,+.-", ch)) {
        ++FPos;
        t.Kind = TTok::Symbol;
        t.Sym = char(ch);
        return t;
    }
    Fail(FLine, "Invalid character #" + std::to_string(ch));
}

TToken TFormLexer::Word() {
    TToken t;
    t.Line = FLine;
    t.Kind = TTok::Ident;
    // Dotted names (Font.Height, Form2.Button1) are one token.
    const std::size_t start = FPos;
    while (FPos < FText.size()) {
        unsigned char ch = FText[FPos];
        bool part = IsWordChar(ch);
        bool dot = ch == '.' && (IsLetter((unsigned char)Peek(1)) || Peek(1) == '_');
        if (!part && !dot) break;
        ++FPos;
    }
    t.Str = std::string_view(FText).substr(start, FPos - start);
    return t;
}

TToken TFormLexer::Number(bool negative) {
    TToken t;
    t.Line = FLine;
    std::size_t start = FPos;
    if (Peek() == '$') {
        ++FPos;
        while (IsHexDigit((unsigned char)Peek())) ++FPos;
        std::uint64_t v = 0;
        auto r = std::from_chars(FText.data() + start + 1, FText.data() + FPos, v, 16);
        FailGluedWord(start);
        if (FPos == start + 1 || r.ec != std::errc() || v > 0xFFFFFFFFull)
            Fail(FLine, "Invalid hexadecimal number");
        t.Kind = TTok::Integer;
        t.Int = negative ? -std::int64_t(v) : std::int64_t(v);
        return t;
    }
    while (IsDigit((unsigned char)Peek())) ++FPos;
    bool real = false;
    if (Peek() == '.' && IsDigit((unsigned char)Peek(1))) {
        real = true;
        for (++FPos; IsDigit((unsigned char)Peek());) ++FPos;
    }
    if (Peek() == 'e' || Peek() == 'E') {
        std::size_t e = FPos + 1;
        if (e < FText.size() && (FText[e] == '+' || FText[e] == '-')) ++e;
        if (e < FText.size() && IsDigit((unsigned char)FText[e])) {
            real = true;
            for (FPos = e; IsDigit((unsigned char)Peek());) ++FPos;
        }
    }
    FailGluedWord(start);
    const char* first = FText.data() + start;
    const char* last = FText.data() + FPos;
    if (real) {
        t.Kind = TTok::Float;
        auto r = std::from_chars(first, last, t.Real);
        if (r.ec != std::errc()) Fail(FLine, "Invalid number");
        if (negative) t.Real = -t.Real;
        return t;
    }
    t.Kind = TTok::Integer;
    std::int64_t v = 0;
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc()) Fail(FLine, "Number out of range");
    t.Int = negative ? -v : v;
    return t;
}

// A number runs into letters ("2x0", "12px"): the whole word is the malformed value, reported
// on its own line rather than as a property name on the next.
void TFormLexer::FailGluedWord(std::size_t start) {
    auto wordChar = [](char ch) { return IsWordChar((unsigned char)ch); };
    if (!wordChar(Peek())) return;
    std::size_t end = FPos;
    while (end < FText.size() && wordChar(FText[end])) ++end;
    Fail(FLine, "Invalid number '" + FText.substr(start, end - start) + "'");
}

// Appends the quoted run at FPos, a doubled quote as one; the text between quotes is taken
// whole.
void TFormLexer::AppendQuoted(AnsiString& out) {
    const int line = FLine;
    for (++FPos;; FPos += 2) {
        const std::size_t start = FPos;
        while (FPos < FText.size() && FText[FPos] != '\'' && FText[FPos] != '\n') ++FPos;
        if (FPos >= FText.size() || FText[FPos] == '\n') Fail(line, "Unterminated string");
        out.append(FText, start, FPos - start);
        if (Peek(1) != '\'') break;
        out += '\'';
    }
    ++FPos;
}

void TFormLexer::AppendCharCode(AnsiString& out) {
    ++FPos;
    int base = 10;
    if (Peek() == '$') {
        base = 16;
        ++FPos;
    }
    std::size_t start = FPos;
    while (base == 16 ? std::isxdigit((unsigned char)Peek()) : std::isdigit((unsigned char)Peek()))
        ++FPos;
    unsigned v = 0;
    auto r = std::from_chars(FText.data() + start, FText.data() + FPos, v, base);
    if (FPos == start || r.ec != std::errc() || v > 255)
        Fail(FLine, "Invalid character code in string");
    out += char(v);
}

TToken TFormLexer::QuotedText() {
    TToken t;
    t.Line = FLine;
    t.Kind = TTok::Text;
    FQuoted.clear();
    while (Peek() == '\'' || Peek() == '#') {
        if (Peek() == '\'')
            AppendQuoted(FQuoted);
        else
            AppendCharCode(FQuoted);
    }
    t.Str = FQuoted;
    return t;
}

class TFormParser {
public:
    TFormParser(const AnsiString& text, const AnsiString& source, TFormSink& sink)
        : FLex(text, source), FSink(sink) {
        Advance();
    }
    void Object(int depth);
    void ExpectEnd() {
        if (FTok.Kind != TTok::End) FLex.Fail(FTok.Line, "Text after the final end");
    }

private:
    // An object being read: where it begins, to name it when its 'end' is missing.
    struct TOpen {
        AnsiString Name, ClassName;
        int Line = 0, Column = 0;
    };

    void Advance() {
        FPrevLine = FLex.Line();
        FTok = FLex.Next();
    }
    bool IsSym(char c) const { return FTok.Kind == TTok::Symbol && FTok.Sym == c; }
    // Whether the token is that keyword, in any case.
    template <std::size_t N> bool IsWord(const char (&w)[N]) const {
        return FTok.Kind == TTok::Ident && FTok.Str.size() == N - 1 &&
               SameName(FTok.Str, std::string_view(w, N - 1));
    }
    void ExpectSym(char c);
    AnsiString ExpectIdent(const char* what);
    TFormProp Property(int depth);
    TFormValue Value(int depth);
    void SetValue(TFormValue& v);
    void CollectionValue(TFormValue& v, int depth);
    void ListValue(TFormValue& v, int depth);
    void BinaryValue(TFormValue& v);
    void ExpectLineEnd(const TFormProp& p, const TToken& first);
    void NoteIndent(const TOpen& open, int column);
    void Head();
    [[noreturn]] void FailMissingEnd() const;
    AnsiString Describe() const;

    TFormLexer FLex;
    TFormSink& FSink;
    // The object being read until it is handed to the sink, one for all: an object is handed
    // on before its first child is read.
    TFormObject FHead;
    TToken FTok;
    int FPrevLine = 1; // the line the token before FTok ends on
    std::vector<TOpen> FOpen;
    // The first object whose 'end' or whose child stands out of its indentation: where an
    // 'end' is missing, the object left open is most likely this one.
    std::optional<TOpen> FMisaligned;
};

// Objects are indented under their parents and an 'end' stands under its 'object'; the first
// object this does not hold for is noted, never reported unless an 'end' turns out missing.
void TFormParser::NoteIndent(const TOpen& open, int column) {
    if (!FMisaligned && column != open.Column) FMisaligned = open;
}

void TFormParser::FailMissingEnd() const {
    const TOpen& open = FMisaligned ? *FMisaligned : FOpen.back();
    const AnsiString name = open.Name.empty() ? open.ClassName : open.Name + ": " + open.ClassName;
    FLex.Fail(open.Line, "'end' missing for object " + name + ", which begins on line " +
                             std::to_string(open.Line));
}

// A value ends its line: a second word there is most often a text written without quotes,
// reported on its own line rather than as a property name the next line does not fit.
void TFormParser::ExpectLineEnd(const TFormProp& p, const TToken& first) {
    if (FTok.Kind == TTok::End || FTok.Line != FPrevLine) return;
    const AnsiString given = FLex.RestOfLine(first.Start);
    if (first.Kind == TTok::Ident || first.Kind == TTok::Integer || first.Kind == TTok::Float)
        FLex.Fail(p.Line, "Unquoted text for " + p.Name + ": texts are written in quotes, " +
                              p.Name + " = " + QuoteFormText(given));
    FLex.Fail(p.Line, Describe() + " after the value of " + p.Name + "; one property a line");
}

AnsiString TFormParser::Describe() const {
    switch (FTok.Kind) {
    case TTok::End: return "end of file";
    case TTok::Ident: return "'" + AnsiString(FTok.Str) + "'";
    case TTok::Symbol: return AnsiString("'") + FTok.Sym + "'";
    case TTok::Text: return "a string";
    default: return "a number";
    }
}

void TFormParser::ExpectSym(char c) {
    if (!IsSym(c)) FLex.Fail(FTok.Line, AnsiString("'") + c + "' expected but " + Describe() + " found");
    Advance();
}

AnsiString TFormParser::ExpectIdent(const char* what) {
    if (FTok.Kind != TTok::Ident)
        FLex.Fail(FTok.Line, AnsiString(what) + " expected but " + Describe() + " found");
    AnsiString s(FTok.Str);
    Advance();
    return s;
}

// The object's first line up to its properties, into FHead.
void TFormParser::Head() {
    TFormObject& obj = FHead;
    obj.Name.clear();
    obj.ClassName.clear();
    obj.Props.clear();
    obj.Children.clear();
    obj.Line = FTok.Line;
    obj.Inherited = IsWord("inherited") || IsWord("inline");
    if (!obj.Inherited && !IsWord("object"))
        FLex.Fail(FTok.Line, "'object' expected but " + Describe() + " found");
    Advance();
    AnsiString first = ExpectIdent("Name");
    if (IsSym(':')) {
        Advance();
        obj.Name = std::move(first);
        obj.ClassName = ExpectIdent("Class name");
    } else {
        obj.ClassName = std::move(first);
    }
    if (obj.Name.find('.') != AnsiString::npos || obj.ClassName.find('.') != AnsiString::npos)
        FLex.Fail(obj.Line, "Invalid object name or class name");
}

void TFormParser::Object(int depth) {
    if (depth > kMaxDepth) FLex.Fail(FTok.Line, "Objects nested too deeply");
    const int column = FTok.Column;
    Head();
    FSink.Begin(FHead);
    FOpen.push_back({FHead.Name, FHead.ClassName, FHead.Line, column});
    bool handed = false;
    while (!IsWord("end")) {
        if (FTok.Kind == TTok::End) FailMissingEnd();
        if (IsWord("object") || IsWord("inherited") || IsWord("inline")) {
            if (FTok.Column <= column && !FMisaligned) FMisaligned = FOpen.back();
            if (!handed) FSink.Open(FHead), handed = true;
            Object(depth + 1);
        } else if (FTok.Kind != TTok::Ident) {
            FLex.Fail(FTok.Line, "Property name expected but " + Describe() + " found");
        } else if (!handed) {
            FHead.Props.push_back(Property(depth));
        } else {
            TFormProp prop = Property(depth);
            FSink.Trailing(prop);
        }
    }
    if (!handed) FSink.Open(FHead);
    NoteIndent(FOpen.back(), FTok.Column);
    FOpen.pop_back();
    Advance();
    FSink.Close();
}

TFormProp TFormParser::Property(int depth) {
    TFormProp p;
    p.Line = FTok.Line;
    p.Name = ExpectIdent("Property name");
    ExpectSym('=');
    // Only a text, a list, a set, a collection or binary data may begin on a later line; a
    // name or a number there means the value itself is missing.
    const bool laterLine = FTok.Line > p.Line;
    if (FTok.Kind == TTok::End || (laterLine && (FTok.Kind == TTok::Ident ||
                                                 FTok.Kind == TTok::Integer ||
                                                 FTok.Kind == TTok::Float)))
        FLex.Fail(p.Line, "Property value expected for " + p.Name + " but end of line found");
    const TToken first = FTok;
    p.Value = Value(depth);
    ExpectLineEnd(p, first);
    return p;
}

TFormValue TFormParser::Value(int depth) {
    if (depth > kMaxDepth) FLex.Fail(FTok.Line, "Values nested too deeply");
    TFormValue v;
    v.Line = FTok.Line;
    switch (FTok.Kind) {
    case TTok::Integer: v.Kind = TFormValue::Integer, v.Int = FTok.Int; break;
    case TTok::Float: v.Kind = TFormValue::Float, v.Real = FTok.Real; break;
    case TTok::Ident: v.Kind = TFormValue::Ident, v.Str = FTok.Str; break;
    case TTok::Text:
        v.Kind = TFormValue::Text;
        v.Str = FTok.Str;
        // A long text is split over lines joined by '+'.
        for (Advance(); IsSym('+'); Advance()) {
            Advance();
            if (FTok.Kind != TTok::Text)
                FLex.Fail(FTok.Line, "String expected but " + Describe() + " found");
            v.Str += FTok.Str;
        }
        return v;
    case TTok::Symbol:
        if (FTok.Sym == '[') return SetValue(v), v;
        if (FTok.Sym == '<') return CollectionValue(v, depth + 1), v;
        if (FTok.Sym == '(') return ListValue(v, depth + 1), v;
        if (FTok.Sym == '{') return BinaryValue(v), v;
        if (FTok.Sym == '-') {
            Advance();
            if (FTok.Kind != TTok::Ident || !SameName(FTok.Str, "INF"))
                FLex.Fail(v.Line, "Number expected after '-' but " + Describe() + " found");
            v.Kind = TFormValue::Ident;
            v.Str = "-INF";
            break;
        }
        [[fallthrough]];
    default: FLex.Fail(FTok.Line, "Property value expected but " + Describe() + " found");
    }
    Advance();
    return v;
}

void TFormParser::SetValue(TFormValue& v) {
    v.Kind = TFormValue::Set;
    Advance();
    while (!IsSym(']')) {
        if (!v.Names.empty()) ExpectSym(',');
        v.Names.push_back(ExpectIdent("Set element"));
    }
    Advance();
}

void TFormParser::CollectionValue(TFormValue& v, int depth) {
    v.Kind = TFormValue::Collection;
    Advance();
    while (!IsSym('>')) {
        if (!IsWord("item")) FLex.Fail(FTok.Line, "'item' expected but " + Describe() + " found");
        Advance();
        std::vector<TFormProp> props;
        while (!IsWord("end")) props.push_back(Property(depth));
        Advance();
        v.Items.push_back(std::move(props));
    }
    Advance();
}

void TFormParser::ListValue(TFormValue& v, int depth) {
    v.Kind = TFormValue::List;
    Advance();
    while (!IsSym(')')) v.Elements.push_back(Value(depth));
    Advance();
}

void TFormParser::BinaryValue(TFormValue& v) {
    v.Kind = TFormValue::Binary;
    v.Str = FLex.HexBlock(v.Line);
    Advance();
}

} // namespace

AnsiString FormErrorPrefix(const AnsiString& sourceName, int line) {
    return "Error reading " + sourceName + ", line " + std::to_string(line) + ": ";
}

namespace {

// Builds the tree. The objects open are those last added at each level: an object gains
// children only while it is the innermost one open, so the pointers to them stay good.
class TTreeSink : public TFormSink {
public:
    void Open(TFormObject& object) override {
        TFormObject* node = &FRoot;
        if (!FOpen.empty()) node = &FOpen.back()->Children.emplace_back();
        *node = std::move(object);
        FOpen.push_back(node);
    }
    void Trailing(TFormProp& prop) override { FOpen.back()->Props.push_back(std::move(prop)); }
    void Close() override { FOpen.pop_back(); }
    TFormObject FRoot;

private:
    std::vector<TFormObject*> FOpen;
};

} // namespace

void ParseFormText(const AnsiString& text, const AnsiString& sourceName, TFormSink& sink) {
    TFormParser parser(text, sourceName, sink);
    parser.Object(0);
    parser.ExpectEnd();
}

TFormObject ParseFormText(const AnsiString& text, const AnsiString& sourceName) {
    TTreeSink tree;
    ParseFormText(text, sourceName, tree);
    return std::move(tree.FRoot);
}
