// TCanvas: clipping, pixels, shapes, text and copying onto its surface bitmap.
#include "platform/vcl/Canvas.h"

#include "platform/vcl/Raster.h"
#include "platform/vcl/TextRenderer.h"

#include <algorithm>
#include <cwchar>

NV_IMPLEMENT_CLASS(TCanvas, TPersistent)

TCanvas::TCanvas(TBitmap* surface) { SetSurface(surface); }
TCanvas::~TCanvas() = default;

void TCanvas::SetSurface(TBitmap* surface, TPoint origin, const TRect* clip) {
    FSurface = surface;
    FOrigin = origin;
    FHasClip = clip != nullptr;
    if (clip) FClip = *clip;
}

namespace {
TRect DeviceClip(const TBitmap* s, bool hasClip, const TRect& clip) {
    if (!s) return {};
    const TRect all = Rect(0, 0, s->Width(), s->Height());
    return hasClip ? IntersectRect(all, clip) : all;
}
} // namespace

TRect TCanvas::ClipRect() const {
    return OffsetRect(DeviceClip(FSurface, FHasClip, FClip), -FOrigin.x, -FOrigin.y);
}

namespace {

// Runs of one pixel value are most of what shapes draw. The C library's wide-character fill
// stores whole vector registers at a time, where a plain loop stores one pixel at a time.
static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
void FillPixels(std::uint32_t* first, std::size_t count, std::uint32_t pixel) {
    std::wmemset(reinterpret_cast<wchar_t*>(first), static_cast<wchar_t>(pixel), count);
}

} // namespace

// Pixel writer in logical coordinates, clipped.
class TCanvasPainter {
public:
    explicit TCanvasPainter(TCanvas& c)
        : C(c), Clip(DeviceClip(c.FSurface, c.FHasClip, c.FClip)),
          PenPixel(TBitmap::ColorToPixel(c.FPen.Color())) {}
    void Plot(int x, int y, std::uint32_t p) {
        x += C.FOrigin.x, y += C.FOrigin.y;
        if (x >= Clip.Left && x < Clip.Right && y >= Clip.Top && y < Clip.Bottom)
            C.FSurface->ScanLine(y)[x] = p;
    }
    void Run(int y, int x1, int x2, std::uint32_t p) {
        y += C.FOrigin.y;
        if (y < Clip.Top || y >= Clip.Bottom) return;
        x1 = std::max(x1 + C.FOrigin.x, Clip.Left), x2 = std::min(x2 + C.FOrigin.x, Clip.Right);
        if (x2 > x1) FillPixels(C.FSurface->ScanLine(y) + x1, std::size_t(x2 - x1), p);
    }
    void PenDot(int x, int y) {
        const int w = C.FPen.Width();
        if (w <= 1) return Plot(x, y, PenPixel);
        const int o = (w - 1) / 2;
        for (int dy = 0; dy < w; ++dy) Run(y - o + dy, x - o, x - o + w, PenPixel);
    }
    // A horizontal stretch of pen dots x1..x2-1 on row y.
    void PenRun(int y, int x1, int x2) {
        if (C.FPen.Width() <= 1) return Run(y, x1, x2, PenPixel);
        for (int x = x1; x < x2; ++x) PenDot(x, y);
    }
    bool Pen() const { return C.FSurface && C.FPen.Style() != psClear; }
    bool Brush() const { return C.FSurface && C.FBrush.Style() != bsClear; }
    std::uint32_t BrushPixel() const { return TBitmap::ColorToPixel(C.FBrush.Color()); }

    TCanvas& C;
    TRect Clip;
    // The pen's colour does not change while one figure is drawn: converted once.
    const std::uint32_t PenPixel;
};

TColor TCanvas::Pixel(int x, int y) const {
    const TPoint d{x + FOrigin.x, y + FOrigin.y};
    if (!DeviceClip(FSurface, FHasClip, FClip).Contains(d)) return clNone;
    return FSurface->GetPixel(d.x, d.y);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (FSurface) TCanvasPainter(*this).Plot(x, y, TBitmap::ColorToPixel(color));
}

