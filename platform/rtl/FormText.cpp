// Text quoting, float spelling and registered value names of the form format.
#include "platform/rtl/FormText.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// The converters registered for one kind; either std::function may be empty, and the lookups below
// then answer false.
struct TNames {
    TIntToIdent ToName;
    TIdentToInt FromName;
};

std::mutex gNamesLock;
// Atomic so that IntegerNamesGeneration reads it without taking gNamesLock; it is only raised
// under the lock, after the map has changed.
std::atomic<std::uint64_t> gNamesGeneration{0};

std::map<TPropKind, TNames>& Names() {
    static std::map<TPropKind, TNames> names;
    return names;
}

// Returns a copy, so the converters run outside the lock and a registration made meanwhile cannot
// change them mid-call; a kind never registered gives two empty functions.
TNames NamesFor(TPropKind kind) {
    std::lock_guard guard(gNamesLock);
    auto it = Names().find(kind);
    return it == Names().end() ? TNames{} : it->second;
}

} // namespace

void RegisterIntegerNames(TPropKind kind, TIntToIdent toName, TIdentToInt fromName) {
    std::lock_guard guard(gNamesLock);
    Names()[kind] = TNames{std::move(toName), std::move(fromName)};
    ++gNamesGeneration;
}

std::uint64_t IntegerNamesGeneration() { return gNamesGeneration.load(); }

bool IntegerToName(TPropKind kind, std::int64_t value, AnsiString& name) {
    TNames n = NamesFor(kind);
    return n.ToName && n.ToName(value, name);
}

bool NameToInteger(TPropKind kind, const AnsiString& name, std::int64_t& value) {
    TNames n = NamesFor(kind);
    return n.FromName && n.FromName(name, value);
}

// Quotes open and close only where printability changes, e.g. "a\tb": 'a' opens a quote, the tab
// closes it and adds #9, 'b' reopens it, giving 'a'#9'b'; bytes from 127 up are also written as
// #n.
AnsiString QuoteFormText(const AnsiString& text) {
    if (text.empty()) return "''";
    AnsiString out;
    bool quoted = false;
    for (unsigned char ch : text) {
        bool printable = ch >= ' ' && ch < 127;
        if (printable != quoted) {
            out += '\'';
            quoted = printable;
        }
        if (!printable)
            out += '#' + std::to_string(ch);
        else if (ch == '\'')
            out += "''";
        else
            out += char(ch);
    }
    if (quoted) out += '\'';
    return out;
}

AnsiString FormFloatText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // The shortest spelling that reads back to the same value, whatever the locale.
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    AnsiString s(buf, result.ptr);
    // to_chars spells 1.0 as "1", so ".0" is added only when neither a point nor an exponent is
    // present; "1e+20" stays as it is.
    if (s.find_first_of(".eE") == AnsiString::npos) s += ".0";
    return s;
}

// Persistent and collection properties are filled in place through their getter; every kind not
// listed is ordinal and needs SetOrd.
bool PropertyWritable(const TPropInfo& p) {
    switch (p.Kind) {
    case TPropKind::Text:
    case TPropKind::Binary: return bool(p.SetText);
    case TPropKind::Float: return bool(p.SetFloat);
    case TPropKind::Persistent:
    case TPropKind::Collection: return bool(p.GetObject);
    case TPropKind::Component: return bool(p.SetObject);
    case TPropKind::Event: return bool(p.SetEvent);
    default: return bool(p.SetOrd);
    }
}
