// Pictures in memory: TGraphic, the base of everything a TPicture can hold, and TBitmap, a
// 32-bit pixel buffer with its own canvas, read and written as BMP files and saved as PNG.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/Resources.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class TCanvas;
class TStream;

class TGraphic : public TPersistent {
    NV_CLASS(TGraphic, TPersistent)
public:
    TNotifyEvent OnChange;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    bool Empty() const { return Width() == 0 || Height() == 0; }
    virtual bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);

    virtual void LoadFromFile(const AnsiString& fileName);
    virtual void SaveToFile(const AnsiString& fileName) const;
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) const = 0;
    // Draws the whole graphic scaled into rect of the canvas.
    virtual void Draw(TCanvas* canvas, const TRect& rect) const = 0;

protected:
    void Changed();
    bool FTransparent = false;
};

// Recorded from a loaded file and used when saving (pfDevice saves 24 bits); drawing always
// happens at 32 bits.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

// Pixels are 0x00RRGGBB words (blue in the low byte, as BMP and X11 store them), row by row
// from the top. A bitmap may be empty (0 x 0); a negative size is clamped to 0. A size beyond
// what a BMP file may hold raises EOutOfResources.
class TBitmap : public TGraphic {
    NV_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // Resizing keeps the pixels anchored top-left and never scales; new area is white.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetSize(int width, int height);

    TCanvas* Canvas();
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat value) { FPixelFormat = value; }

    // The transparent colour: in tmAuto the bottom-left pixel's, in tmFixed the one set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode value) { FTransparentMode = value; }

    // Raw rows: ScanLine(y)[x] is the 0x00RRGGBB pixel. y must lie within the bitmap.
    std::uint32_t* ScanLine(int y);
    const std::uint32_t* ScanLine(int y) const;
    // Pixel as a TColor (0x00BBGGRR); outside the bitmap: clNone.
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    void Assign(TPersistent* source) override;
    // BMP files at 1, 4, 8, 24 and 32 bits per pixel. A file that cannot be read raises
    // EInvalidGraphic (or EStreamError/EInOutError) and leaves the bitmap as it was.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) const override;
    void LoadFromFile(const AnsiString& fileName) override;
    void SaveToFile(const AnsiString& fileName) const override;
    // Loads from the module's resource of type "BITMAP" with that name; raises
    // EResNotFound when there is none.
    void LoadFromResourceName(HINSTANCE instance, const AnsiString& name);
    void LoadFromBytes(const std::uint8_t* data, std::size_t size);
    // BMP bytes at 1, 4, 8, 24 or 32 bits per pixel; 0 takes the depth from PixelFormat.
    std::vector<std::uint8_t> SaveToBytes(int bitsPerPixel = 0) const;
    // Snapshot as a PNG file (8-bit RGB); raises EInOutError when the file cannot be written.
    void SaveToPngFile(const AnsiString& fileName) const;

    void Draw(TCanvas* canvas, const TRect& rect) const override;

    // Pixel converters between TColor (0x00BBGGRR) and the stored 0x00RRGGBB word.
    static std::uint32_t ColorToPixel(TColor color);
    static TColor PixelToColor(std::uint32_t pixel);

private:
    void Resize(int width, int height);

    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint32_t> FPixels;
    TPixelFormat FPixelFormat = pfDevice;
    TTransparentMode FTransparentMode = tmAuto;
    TColor FTransparentColor = clDefault;
    std::unique_ptr<TCanvas> FCanvas;
};

class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// A bitmap larger than the platform makes, as a form sized from an edited INI file may ask.
class EOutOfResources : public Exception {
    using Exception::Exception;
};
