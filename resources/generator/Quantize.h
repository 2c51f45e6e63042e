// Reduces a true-colour picture to a 256-colour palette by median cut, for the 8-bit bitmaps.
// One colour can be reserved (a transparent background): it keeps index 0, only pixels of
// exactly that colour use it, and no other entry of the palette holds it.
#pragma once

#include "resources/generator/Raster.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace art {

struct IndexedImage {
    int iWidth = 0;
    int iHeight = 0;
    std::vector<Rgb8> aPalette;          // always 256 entries
    std::vector<std::uint8_t> aPixels;   // top row first
    std::uint8_t At(int x, int y) const { return aPixels[static_cast<std::size_t>(y) * iWidth + x]; }
};

std::vector<Rgb8> ToRgb8(const Raster& raster);

IndexedImage Quantize(int width, int height, const std::vector<Rgb8>& pixels,
                      std::optional<Rgb8> reserved);

}  // namespace art
