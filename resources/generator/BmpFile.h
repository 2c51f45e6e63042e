// Encodes indexed pictures as uncompressed BMP files (8 and 4 bits per pixel) and as ICO files.
// A BMP file is the 14-byte file header followed by the resource form of the bitmap: the
// 40-byte info header, the palette and the bottom-up pixel rows padded to 4 bytes.
#pragma once

#include "resources/generator/Quantize.h"

#include <cstdint>
#include <vector>

namespace art {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

// bitsPerPixel is 8 (256 palette entries written) or 4 (the first 16 entries written;
// every pixel index must be below 16).
Bytes EncodeBmp(const IndexedImage& image, int bitsPerPixel);

struct IconImage {
    IndexedImage image;               // 16 colours
    std::vector<bool> aTransparent;   // one per pixel, top row first
};

// An icon file holding each image at 4 bits per pixel with its transparency mask.
Bytes EncodeIco(const std::vector<IconImage>& images);

}  // namespace art
