// The product emblem: a gold ring round a blue disc carrying a white N. Shared by the About
// picture and the main icon so both show the same mark.
#pragma once

#include "resources/generator/Raster.h"

namespace art {

// Draws the emblem centred at (cx, cy) with the given radius in pixels.
void DrawEmblem(Raster& raster, double cx, double cy, double radius);

// Colours of the emblem for pictures limited to 16 colours.
enum class EmblemPart { kNone, kRing, kDisc, kLetter };
// The part of the emblem (radius 1, centred at 0) at the point (u, v).
EmblemPart EmblemPartAt(double u, double v);

}  // namespace art
