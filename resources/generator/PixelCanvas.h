// A 16-colour drawing surface for small pictures (palette bitmaps, icons): shapes are filled
// where they cover a pixel's centre, in the standard VGA colours.
#pragma once

#include "resources/generator/Quantize.h"
#include "resources/generator/Strokes.h"

#include <cstdint>

namespace art {

enum Vga : std::uint8_t { kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver,
                          kGrey, kRed, kLime, kYellow, kBlue, kFuchsia, kAqua, kWhite };

const std::vector<Rgb8>& VgaPalette();   // 256 entries, the first 16 the VGA colours

class PixelCanvas {
public:
    PixelCanvas(int width, int height, Vga fill);
    void Set(int x, int y, Vga c);
    void FillRect(int x0, int y0, int x1, int y1, Vga c);   // right and bottom exclusive
    void FrameRect(int x0, int y0, int x1, int y1, Vga c);
    void FillCircle(double cx, double cy, double r, Vga c);
    // Every pixel whose centre lies within width/2 of the stroke's centre line.
    void DrawStroke(const Stroke& s, double width, Vga c);
    const IndexedImage& Image() const { return image; }

private:
    IndexedImage image;
};

}  // namespace art
