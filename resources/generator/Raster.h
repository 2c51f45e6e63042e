// A small true-colour drawing surface for the artwork generator: pixels as doubles in 0..255,
// with the blending and shape coverage helpers every picture uses.
// Only +, -, *, / and sqrt are used, so the output is identical on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

Rgb Mix(Rgb a, Rgb b, double t);   // t = 0 gives a, t = 1 gives b
Rgb Scale(Rgb c, double k);
Rgb8 ToRgb8(Rgb c);                // clamps and rounds
double Clamp01(double v);
double SmoothStep(double e0, double e1, double x);

// Coverage of a pixel by a shape whose signed distance (negative inside) is d, over one pixel.
double CoverageFromDistance(double d);

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by);

class Raster {
public:
    Raster(int width, int height, Rgb fill);
    int Width() const { return iWidth; }
    int Height() const { return iHeight; }
    Rgb& At(int x, int y) { return aPixels[static_cast<std::size_t>(y) * iWidth + x]; }
    const Rgb& At(int x, int y) const { return aPixels[static_cast<std::size_t>(y) * iWidth + x]; }
    // Blends colour c over pixel (x, y) with opacity a; outside pixels are ignored.
    void Blend(int x, int y, Rgb c, double a);

private:
    int iWidth;
    int iHeight;
    std::vector<Rgb> aPixels;
};

}  // namespace art
