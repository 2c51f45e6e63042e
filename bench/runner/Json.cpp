// Recursive descent over the text, one value at a time.
#include "bench/runner/Json.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Holds a reference to the text and a read offset. Every step moves FPos past what it consumed, so
// a reader must not outlive the string it was given.
class TJson::TReader {
public:
    explicit TReader(const std::string& text) : FText(text) {}

    // Reads exactly one value and then requires that only blanks remain, so "1 2" fails with "text
    // after the value" instead of returning 1.
    TJson Document() {
        TJson value = Value(0);
        Blanks();
        if (FPos != FText.size()) Fail("text after the value");
        return value;
    }

private:
    // Value(0) is the top level, so a value may sit at depth 64, and one at depth 65 raises
    // "nesting too deep"; this bounds the recursion on deeply nested input.
    static constexpr int kMaxDepth = 64;

    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " +
                                 std::to_string(FPos));
    }

    void Blanks() {
        // strchr also matches the terminating zero of its string when the character is 0, so the
        // extra test keeps a zero byte from being skipped as blank.
        while (FPos < FText.size() && std::strchr(" \t\r\n", FText[FPos]) && FText[FPos] != 0)
            ++FPos;
    }

    // Consumes the word only when the text at FPos starts with all of it; compare clamps at the
    // end of the text, so a word cut short by the end returns false.
    bool Take(const char* word) {
        const size_t n = std::strlen(word);
        if (FText.compare(FPos, n, word) != 0) return false;
        FPos += n;
        return true;
    }

    // The first non-blank character chooses the kind. Anything that is not an object, array, text,
    // true, false or null falls through to Number, which raises "unexpected character" when
    // nothing numeric follows.
    TJson Value(int depth) {
        if (depth > kMaxDepth) Fail("nesting too deep");
        Blanks();
        if (FPos >= FText.size()) Fail("value missing");
        TJson value;
        const char c = FText[FPos];
        if (c == '{') {
            value.FKind = jObject;
            ++FPos;
            Blanks();
            if (Take("}")) return value;
            for (;;) {
                Blanks();
                if (FPos >= FText.size() || FText[FPos] != '"') Fail("member name missing");
                std::string name = Text();
                Blanks();
                if (!Take(":")) Fail("':' missing");
                // A repeated member name replaces the earlier value, so {"a":1,"a":2} reads a as
                // 2.
                value.FMembers[name] = Value(depth + 1);
                Blanks();
                if (Take("}")) return value;
                if (!Take(",")) Fail("',' or '}' missing");
            }
        }
        if (c == '[') {
            value.FKind = jArray;
            ++FPos;
            Blanks();
            if (Take("]")) return value;
            for (;;) {
                value.FElements.push_back(Value(depth + 1));
                Blanks();
                if (Take("]")) return value;
                if (!Take(",")) Fail("',' or ']' missing");
            }
        }
        if (c == '"') {
            value.FKind = jText;
            value.FText = Text();
            return value;
        }
        if (Take("true")) {
            value.FKind = jBool;
            value.FBool = true;
            return value;
        }
        if (Take("false")) {
            value.FKind = jBool;
            return value;
        }
        // null keeps the default-constructed value, whose kind is jNull.
        if (Take("null")) return value;
        value.FKind = jNumber;
        value.FNumber = Number();
        return value;
    }

    // The sign is taken first so that "-Inf" and "-NaN" also work. The rest gathers digits, signs,
    // points and exponent letters, and strtod must consume all of them: "2.5e3" gives 2500, while
    // "1e" fails as malformed.
    double Number() {
        const bool negative = Take("-");
        if (Take("NaN")) return std::nan("");
        if (Take("Inf")) return negative ? -INFINITY : INFINITY;
        const size_t start = FPos;
        while (FPos < FText.size() && std::strchr("0123456789+-.eE", FText[FPos]) &&
               FText[FPos] != 0)
            ++FPos;
        if (FPos == start) Fail("unexpected character");
        const std::string digits = FText.substr(start, FPos - start);
        char* end = nullptr;
        const double number = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size()) Fail("malformed number");
        return negative ? -number : number;
    }

    // A quoted text; escapes become their characters (\u only below 0x80, else '?').
    std::string Text() {
        ++FPos; // the opening quote
        std::string out;
        // A backslash at the very end breaks out of the loop, and the check after it then reports
        // the text as not closed.
        while (FPos < FText.size() && FText[FPos] != '"') {
            char c = FText[FPos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (FPos >= FText.size()) break;
            c = FText[FPos++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (FPos + 4 > FText.size()) Fail("short \\u escape");
                const long code = std::strtol(FText.substr(FPos, 4).c_str(), nullptr, 16);
                out += code < 0x80 ? char(code) : '?';
                FPos += 4;
                break;
            }
            default: out += c;
            }
        }
        if (FPos >= FText.size()) Fail("text not closed");
        ++FPos; // the closing quote
        return out;
    }

    const std::string& FText;
    size_t FPos = 0;
};

// The reader borrows the text only for the length of this one call.
TJson TJson::Parse(const std::string& text) { return TReader(text).Document(); }

// A missing member returns a reference to one shared static null value. This lets lookups be
// chained, as in e["a"]["b"], without checking each level, and the reference stays valid for the
// whole program.
const TJson& TJson::operator[](const std::string& name) const {
    static const TJson none;
    const auto it = FMembers.find(name);
    return it == FMembers.end() ? none : it->second;
}

bool TJson::Has(const std::string& name) const { return FMembers.count(name) != 0; }
