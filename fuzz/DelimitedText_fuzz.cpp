// Feeds arbitrary text, delimiter and quote character to TStrings::SetDelimitedText: it must
// never crash, and the parts it reads must come back unchanged through DelimitedText.
#include "platform/rtl/Lists.h"

#include <cstdint>
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

namespace {

bool SameParts(const TStringList& a, const TStringList& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The written form separates parts by the delimiter and protects them by the quote; a blank,
// a control character or one character in both roles cannot do that.
bool Distinct(char delimiter, char quote) {
    return static_cast<unsigned char>(delimiter) > ' ' && static_cast<unsigned char>(quote) > ' ' &&
           delimiter != quote;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    TStringList first, second;
    first.Delimiter = second.Delimiter = static_cast<char>(data[0]);
    first.QuoteChar = second.QuoteChar = static_cast<char>(data[1]);
    first.SetDelimitedText(AnsiString(reinterpret_cast<const char*>(data + 2), size - 2));
    const AnsiString written = first.DelimitedText();
    if (!Distinct(first.Delimiter, first.QuoteChar)) return 0;
    second.SetDelimitedText(written);
    if (!SameParts(first, second)) std::abort();

    // The comma form is the same with ',' and '"', whatever the list's own characters are.
    TStringList comma;
    comma.SetCommaText(first.CommaText());
    if (!SameParts(first, comma)) std::abort();
    if (first.Delimiter != static_cast<char>(data[0])) std::abort();
    return 0;
}
