// The product emblem, described in a unit circle so that it scales to any size.

#include "resources/generator/Emblem.h"

#include "resources/generator/Strokes.h"

#include <cmath>

namespace art {

namespace {

// Radius of the blue disc; from here out to 1 lies the gold ring.
constexpr double kDisc = 0.84;
constexpr double kLetterWidth = 0.2;

// Built on the first call and then shared by EmblemPartAt and DrawEmblem. It is three strokes (up,
// diagonal down, up), scaled by 0.72 and offset by half its scaled width and height.
const StrokeShape& Letter()
{
    static const StrokeShape letter = [] {
        StrokeShape n{{Segment(0, 0, 0, -1.45), Segment(0, -1.45, 0.95, 0),
                       Segment(0.95, 0, 0.95, -1.45)}};
        return n.Placed(0.72, -0.95 * 0.72 / 2, 1.45 * 0.72 / 2);
    }();
    return letter;
}

}  // namespace

// Classifies a point in unit-circle coordinates. For example, (0, 0.9) lies in the ring and (0,
// 1.2) lies outside. Inside the disc, a point within half the stroke width (0.1) of the letter
// belongs to the letter.
EmblemPart EmblemPartAt(double u, double v)
{
    double r = std::sqrt(u * u + v * v);
    if (r > 1)
        return EmblemPart::kNone;
    if (r > kDisc)
        return EmblemPart::kRing;
    return Letter().Distance(u, v) <= kLetterWidth / 2 ? EmblemPart::kLetter : EmblemPart::kDisc;
}

void DrawEmblem(Raster& raster, double cx, double cy, double radius)
{
    // At radius 40 one pixel is 0.025 units; dividing distances by this turns them into pixels for
    // the edge coverage.
    const double px = 1 / radius;   // one pixel in emblem units
    // The box reaches past the radius so that edge pixels of the circle are visited.
    const int x0 = static_cast<int>(cx - radius) - 1, x1 = static_cast<int>(cx + radius) + 2;
    const int y0 = static_cast<int>(cy - radius) - 1, y1 = static_cast<int>(cy + radius) + 2;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            double u = (x + 0.5 - cx) * px, v = (y + 0.5 - cy) * px;
            double r = std::sqrt(u * u + v * v);
            // v runs from -1 at the top to 1 at the bottom, so the gold and blue go from light at
            // the top to dark at the bottom.
            double shade = 0.5 - 0.5 * v;   // 1 at the top
            Rgb gold = Mix(Rgb{178, 112, 24}, Rgb{255, 214, 102}, shade);
            // The layers are blended back to front (shadow, gold ring, disc, letter), so each one
            // covers the one before it.
            raster.Blend(x, y, Rgb{6, 14, 36}, 0.45 * CoverageFromDistance((r - 1.06) / px));
            raster.Blend(x, y, gold, CoverageFromDistance((r - 1) / px));
            Rgb disc = Mix(Rgb{18, 46, 130}, Rgb{52, 124, 226}, shade);
            raster.Blend(x, y, disc, CoverageFromDistance((r - kDisc) / px));
            double letter = Letter().Distance(u, v) - kLetterWidth / 2;
            raster.Blend(x, y, Rgb{250, 250, 246}, CoverageFromDistance(letter / px));
        }
    }
}

}  // namespace art
