// Draws the palette bitmaps and the main icon, pixel by pixel in the VGA colours. Silver is
// the background of the palette bitmaps, so no picture uses it for itself.

#include "resources/generator/IconArt.h"

#include "resources/generator/Emblem.h"
#include "resources/generator/PixelCanvas.h"

#include <cmath>

namespace art {

namespace {

// Each fill paints over the ones before it, so the order builds the lamp from the outside in: a
// black outline disc, a grey bezel, a one-pixel white arc on the upper-left quadrant at radius 9,
// a maroon rim, a red lens moved up and left, and a small white glint drawn last.
IndexedImage Led()
{
    PixelCanvas c(kPaletteSize, kPaletteSize, kSilver);
    c.FillCircle(12, 12, 11.0, kBlack);
    c.FillCircle(12, 12, 9.9, kGrey);
    c.DrawStroke(Arc(12, 12, 9, kUpperLeft), 1, kWhite);
    c.FillCircle(12, 12, 7.6, kMaroon);
    c.FillCircle(11.4, 11.4, 6.4, kRed);
    c.FillCircle(9.2, 9.2, 1.9, kWhite);
    return c.Image();
}

IndexedImage LogPage()
{
    PixelCanvas c(kPaletteSize, kPaletteSize, kSilver);
    c.FillRect(4, 2, 20, 23, kBlack);
    c.FillRect(5, 3, 19, 22, kWhite);
    // The folded corner: cut off above the diagonal, the flap below it outlined.
    for (int b = 0; b < 6; ++b)
        for (int a = 0; a < 6; ++a) {
            // The corner covers x 14..19 and y 2..7. Cells above the diagonal (a > b) go back to
            // silver. The diagonal, the left column (a == 0) and the bottom row (b == 5) are
            // black, and the rest is white. For example, a=3, b=1 gives silver, a=0, b=3 gives
            // black, and a=2, b=4 gives white.
            Vga v = a > b ? kSilver : (a == b || a == 0 || b == 5 ? kBlack : kWhite);
            c.Set(14 + a, 2 + b, v);
        }
    // There are five text lines at y = 8, 11, 14, 17 and 20. Each has a red mark at x 6..7 and a
    // navy bar that starts at x 9 and runs lengths[i] pixels. For i=3 this gives y 17 and a bar
    // over x 9..17.
    const int lengths[] = {4, 8, 6, 9, 5};
    for (int i = 0; i < 5; ++i) {
        const int y = 8 + 3 * i;
        c.FillRect(6, y, 8, y + 1, kRed);
        c.FillRect(9, y, 9 + lengths[i], y + 1, kNavy);
    }
    return c.Image();
}

// A navy rim, a white face, four 2 x 2 black ticks at top, bottom, left and right, then the needle
// as two thick strokes from the centre: blue towards the lower left and red towards the upper
// right. The black pivot is filled last so it covers where both halves meet.
IndexedImage Compass()
{
    PixelCanvas c(kPaletteSize, kPaletteSize, kSilver);
    c.FillCircle(12, 12, 11.2, kNavy);
    c.FillCircle(12, 12, 9.4, kWhite);
    c.FillRect(11, 3, 13, 5, kBlack);
    c.FillRect(11, 19, 13, 21, kBlack);
    c.FillRect(3, 11, 5, 13, kBlack);
    c.FillRect(19, 11, 21, 13, kBlack);
    c.DrawStroke(Segment(12, 12, 7.6, 18.6), 2.8, kBlue);
    c.DrawStroke(Segment(12, 12, 16.4, 5.4), 2.8, kRed);
    c.FillCircle(12, 12, 1.6, kBlack);
    return c.Image();
}

// The window is a black frame with a navy title bar (y 7..9) carrying a small white box, and three
// grey lines of text. The pin is drawn after the window so it overlaps it: a grey needle running
// down into the window, then a maroon head, a red inner disc and one white pixel.
IndexedImage WindowWithPin()
{
    PixelCanvas c(kPaletteSize, kPaletteSize, kSilver);
    c.FillRect(1, 6, 20, 23, kBlack);
    c.FillRect(2, 7, 19, 10, kNavy);
    c.FillRect(2, 10, 19, 22, kWhite);
    c.FillRect(15, 8, 17, 9, kWhite);
    c.FillRect(4, 13, 12, 14, kGrey);
    c.FillRect(4, 16, 15, 17, kGrey);
    c.FillRect(4, 19, 10, 20, kGrey);
    c.DrawStroke(Segment(19.5, 5.5, 15.5, 10.5), 1.3, kGrey);
    c.FillCircle(19.6, 4.4, 3.6, kMaroon);
    c.FillCircle(19.2, 4.0, 2.7, kRed);
    c.Set(18, 2, kWhite);
    return c.Image();
}

IndexedImage Antenna()
{
    PixelCanvas c(kPaletteSize, kPaletteSize, kSilver);
    // Waves on both sides of the mast head, within 45 degrees of the horizontal.
    for (int y = 0; y < kPaletteSize; ++y)
        for (int x = 0; x < kPaletteSize; ++x) {
            // This is the pixel centre measured from the mast head at (12, 7).
            double dx = x + 0.5 - 12, dy = y + 0.5 - 7;
            double d = std::sqrt(dx * dx + dy * dy);
            // This skips pixels where |dy| > 0.9 |dx|, so only the left and right wedges keep
            // waves. For example, dx=4, dy=3.5 is kept, since 3.5 is not above 3.6, but dx=4, dy=4
            // is skipped.
            if (std::abs(dy) > std::abs(dx) * 0.9)
                continue;
            // Two rings, each 1.4 pixels wide: blue around radius 5 and navy around radius 9. A
            // centre at distance 9.3 falls within 0.7 of 9 and turns navy.
            if (std::abs(d - 5) <= 0.7)
                c.Set(x, y, kBlue);
            else if (std::abs(d - 9) <= 0.7)
                c.Set(x, y, kNavy);
        }
    // The mast, legs and red head go over the waves. The base box with its two lime lights and
    // black slot is drawn last, over the mast's foot.
    c.DrawStroke(Segment(12, 8, 12, 19), 2, kBlack);
    c.DrawStroke(Segment(12, 11, 8, 19), 1, kGrey);
    c.DrawStroke(Segment(12, 11, 16, 19), 1, kGrey);
    c.FillCircle(12, 7, 2.1, kRed);
    c.FillRect(4, 18, 20, 23, kBlack);
    c.FillRect(5, 19, 19, 22, kGrey);
    c.FillRect(6, 20, 8, 21, kLime);
    c.FillRect(9, 20, 11, 21, kLime);
    c.FillRect(13, 20, 18, 21, kBlack);
    return c.Image();
}

// In emblem units v grows downwards, so the lower part of the ring (v > 0.3) and of the disc (v >
// 0.25) takes the darker shade. kNone falls through to black, and MainIcon also marks those pixels
// transparent.
Vga EmblemColour(EmblemPart part, double v)
{
    switch (part) {
    case EmblemPart::kRing:
        return v > 0.3 ? kOlive : kYellow;
    case EmblemPart::kDisc:
        return v > 0.25 ? kNavy : kBlue;
    case EmblemPart::kLetter:
        return kWhite;
    case EmblemPart::kNone:
        break;
    }
    return kBlack;
}

}  // namespace

std::vector<NamedPicture> PaletteBitmaps()
{
    // Each resource name is paired with its picture, in a fixed order.
    return {{"TLED", Led()},
            {"TDRALLOG", LogPage()},
            {"TCOMPASS", Compass()},
            {"TVALWIN", WindowWithPin()},
            {"TDRALUDPSVR", Antenna()}};
}

IconImage MainIcon(int size)
{
    PixelCanvas canvas(size, size, kBlack);
    // The transparency mask has one flag per pixel, in the same row-major order as the pixels.
    IconImage icon{canvas.Image(), std::vector<bool>(static_cast<std::size_t>(size) * size)};
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixel centres are mapped so that the first and last ones land exactly on -1 and 1.
            // For size 32, half is 16, so x=0 gives (0.5-16)/15.5 = -1 and x=31 gives 1.
            double u = (x + 0.5 - half) / (half - 0.5), v = (y + 0.5 - half) / (half - 0.5);
            EmblemPart part = EmblemPartAt(u, v);
            std::size_t i = static_cast<std::size_t>(y) * size + x;
            icon.aTransparent[i] = part == EmblemPart::kNone;
            icon.image.aPixels[i] = EmblemColour(part, v);
        }
    return icon;
}

}  // namespace art
