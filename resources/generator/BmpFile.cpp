// Encodes indexed pictures as BMP and ICO files, little-endian, exactly as the formats lay out.

#include "resources/generator/BmpFile.h"

#include <stdexcept>

namespace art {

namespace {

// Little-endian: the low byte goes first, so 0x4D42 is written as 0x42, 0x4D.
void Put16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(Bytes& out, unsigned long v)
{
    Put16(out, static_cast<unsigned>(v & 0xFFFF));
    Put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// Rounds a row's bits up to whole 32-bit words. For example, width 13 at 4 bits is 52 bits, which
// rounds to 2 words or 8 bytes; width 16 at 1 bit rounds to 1 word or 4 bytes.
int RowBytes(int width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// The info header; heightInHeader is doubled for icons, whose mask follows the colour rows.
void PutInfoHeader(Bytes& out, const IndexedImage& image, int bitsPerPixel, int heightInHeader,
                   unsigned long imageSize)
{
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<unsigned long>(image.iWidth));
    Put32(out, static_cast<unsigned long>(heightInHeader));
    // One plane; the next field is the bit depth.
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(bitsPerPixel));
    Put32(out, 0);   // BI_RGB: uncompressed
    Put32(out, imageSize);
    Put32(out, 3780);   // 96 pixels per inch
    Put32(out, 3780);
    // Colours used: 16 or 256, matching the palette entries PutPalette writes.
    Put32(out, 1u << bitsPerPixel);
    Put32(out, 0);
}

void PutPalette(Bytes& out, const IndexedImage& image, int bitsPerPixel)
{
    // Writes exactly 2^bitsPerPixel entries, each as blue, green, red and a zero byte, so the
    // image's palette must hold at least that many.
    for (int i = 0; i < (1 << bitsPerPixel); ++i) {
        const Rgb8& c = image.aPalette[static_cast<std::size_t>(i)];
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
}

void PutPixels(Bytes& out, const IndexedImage& image, int bitsPerPixel)
{
    const int rowBytes = RowBytes(image.iWidth, bitsPerPixel);
    // Rows go bottom-up, each zero-filled to its padded length. At 4 bits the even pixel takes the
    // high nibble: indices 3 then 10 make the byte 0x3A.
    for (int y = image.iHeight - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(rowBytes), 0);
        for (int x = 0; x < image.iWidth; ++x) {
            std::uint8_t v = image.At(x, y);
            if (bitsPerPixel == 8)
                row[static_cast<std::size_t>(x)] = v;
            else if (v >= 16)
                throw std::runtime_error("a 16-colour picture uses a palette index above 15");
            else
                row[static_cast<std::size_t>(x / 2)] |=
                    static_cast<std::uint8_t>(x % 2 ? v : v << 4);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// The icon's AND mask: one bit per pixel, with the leftmost pixel in the top bit and a set bit
// meaning transparent. aTransparent is read top row first, while rows are written bottom-up like
// the colour rows.
void PutMask(Bytes& out, const IconImage& icon)
{
    const IndexedImage& image = icon.image;
    const int rowBytes = RowBytes(image.iWidth, 1);
    for (int y = image.iHeight - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(rowBytes), 0);
        for (int x = 0; x < image.iWidth; ++x)
            if (icon.aTransparent[static_cast<std::size_t>(y) * image.iWidth + x])
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

Bytes EncodeBmp(const IndexedImage& image, int bitsPerPixel)
{
    // A bad depth throws before any byte is produced.
    if (bitsPerPixel != 8 && bitsPerPixel != 4)
        throw std::runtime_error("only 8 and 4 bits per pixel are written");
    const unsigned long pixelBytes =
        static_cast<unsigned long>(RowBytes(image.iWidth, bitsPerPixel)) * image.iHeight;
    // Pixel data starts after both headers and the palette: 14 + 40 + 1024 = 1078 at 8 bits, and
    // 14 + 40 + 64 = 118 at 4 bits.
    const unsigned long offset = kFileHeaderSize + kInfoHeaderSize + 4ul * (1u << bitsPerPixel);
    Bytes out;
    out.insert(out.end(), {'B', 'M'});
    Put32(out, offset + pixelBytes);
    // Two reserved 16-bit fields, both zero.
    Put32(out, 0);
    Put32(out, offset);
    PutInfoHeader(out, image, bitsPerPixel, image.iHeight, pixelBytes);
    PutPalette(out, image, bitsPerPixel);
    PutPixels(out, image, bitsPerPixel);
    return out;
}

// Builds each image's body first, because the directory needs every body's size and offset. A body
// has no file header: it is the info header with the height doubled, the 16-colour palette, the
// pixel rows and then the mask.
Bytes EncodeIco(const std::vector<IconImage>& images)
{
    std::vector<Bytes> bodies;
    for (const IconImage& icon : images) {
        const IndexedImage& image = icon.image;
        const unsigned long colourBytes =
            static_cast<unsigned long>(RowBytes(image.iWidth, 4)) * image.iHeight;
        const unsigned long maskBytes =
            static_cast<unsigned long>(RowBytes(image.iWidth, 1)) * image.iHeight;
        Bytes body;
        PutInfoHeader(body, image, 4, image.iHeight * 2, colourBytes + maskBytes);
        PutPalette(body, image, 4);
        PutPixels(body, image, 4);
        PutMask(body, icon);
        bodies.push_back(std::move(body));
    }
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);   // icon, not cursor
    Put16(out, static_cast<unsigned>(images.size()));
    // Bodies start after the 6-byte header and one 16-byte directory entry per image; for two
    // images that is 38.
    unsigned long offset = 6 + 16 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Width and height take one byte each.
        out.push_back(static_cast<std::uint8_t>(images[i].image.iWidth));
        out.push_back(static_cast<std::uint8_t>(images[i].image.iHeight));
        out.push_back(16);   // colours
        out.push_back(0);
        Put16(out, 1);   // planes
        Put16(out, 4);   // bits per pixel
        Put32(out, bodies[i].size());
        Put32(out, offset);
        offset += bodies[i].size();
    }
    for (const Bytes& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace art
