// Feeds arbitrary bytes to the bitmap loader: it must either load or raise EInvalidGraphic,
// never read outside the bytes it was given.
#include "platform/vcl/Bitmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBitmap bitmap(2, 2);
    try {
        bitmap.LoadFromBytes(data, size);
        (void)bitmap.SaveToBytes(24);
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
