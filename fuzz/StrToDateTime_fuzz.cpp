// Feeds arbitrary text to StrToDateTime: it must never crash, must raise EConvertError exactly
// when TryStrToDateTime refuses the text, and every value it accepts must lie in the calendar
// and come back, to the second, through the text DateTimeToStr makes of it.
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fixed clock: a date without a year takes the current one.
    static const bool clockSet = (SetClock([] { return 39405.5857291667; }), true);
    (void)clockSet;
    const AnsiString text(reinterpret_cast<const char*>(data), size);
    TDateTime value = 0;
    const bool accepted = TryStrToDateTime(text, value);
    try {
        const TDateTime thrown = StrToDateTime(text);
        if (!accepted || thrown != value) std::abort();
    } catch (const EConvertError&) {
        if (accepted) std::abort();
    }
    if (!accepted) return 0;
    // 1 Jan 0001 to the end of 31 Dec 9999.
    if (!std::isfinite(value) || value < -693594 || value >= 2958466) std::abort();
    TDateTime back = 0;
    if (!TryStrToDateTime(DateTimeToStr(value), back)) std::abort();
    if (std::fabs(back - value) >= 1.0 / 86400) std::abort();
    return 0;
}
