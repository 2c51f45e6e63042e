// BMP decoding and encoding. Every length and offset read from a file is checked against the
// bytes actually there before it is used, so a damaged file raises instead of reading past
// its end.
#include "platform/vcl/BmpFile.h"

#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace bmpfile {

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Little-endian reads over the file's bytes; each read calls Need first, so none goes past Size.
struct Reader {
    const std::uint8_t* Data;
    std::size_t Size;

    // The top byte is widened before the shift, so a value of 0x80 or more does not land in the
    // sign bit of an int.
    std::uint32_t U32(std::size_t at) const {
        Need(at, 4);
        return Data[at] | (Data[at + 1] << 8) | (Data[at + 2] << 16) |
               (std::uint32_t(Data[at + 3]) << 24);
    }
    std::uint16_t U16(std::size_t at) const {
        Need(at, 2);
        return std::uint16_t(Data[at] | (Data[at + 1] << 8));
    }
    // Checking at first lets count be compared with Size - at without wrapping: Size 10, at 8,
    // count 4 fails because 4 > 2.
    void Need(std::size_t at, std::size_t count) const {
        if (at > Size || count > Size - at) Fail("the file is truncated");
    }
    [[noreturn]] static void Fail(const AnsiString& why) {
        throw EInvalidGraphic("Bitmap image is not valid: " + why);
    }
};

struct Header {
    // Held in 64 bits, so the area in Validate and the negation of the smallest 32-bit height
    // cannot overflow.
    std::int64_t Width = 0, Height = 0;
    int Bits = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint32_t Masks[3] = {0, 0, 0};
    std::vector<std::uint32_t> Palette;
    std::size_t PixelOffset = 0;
    bool TopDown = false;
};

// Only at 8 bits or fewer: takes colours used, or 2^bits when that is 0, reading blue, green and
// red from each entry into 0x00RRGGBB.
void ReadPalette(const Reader& r, Header& h, std::size_t at, std::uint32_t used, int entry) {
    if (h.Bits > 8) return;
    const std::uint32_t count = used ? used : (1u << h.Bits);
    if (count > 256) Reader::Fail("the palette is too large");
    r.Need(at, std::size_t(count) * entry);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = r.Data + at + i * entry;
        h.Palette.push_back(p[0] | (p[1] << 8) | (p[2] << 16));
    }
}

Header ReadHeader(const Reader& r) {
    r.Need(0, 14);
    if (r.Data[0] != 'B' || r.Data[1] != 'M') Reader::Fail("the file does not start with BM");
    Header h;
    h.PixelOffset = r.U32(10);
    const std::uint32_t infoSize = r.U32(14);
    // The 12-byte core header: 16-bit width and signed height at 18 and 20, depth at 24, and
    // 3-byte palette entries from 26.
    if (infoSize == 12) {
        h.Width = r.U16(18), h.Height = std::int16_t(r.U16(20)), h.Bits = r.U16(24);
        ReadPalette(r, h, 26, 0, 3);
    } else if (infoSize >= 40 && infoSize <= 1024) {
        h.Width = std::int32_t(r.U32(18));
        h.Height = std::int32_t(r.U32(22));
        h.Bits = r.U16(28);
        h.Compression = r.U32(30);
        std::size_t after = 14 + infoSize;
        if (h.Compression == BI_BITFIELDS) {
            // Headers of 52 bytes or more hold the masks at 54; after a 40-byte header the masks
            // follow it, and the palette moves from 54 to 66.
            const std::size_t maskAt = infoSize >= 52 ? 54 : after;
            for (int i = 0; i < 3; ++i) h.Masks[i] = r.U32(maskAt + 4 * i);
            if (infoSize < 52) after += 12;
        }
        ReadPalette(r, h, after, r.U32(46), 4);
    } else {
        Reader::Fail("unknown header size " + std::to_string(infoSize));
    }
    // A negative height means the top row is stored first; from here on the height is positive.
    if (h.Height < 0) h.TopDown = true, h.Height = -h.Height;
    return h;
}

