// The BMP file format: decoding files of 1, 4, 8, 16, 24 and 32 bits per pixel (uncompressed
// or with bit-field masks, bottom-up or top-down, with palettes) and encoding 1, 4, 8, 24 and
// 32 bits per pixel uncompressed.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmpfile {

struct Image {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    std::vector<std::uint32_t> Pixels; // 0x00RRGGBB, top row first
};

// The largest picture a file may describe; anything bigger is taken as a damaged file.
constexpr std::int64_t MaxPixels = std::int64_t(1) << 26;
constexpr int MaxSide = 65535;

// Raises EInvalidGraphic with the reason when the bytes are not a BMP file we can read.
Image Decode(const std::uint8_t* data, std::size_t size);
// The number of bytes the file claims (its header's file size, bounded by what is there).
std::size_t FileSize(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> Encode(const Image& image, int bitsPerPixel);

} // namespace bmpfile
