// Feeds arbitrary bytes to the bitmap loader: it must either load or raise EInvalidGraphic,
// never read outside the bytes it was given.
#include "platform/vcl/Bitmap.h"

#include <cstddef>
#include <cstdint>

// The C++ runtime is loaded ahead of the shared sanitizer runtime; nothing it does before
// start-up needs interception, so the order check is relaxed.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBitmap bitmap(2, 2);
    try {
        bitmap.LoadFromBytes(data, size);
        (void)bitmap.SaveToBytes(24);
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
