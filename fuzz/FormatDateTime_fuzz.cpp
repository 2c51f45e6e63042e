// Feeds arbitrary format texts, and arbitrary values, to FormatDateTime: it must never crash or
// read outside the format, its text must stay within a fixed size per format character, the
// same call must give the same text, and quoted text must come back exactly.
#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The C++ runtime is loaded ahead of the shared sanitizer runtime; nothing it does before
// start-up needs interception, so the order check is relaxed.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes are the value (any double, NaN and infinities included); the rest
    // is the format. Short inputs format a fixed moment.
    TDateTime value = 39405.5857291667; // Mon 19 Nov 2007 14:03:27
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    const AnsiString format(reinterpret_cast<const char*>(data), size);
    const AnsiString text = FormatDateTime(format, value);
    // The longest single letter is a long day or month name, or an expansion of the date and
    // time settings; none comes near this.
    if (text.size() > 64 * (format.size() + 1)) std::abort();
    if (FormatDateTime(format, value) != text) std::abort();

    AnsiString literal;
    for (char c : format)
        if (c != '"') literal += c;
    if (FormatDateTime('"' + literal + '"', value) != literal) std::abort();
    return 0;
}
