// BMP encoding: uncompressed, bottom-up, with a palette at 1, 4 and 8 bits per pixel. A
// picture with more colours than the palette holds is mapped to the nearest colour of a
// fixed palette (black and white, the 16 classic colours, or a 6x6x6 cube with greys).
#include "platform/vcl/BmpFile.h"

#include "platform/vcl/Bitmap.h"

#include <map>

namespace bmpfile {

namespace {

// BMP fields are little-endian: 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
}

// Gives 2 entries at 1 bit and 16 at 4 bits; otherwise a 216-colour cube on steps of 51 plus 40
// greys, 256 in all, so every index fits a byte.
std::vector<std::uint32_t> FixedPalette(int bits) {
    if (bits == 1) return {0x000000, 0xFFFFFF};
    if (bits == 4)
        return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<std::uint32_t> p;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p.push_back((r * 51 << 16) | (g * 51 << 8) | b * 51);
    for (int i = 0; i < 40; ++i) p.push_back(0x010101u * std::uint32_t(i * 255 / 39));
    return p;
}

// The smallest squared RGB distance wins; on a tie the earlier entry stays, since only a strictly
// smaller distance replaces it.
int Nearest(const std::vector<std::uint32_t>& palette, std::uint32_t c) {
    int best = 0;
    long bestDist = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long d = 0;
        for (int s = 0; s < 24; s += 8) {
            const long diff = long((c >> s) & 0xFF) - long((palette[i] >> s) & 0xFF);
            d += diff * diff;
        }
        if (bestDist < 0 || d < bestDist) best = int(i), bestDist = d;
    }
    return best;
}

// The palette and each pixel's index in it: the picture's own colours when they fit.
std::vector<std::uint32_t> Indexed(const Image& img, int bits, std::vector<std::uint8_t>& idx) {
    std::map<std::uint32_t, int> seen;
    std::vector<std::uint32_t> palette;
    for (std::uint32_t p : img.Pixels) {
        // Scanning stops once one colour more than the palette holds has been seen: at 1 bit a
        // third distinct colour already means the fixed palette.
        if (seen.size() > (1u << bits)) break;
        if (seen.emplace(p & 0xFFFFFF, int(seen.size())).second) palette.push_back(p & 0xFFFFFF);
    }
    const bool own = seen.size() <= (1u << bits);
    if (!own) palette = FixedPalette(bits);
    std::map<std::uint32_t, int> cache;
    idx.reserve(img.Pixels.size());
    for (std::uint32_t p : img.Pixels) {
        p &= 0xFFFFFF;
        // With its own palette every pixel's colour was entered in seen, because the first loop
        // never stopped early.
        auto it = own ? seen.find(p) : cache.find(p);
        if (!own && it == cache.end()) it = cache.emplace(p, Nearest(palette, p)).first;
        idx.push_back(std::uint8_t(it->second));
    }
    // An empty picture gets one black entry, so colours used is not 0, which the decoder would
    // read as a full palette that the file does not hold.
    if (palette.empty()) palette.push_back(0);
    return palette;
}

} // namespace

std::vector<std::uint8_t> Encode(const Image& img, int bits) {
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw EInvalidGraphic("Cannot write a bitmap at " + std::to_string(bits) + " bits");
    std::vector<std::uint8_t> idx;
    const std::vector<std::uint32_t> palette =
        bits <= 8 ? Indexed(img, bits, idx) : std::vector<std::uint32_t>{};
    // Rows are padded to 4 bytes: 3 pixels at 24 bits need 9 bytes and get a stride of 12.
    const std::size_t stride = ((std::size_t(img.Width) * bits + 31) / 32) * 4;
    // File header 14, info header 40, then 4 bytes per palette entry: 1078 with a full 8-bit
    // palette.
    const std::size_t offset = 14 + 40 + 4 * palette.size();
    const std::size_t total = offset + stride * img.Height;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    out.push_back('B'), out.push_back('M');
    Put32(out, std::uint32_t(total)), Put32(out, 0), Put32(out, std::uint32_t(offset));
    // A positive height marks the rows as bottom-up, which is why the loop below writes the
    // picture's last row first.
    Put32(out, 40), Put32(out, std::uint32_t(img.Width)), Put32(out, std::uint32_t(img.Height));
    Put16(out, 1), Put16(out, std::uint16_t(bits)), Put32(out, 0);
    Put32(out, std::uint32_t(stride * img.Height)), Put32(out, 3780), Put32(out, 3780);
    Put32(out, std::uint32_t(palette.size())), Put32(out, 0);
    // Written low byte first, a 0x00RRGGBB word gives the blue, green, red, 0 order of a palette
    // entry.
    for (std::uint32_t c : palette) Put32(out, c);
    for (int y = img.Height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        // The zero fill leaves the padding and the fourth byte of 32-bit pixels at 0, and gives
        // the packing a clean byte to OR into.
        out.resize(rowStart + stride, 0);
        std::uint8_t* row = out.data() + rowStart;
        for (int x = 0; x < img.Width; ++x) {
            const std::size_t i = std::size_t(y) * img.Width + x;
            const std::uint32_t p = img.Pixels[i];
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // The leftmost pixel takes the high bits: at 4 bits x = 2 fills the upper nibble
                // of byte 1 (shift 4), and x = 3 fills its lower one.
                row[x / perByte] |= std::uint8_t(idx[i] << (8 - bits * (x % perByte + 1)));
            } else {
                std::uint8_t* q = row + x * (bits / 8);
                q[0] = std::uint8_t(p), q[1] = std::uint8_t(p >> 8), q[2] = std::uint8_t(p >> 16);
            }
        }
    }
    return out;
}

} // namespace bmpfile
