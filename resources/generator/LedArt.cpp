// Draws the LED lamp pictures. Coordinates are pixel centres; the light comes from the upper
// left, the lens is a dome of radius kLens inside a bevelled ring reaching kBezel.

#include "resources/generator/LedArt.h"

#include <cmath>

namespace art {

namespace {

constexpr double kCentre = kLedSize / 2.0;
constexpr double kLens = 37.0;
constexpr double kBezel = 46.0;
// The grey the outer edge is smoothed against, close to the face of a dialog.
constexpr Rgb kEdgeGrey{200, 200, 196};

struct Light {
    double x = -0.42, y = -0.52, z = 0.74;
};

Rgb LensColour(const LedColour& colour, bool lit, double dx, double dy)
{
    double u = dx / kLens, v = dy / kLens;
    double r2 = u * u + v * v;
    double nz = std::sqrt(std::max(0.0, 1 - r2));
    Light l;
    double diffuse = std::max(0.0, u * l.x + v * l.y + nz * l.z);
    Rgb c;
    if (lit) {
        c = Scale(colour.lit, 0.62 + 0.45 * diffuse);
        double core = (1 - r2) * (1 - r2);
        c = Mix(c, Rgb{255, 255, 250}, 0.4 * core * core);
    } else {
        c = Scale(colour.dark, 0.45 + 0.75 * diffuse);
        // Light from the room caught on the lower rim of the dark lens.
        double sx = u - 0.05, sy = v - 0.55;
        double glint = SmoothStep(0.45, 0.0, std::sqrt(sx * sx * 0.6 + sy * sy * 2.2));
        c = Mix(c, Scale(colour.dark, 1.9), 0.5 * glint);
    }
    double hx = (u + 0.36) / 0.34, hy = (v + 0.42) / 0.22;
    double spot = SmoothStep(1.0, 0.25, std::sqrt(hx * hx + hy * hy));
    return Mix(c, Rgb{255, 255, 255}, (lit ? 0.9 : 0.7) * spot);
}

Rgb BezelColour(const LedColour& colour, bool lit, double dx, double dy, double r)
{
    double t = (r - kLens) / (kBezel - kLens);       // 0 at the lens, 1 outside
    double facing = -(dx + dy) / (r * std::sqrt(2.0));   // 1 towards the light
    // The outer half slopes towards the light, the inner half away from it.
    double slope = t > 0.5 ? facing : -facing;
    double grey = 118 + 70 * slope * (t > 0.5 ? 1.0 : 0.8);
    Rgb c{grey, grey, grey * 1.02};
    if (lit)
        c = Mix(c, Mix(colour.lit, Rgb{255, 255, 255}, 0.25), 0.55 * (1 - t) * (1 - t));
    return c;
}

}  // namespace

const std::vector<LedColour>& LedColours()
{
    static const std::vector<LedColour> colours = {
        {"RED", {255, 38, 28}, {92, 14, 12}},
        {"YELLOW", {255, 226, 36}, {96, 84, 14}},
        {"BLUE", {40, 112, 255}, {14, 30, 98}},
        {"GREEN", {40, 235, 60}, {12, 84, 22}},
        {"ORANGE", {255, 138, 18}, {102, 50, 10}},
        {"WHITE", {246, 246, 240}, {112, 112, 108}},
    };
    return colours;
}

IndexedImage DrawLed(const LedColour& colour, bool lit)
{
    Raster raster(kLedSize, kLedSize, Rgb{kLedBackground.r * 1.0, kLedBackground.g * 1.0,
                                          kLedBackground.b * 1.0});
    for (int y = 0; y < kLedSize; ++y) {
        for (int x = 0; x < kLedSize; ++x) {
            double dx = x + 0.5 - kCentre, dy = y + 0.5 - kCentre;
            double r = std::sqrt(dx * dx + dy * dy);
            double outer = CoverageFromDistance(r - kBezel);
            // Edge pixels mostly outside stay background, so the outline stays clean.
            if (outer < 0.3)
                continue;
            Rgb bezel = BezelColour(colour, lit, dx, dy, std::max(r, 1.0));
            Rgb c = Mix(kEdgeGrey, bezel, outer);
            double inLens = CoverageFromDistance(r - kLens);
            if (inLens > 0)
                c = Mix(c, LensColour(colour, lit, dx, dy), inLens);
            raster.At(x, y) = c;
        }
    }
    return Quantize(kLedSize, kLedSize, ToRgb8(raster), kLedBackground);
}

}  // namespace art
