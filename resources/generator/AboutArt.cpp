// Draws the About box picture. The box shows the picture from its top-left corner in a
// 361 x 167 area, with its close button over the picture's pixels 8..83 x 120..145.

#include "resources/generator/AboutArt.h"

#include "resources/generator/Emblem.h"
#include "resources/generator/Strokes.h"

#include <cmath>

namespace art {

namespace {

constexpr double kEmblemX = 306, kEmblemY = 68, kEmblemRadius = 40;

void DrawBackground(Raster& raster)
{
    for (int y = 0; y < raster.Height(); ++y) {
        for (int x = 0; x < raster.Width(); ++x) {
            double t = Clamp01((x * 0.6 + y * 1.4) / (kAboutWidth * 0.6 + kAboutHeight * 1.4));
            Rgb c = Mix(Rgb{12, 26, 62}, Rgb{22, 88, 128}, t);
            // Soft light behind the emblem.
            double dx = x + 0.5 - kEmblemX, dy = y + 0.5 - kEmblemY;
            double d = std::sqrt(dx * dx + dy * dy);
            c = Mix(c, Rgb{70, 150, 200}, 0.35 * SmoothStep(110, 30, d));
            // Faint rings spreading from the emblem, like waves from a sender.
            for (double ring : {72.0, 96.0, 122.0, 150.0}) {
                double a = 0.16 * CoverageFromDistance(std::abs(d - ring) - 0.8);
                c = Mix(c, Rgb{150, 210, 235}, a * SmoothStep(170, 60, d));
            }
            raster.At(x, y) = c;
        }
    }
}

void DrawName(Raster& raster)
{
    constexpr double kX = 24, kBaseline = 84, kHeight = 25, kWidth = 0.2;
    double width = 0;
    const StrokeShape word = NameLettering(0.28, &width).Placed(kHeight, kX, kBaseline);
    const double half = kWidth * kHeight / 2;
    for (int y = 20; y < 100; ++y) {
        for (int x = 10; x < 250; ++x) {
            double d = word.Distance(x + 0.5, y + 0.5) - half;
            raster.Blend(x + 2, y + 2, Rgb{4, 10, 30}, 0.35 * CoverageFromDistance(d - 0.5));
            raster.Blend(x, y, Rgb{252, 252, 248}, CoverageFromDistance(d));
        }
    }
    // A gold rule under the name, fading out at both ends.
    const double end = kX + width * kHeight;
    for (int x = static_cast<int>(kX); x < static_cast<int>(end) + 1; ++x) {
        double fade = SmoothStep(kX, kX + 30, x) * SmoothStep(end, end - 30, x);
        raster.Blend(x, 99, Rgb{236, 176, 56}, 0.9 * fade);
        raster.Blend(x, 100, Rgb{236, 176, 56}, 0.45 * fade);
    }
}

}  // namespace

IndexedImage DrawAbout()
{
    Raster raster(kAboutWidth, kAboutHeight, Rgb{});
    DrawBackground(raster);
    DrawEmblem(raster, kEmblemX, kEmblemY, kEmblemRadius);
    DrawName(raster);
    return Quantize(kAboutWidth, kAboutHeight, ToRgb8(raster), std::nullopt);
}

}  // namespace art