void TCanvas::MoveTo(int x, int y) { FPenPos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
    TCanvasPainter p(*this);
    if (p.Pen()) raster::Line(FPenPos, {x, y}, [&](int px, int py) { p.PenDot(px, py); });
    FPenPos = {x, y};
}

void TCanvas::Polyline(const TPoint* points, int count) {
    TCanvasPainter p(*this);
    if (!p.Pen()) return;
    for (int i = 0; i + 1 < count; ++i)
        raster::Line(points[i], points[i + 1], [&](int px, int py) { p.PenDot(px, py); });
}
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    Polyline(points.data(), int(points.size()));
}

void TCanvas::Polygon(const TPoint* points, int count) {
    if (count <= 0) return;
    TCanvasPainter p(*this);
    const std::vector<TPoint> pts(points, points + count);
    if (p.Brush())
        for (const raster::Span& s : raster::Polygon(pts)) p.Run(s.y, s.x1, s.x2, p.BrushPixel());
    if (!p.Pen()) return;
    for (int i = 0; i < count; ++i)
        raster::Line(pts[i], pts[(i + 1) % count], [&](int px, int py) { p.PenDot(px, py); });
    if (count == 1) p.PenDot(pts[0].x, pts[0].y);
}
void TCanvas::Polygon(const std::vector<TPoint>& points) {
    Polygon(points.data(), int(points.size()));
}

namespace {
TRect Normal(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}
} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    TCanvasPainter p(*this);
    TRect r = Normal(x1, y1, x2, y2);
    if (!FSurface || r.IsEmpty()) return;
    if (!p.Pen()) {
        // Without a pen the figure is one pixel smaller, as the framework draws it.
        if (p.Brush())
            for (int y = r.Top; y < r.Bottom - 1; ++y) p.Run(y, r.Left, r.Right - 1, p.BrushPixel());
        return;
    }
    if (p.Brush())
        for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
            p.Run(y, r.Left + 1, r.Right - 1, p.BrushPixel());
    // The frame: every pixel of the outermost rows and columns.
    p.PenRun(r.Top, r.Left, r.Right);
    p.PenRun(r.Bottom - 1, r.Left, r.Right);
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) p.PenDot(r.Left, y), p.PenDot(r.Right - 1, y);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    TCanvasPainter p(*this);
    TRect r = Normal(x1, y1, x2, y2);
    if (!FSurface || r.IsEmpty()) return;
    if (!p.Pen()) --r.Right, --r.Bottom;
    const raster::EllipseSpans e = raster::Ellipse(r);
    if (p.Brush())
        for (const raster::Span& s : e.Inside) p.Run(s.y, s.x1, s.x2, p.BrushPixel());
    if (p.Pen()) {
        for (const raster::Span& s : e.Outline) p.PenRun(s.y, s.x1, s.x2);
    } else if (p.Brush()) {
        for (const raster::Span& s : e.Outline) p.Run(s.y, s.x1, s.x2, p.BrushPixel());
    }
}

void TCanvas::FillRect(const TRect& r) {
    TCanvasPainter p(*this);
    if (!FSurface) return;
    for (int y = r.Top; y < r.Bottom; ++y) p.Run(y, r.Left, r.Right, p.BrushPixel());
}

void TCanvas::FrameRect(const TRect& r) {
    TCanvasPainter p(*this);
    if (!FSurface || r.IsEmpty()) return;
    const std::uint32_t c = p.BrushPixel();
    p.Run(r.Top, r.Left, r.Right, c);
    p.Run(r.Bottom - 1, r.Left, r.Right, c);
    for (int y = r.Top; y < r.Bottom; ++y) p.Plot(r.Left, y, c), p.Plot(r.Right - 1, y, c);
}
