// A small true-colour drawing surface for the artwork generator.

#include "resources/generator/Raster.h"

#include <algorithm>
#include <cmath>

namespace art {

Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(Rgb c, double k)
{
    return {c.r * k, c.g * k, c.b * k};
}

// Clamps to 0..255, then rounds halves up. For example, 254.6 gives 255 and -3 gives 0.
static std::uint8_t ToByte(double v)
{
    v = std::clamp(v, 0.0, 255.0);
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
}

Rgb8 ToRgb8(Rgb c)
{
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b)};
}

double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// e0 may be greater than e1, which makes the ramp fall instead of rise, as in SmoothStep(1.0,
// 0.25, x). For example, x = 0.625 gives t = 0.5 and a result of 0.5.
double SmoothStep(double e0, double e1, double x)
{
    double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// d of -0.5 or less means fully covered, 0.5 or more means not covered, and values between are
// linear. For example, d = 0.2 gives 0.3.
double CoverageFromDistance(double d)
{
    return Clamp01(0.5 - d);
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    // The projection onto the line is clamped to the segment. A zero-length segment measures to
    // its end a.
    double t = len2 > 0 ? Clamp01(((px - ax) * dx + (py - ay) * dy) / len2) : 0;
    double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

Raster::Raster(int width, int height, Rgb fill)
    : iWidth(width), iHeight(height),
      aPixels(static_cast<std::size_t>(width) * height, fill)
{
}

void Raster::Blend(int x, int y, Rgb c, double a)
{
    // An opacity of zero or less leaves the pixel unchanged, and an opacity above 1 is clamped, so
    // the colour replaces the pixel.
    if (x < 0 || y < 0 || x >= iWidth || y >= iHeight || a <= 0)
        return;
    Rgb& p = At(x, y);
    p = Mix(p, c, Clamp01(a));
}

}  // namespace art
