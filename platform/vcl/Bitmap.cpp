// TGraphic and TBitmap's pixel buffer: sizing, pixel access, transparency and copying.
#include "platform/vcl/Bitmap.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/BmpFile.h"
#include "platform/vcl/Canvas.h"

#include <algorithm>

// Implements the change notification and transparency flag shared by graphics, and a bitmap held
// as a row-major vector of 0xRRGGBB pixels. Resizing keeps the overlapping top-left area, fills
// new pixels with white, points an existing canvas at the new buffer and notifies OnChange. Pixel
// reads outside the bitmap give clNone and writes there are ignored.
NV_IMPLEMENT_CLASS(TGraphic, TPersistent)
NV_IMPLEMENT_CLASS(TBitmap, TGraphic)

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

void TGraphic::SetTransparent(bool value) {
    // Setting the same value raises no change notification.
    if (value == FTransparent) return;
    FTransparent = value;
    Changed();
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { Resize(width, height); }

TBitmap::~TBitmap() = default;

void TBitmap::Resize(int width, int height) {
    // Negative sizes count as 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    // Gigabytes of pixels would exhaust memory long before anything could be drawn on them.
    if (std::int64_t(width) * height > bmpfile::MaxPixels)
        throw EOutOfResources(Format("A bitmap of %d x %d pixels is too large", width, height));
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0xFFFFFF);
    // Going from 4 x 3 to 2 x 5 keeps the top-left 2 x 3 pixels; rows 3 and 4 stay white.
    const int keepW = std::min(width, FWidth), keepH = std::min(height, FHeight);
    for (int y = 0; y < keepH; ++y)
        std::copy_n(FPixels.begin() + std::size_t(y) * FWidth, keepW,
                    pixels.begin() + std::size_t(y) * width);
    FPixels.swap(pixels);
    FWidth = width;
    FHeight = height;
    // The pixel buffer was replaced, so a canvas made earlier is pointed at it again.
    if (FCanvas) FCanvas->SetSurface(this);
    Changed();
}

void TBitmap::SetWidth(int value) { Resize(value, FHeight); }
void TBitmap::SetHeight(int value) { Resize(FWidth, value); }
void TBitmap::SetSize(int width, int height) { Resize(width, height); }

TCanvas* TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
    return FCanvas.get();
}

// No bounds check: y must be in 0..Height-1.
std::uint32_t* TBitmap::ScanLine(int y) { return FPixels.data() + std::size_t(y) * FWidth; }
const std::uint32_t* TBitmap::ScanLine(int y) const {
    return FPixels.data() + std::size_t(y) * FWidth;
}

std::uint32_t TBitmap::ColorToPixel(TColor color) {
    const TColor c = ColorToRGB(color);
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
    return std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

TColor TBitmap::PixelToColor(std::uint32_t pixel) {
    return RGB(Byte(pixel >> 16), Byte(pixel >> 8), Byte(pixel));
}

TColor TBitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
    return PixelToColor(ScanLine(y)[x]);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    ScanLine(y)[x] = ColorToPixel(color);
}

TColor TBitmap::TransparentColor() const {
    if (FTransparentMode == tmFixed) return FTransparentColor;
    // In automatic mode the bottom-left pixel is the transparent colour; an empty bitmap gives
    // clDefault.
    return Empty() ? clDefault : GetPixel(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
    FTransparentColor = value;
    // Setting clDefault returns to automatic mode.
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    Changed();
}

void TBitmap::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TBitmap*>(source);
    if (!other) {
        // A null source empties the bitmap; other graphic types go to the inherited Assign.
        if (!source) {
            Resize(0, 0);
            return;
        }
        return TGraphic::Assign(source);
    }
    if (other == this) return;
    FWidth = other->FWidth;
    FHeight = other->FHeight;
    FPixels = other->FPixels;
    FPixelFormat = other->FPixelFormat;
    FTransparent = other->FTransparent;
    FTransparentMode = other->FTransparentMode;
    FTransparentColor = other->FTransparentColor;
    // The copied pixels replaced the buffer, so an existing canvas is pointed at it again.
    if (FCanvas) FCanvas->SetSurface(this);
    Changed();
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) const { canvas->DrawBitmap(rect, *this); }
