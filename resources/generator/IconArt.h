// Draws the small 16-colour pictures: the designer's palette bitmaps (24 x 24, on a silver
// background that includes the lower-left pixel) and the main icon with the emblem.
#pragma once

#include "resources/generator/BmpFile.h"

#include <string>
#include <vector>

namespace art {

constexpr int kPaletteSize = 24;

struct NamedPicture {
    std::string sName;   // the resource name, e.g. "TLED"
    IndexedImage image;
};

std::vector<NamedPicture> PaletteBitmaps();   // TLED, TDRALLOG, TCOMPASS, TVALWIN, TDRALUDPSVR
IconImage MainIcon(int size);                 // 32 or 16 pixels square

}  // namespace art