void Validate(const Reader& r, const Header& h) {
    const bool bitsOk = h.Bits == 1 || h.Bits == 4 || h.Bits == 8 || h.Bits == 16 ||
                        h.Bits == 24 || h.Bits == 32;
    if (!bitsOk) Reader::Fail("unsupported depth of " + std::to_string(h.Bits) + " bits");
    // Bit fields are accepted only at 16 or 32 bits; any compression code other than BI_RGB or
    // BI_BITFIELDS is refused.
    if (h.Compression == BI_BITFIELDS ? (h.Bits != 16 && h.Bits != 32)
                                      : h.Compression != BI_RGB)
        Reader::Fail("unsupported compression " + std::to_string(h.Compression));
    // The area bound is 2^26 pixels, so 8192 x 8192 passes and 8193 x 8192 fails.
    if (h.Width < 0 || h.Width > MaxSide || h.Height > MaxSide ||
        h.Width * h.Height > MaxPixels)
        Reader::Fail("absurd size " + std::to_string(h.Width) + " x " + std::to_string(h.Height));
    if (h.Bits <= 8 && h.Palette.empty()) Reader::Fail("the palette is missing");
    const std::size_t stride = ((std::size_t(h.Width) * h.Bits + 31) / 32) * 4;
    // Every row must lie within the file, so Decode reads the rows without further checks.
    r.Need(h.PixelOffset, stride * std::size_t(h.Height));
}

// A channel picked out by a bit-field mask, scaled to 8 bits.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
    if (!mask) return 0;
    // Shifts down to the mask's lowest set bit. For 0x7C00 the shift is 10 and max is 31, so a
    // channel value of 16 becomes 16 * 255 / 31 = 131.
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const std::uint32_t max = mask >> shift;
    return ((value & mask) >> shift) * 255 / max;
}

std::uint32_t DecodePixel(const Header& h, const std::uint8_t* row, int x) {
    switch (h.Bits) {
    case 1:
    case 4:
    case 8: {
        const int perByte = 8 / h.Bits;
        // The leftmost pixel is in the high bits: at 1 bit, x = 10 lies in byte 1 with a shift of
        // 5.
        const int shift = 8 - h.Bits * (x % perByte + 1);
        const std::uint32_t index = (row[x / perByte] >> shift) & ((1u << h.Bits) - 1);
        // An index beyond a short palette shows as black rather than reading past it.
        return index < h.Palette.size() ? h.Palette[index] : 0;
    }
    // Without bit fields, 16 bits are split 5-5-5 and the top bit is unused.
    case 16: {
        const std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        const bool fields = h.Compression == BI_BITFIELDS;
        const std::uint32_t rm = fields ? h.Masks[0] : 0x7C00, gm = fields ? h.Masks[1] : 0x03E0,
                            bm = fields ? h.Masks[2] : 0x001F;
        return (Channel(v, rm) << 16) | (Channel(v, gm) << 8) | Channel(v, bm);
    }
    case 24:
        return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: {
        const std::uint8_t* p = row + 4 * x;
        const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        // Plain 32-bit pixels drop the fourth byte.
        if (h.Compression != BI_BITFIELDS) return v & 0xFFFFFF;
        return (Channel(v, h.Masks[0]) << 16) | (Channel(v, h.Masks[1]) << 8) |
               Channel(v, h.Masks[2]);
    }
    }
}

} // namespace

Image Decode(const std::uint8_t* data, std::size_t size) {
    const Reader r{data, size};
    const Header h = ReadHeader(r);
    Validate(r, h);
    Image img;
    img.Width = int(h.Width), img.Height = int(h.Height), img.BitsPerPixel = h.Bits;
    img.Pixels.resize(std::size_t(h.Width) * h.Height);
    const std::size_t stride = ((std::size_t(h.Width) * h.Bits + 31) / 32) * 4;
    for (int y = 0; y < img.Height; ++y) {
        // Bottom-up files hold the last row first: with a height of 3, y = 0 reads file row 2.
        const int fileRow = h.TopDown ? y : img.Height - 1 - y;
        const std::uint8_t* row = data + h.PixelOffset + stride * fileRow;
        for (int x = 0; x < img.Width; ++x)
            img.Pixels[std::size_t(y) * img.Width + x] = DecodePixel(h, row, x);
    }
    return img;
}

std::size_t FileSize(const std::uint8_t* data, std::size_t size) {
    // Below 6 bytes the size field cannot be read; a claimed size under 14 or beyond the data
    // gives all the bytes.
    if (size < 6) return size;
    const std::size_t claimed = Reader{data, size}.U32(2);
    return claimed >= 14 && claimed <= size ? claimed : size;
}

} // namespace bmpfile
