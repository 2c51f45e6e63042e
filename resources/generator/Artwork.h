// The list of every picture the packages carry, with its place under resources/ and its bytes.
#pragma once

#include "resources/generator/BmpFile.h"

#include <string>
#include <vector>

namespace art {

struct ArtFile {
    std::string sPath;   // relative to the resources folder, e.g. "led/REDLEDON.bmp"
    Bytes aData;
};

std::vector<ArtFile> AllArtwork();

}  // namespace art
