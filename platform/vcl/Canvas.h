// TCanvas: draws on a bitmap with the framework's pixel rules. Rectangle and Ellipse leave
// out the right and bottom edges, LineTo and Polyline leave out their last point, Polygon is
// filled with the brush (alternate fill) and outlined with the pen. Nothing is antialiased
// except text glyphs, which are drawn one bit per pixel.
#pragma once

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/GraphicsObjects.h"

#include <memory>
#include <vector>

enum TCopyMode : std::uint32_t {
    cmBlackness = 0x00000042,
    cmDstInvert = 0x00550009,
    cmMergeCopy = 0x00C000CA,
    cmMergePaint = 0x00BB0226,
    cmNotSrcCopy = 0x00330008,
    cmNotSrcErase = 0x001100A6,
    cmPatCopy = 0x00F00021,
    cmSrcAnd = 0x008800C6,
    cmSrcCopy = 0x00CC0020,
    cmSrcErase = 0x00440328,
    cmSrcInvert = 0x00660046,
    cmSrcPaint = 0x00EE0086,
    cmWhiteness = 0x00FF0062,
};

class TCanvas : public TPersistent {
    NV_CLASS(TCanvas, TPersistent)
public:
    // A canvas draws on its surface; without one every drawing call does nothing.
    explicit TCanvas(TBitmap* surface = nullptr);
    ~TCanvas() override;

    // Points the canvas at a surface: logical (0, 0) is the surface's origin point, and
    // drawing is clipped to clip (surface coordinates) and to the surface. Controls use this
    // to draw onto their form's picture.
    void SetSurface(TBitmap* surface, TPoint origin = {}, const TRect* clip = nullptr);
    TBitmap* Surface() const { return FSurface; }
    TPoint Origin() const { return FOrigin; }
    // The drawable area in logical coordinates.
    TRect ClipRect() const;

    TFont* Font() { return &FFont; }
    TPen* Pen() { return &FPen; }
    TBrush* Brush() { return &FBrush; }
    void SetFont(TFont* value) { FFont.Assign(value); }
    void SetPen(TPen* value) { FPen.Assign(value); }
    void SetBrush(TBrush* value) { FBrush.Assign(value); }
    TCopyMode CopyMode() const { return FCopyMode; }
    void SetCopyMode(TCopyMode value) { FCopyMode = value; }
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint value) { FPenPos = value; }

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    void Polyline(const TPoint* points, int count);
    void Polygon(const std::vector<TPoint>& points);
    void Polygon(const TPoint* points, int count);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills with the brush (whatever its style); FrameRect draws a one-pixel brush frame.
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);

    // Text at (x, y) as the top-left of its cell; a solid brush fills the cell first.
    // PenPos moves to the end of the text.
    void TextOut(int x, int y, const AnsiString& text);
    // Text clipped to r, drawn at (x, y); a solid brush fills r first.
    void TextRect(const TRect& r, int x, int y, const AnsiString& text);
    TSize TextExtent(const AnsiString& text);
    int TextWidth(const AnsiString& text) { return TextExtent(text).cx; }
    int TextHeight(const AnsiString& text) { return TextExtent(text).cy; }

    // Copies source's sourceRect into dest, scaling when the sizes differ (nearest pixel).
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);
    // Draws the graphic unscaled at (x, y), leaving out its transparent colour if it is
    // transparent.
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Used by graphics: puts a bitmap's pixels scaled into rect, honouring transparency.
    void DrawBitmap(const TRect& rect, const TBitmap& bitmap);

private:
    friend class TCanvasPainter;
    friend class TCanvasStateSaver;
    TBitmap* FSurface = nullptr;
    TPoint FOrigin;
    TRect FClip;
    bool FHasClip = false;
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TCopyMode FCopyMode = cmSrcCopy;
    TPoint FPenPos;
};
