// Draws the About box picture: a deep blue gradient with the emblem, the product name in
// hand-made letters and faint rings, leaving the lower left (under the button) calm.
#pragma once

#include "resources/generator/Quantize.h"

namespace art {

constexpr int kAboutWidth = 363;
constexpr int kAboutHeight = 168;

IndexedImage DrawAbout();

}  // namespace art
