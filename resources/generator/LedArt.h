// Draws the LED lamp pictures: a domed lens in a metal bezel, lit (bright, glowing, light
// spilling onto the bezel) or dark (dim, with a faint reflection), on a uniform background.
#pragma once

#include "resources/generator/Quantize.h"

#include <string>
#include <vector>

namespace art {

struct LedColour {
    std::string sName;   // as in the resource names: "RED" gives "REDLEDON" and "REDLEDOFF"
    Rgb lit;
    Rgb dark;
};

// The background shown transparent: magenta, a colour no lamp ever contains.
constexpr Rgb8 kLedBackground{255, 0, 255};
constexpr int kLedSize = 100;

const std::vector<LedColour>& LedColours();   // red, yellow, blue, green, orange, white
IndexedImage DrawLed(const LedColour& colour, bool lit);

}  // namespace art
