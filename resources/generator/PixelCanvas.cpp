// A 16-colour drawing surface for small pictures.

#include "resources/generator/PixelCanvas.h"

namespace art {

// The 16 colours are listed in the order of the Vga enum, so an enum value is its own palette
// index. resize pads the list to 256 zero (black) entries to fit IndexedImage's palette. The
// lambda runs once, on first use.
const std::vector<Rgb8>& VgaPalette()
{
    static const std::vector<Rgb8> palette = [] {
        std::vector<Rgb8> p = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                               {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        p.resize(256);
        return p;
    }();
    return palette;
}

// Every pixel starts as the fill colour's index.
PixelCanvas::PixelCanvas(int width, int height, Vga fill)
    : image{width, height, VgaPalette(),
            std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, fill)}
{
}

// Coordinates outside the picture are ignored, so shapes may run past the edges.
void PixelCanvas::Set(int x, int y, Vga c)
{
    if (x >= 0 && y >= 0 && x < image.iWidth && y < image.iHeight)
        image.aPixels[static_cast<std::size_t>(y) * image.iWidth + x] = c;
}

void PixelCanvas::FillRect(int x0, int y0, int x1, int y1, Vga c)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            Set(x, y, c);
}

// Draws four one-pixel bands just inside the rectangle, using the same exclusive right and bottom
// edges as FillRect. The corner pixels are set twice.
void PixelCanvas::FrameRect(int x0, int y0, int x1, int y1, Vga c)
{
    FillRect(x0, y0, x1, y0 + 1, c);
    FillRect(x0, y1 - 1, x1, y1, c);
    FillRect(x0, y0, x0 + 1, y1, c);
    FillRect(x1 - 1, y0, x1, y1, c);
}

// Every pixel of the canvas is tested, not just a box around the circle, so each call costs width
// times height tests.
void PixelCanvas::FillCircle(double cx, double cy, double r, Vga c)
{
    for (int y = 0; y < image.iHeight; ++y)
        for (int x = 0; x < image.iWidth; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r)
                Set(x, y, c);
        }
}

// Like FillCircle, this scans the whole canvas and tests each pixel centre.
void PixelCanvas::DrawStroke(const Stroke& s, double width, Vga c)
{
    for (int y = 0; y < image.iHeight; ++y)
        for (int x = 0; x < image.iWidth; ++x)
            if (StrokeDistance(s, x + 0.5, y + 0.5) <= width / 2)
                Set(x, y, c);
}

}  // namespace art
