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
    // Logical coordinates are whatever a caller passes: moved to the device in 64 bits.
    void Plot(int x, int y, std::uint32_t p) {
        const std::int64_t dx = std::int64_t(x) + C.FOrigin.x, dy = std::int64_t(y) + C.FOrigin.y;
        if (dx >= Clip.Left && dx < Clip.Right && dy >= Clip.Top && dy < Clip.Bottom)
            C.FSurface->ScanLine(int(dy))[dx] = p;
    }
    void Run(int y, int x1, int x2, std::uint32_t p) {
        const std::int64_t dy = std::int64_t(y) + C.FOrigin.y;
        if (dy < Clip.Top || dy >= Clip.Bottom) return;
        const std::int64_t from = std::max<std::int64_t>(std::int64_t(x1) + C.FOrigin.x, Clip.Left);
        const std::int64_t to = std::min<std::int64_t>(std::int64_t(x2) + C.FOrigin.x, Clip.Right);
        if (to > from) FillPixels(C.FSurface->ScanLine(int(dy)) + from, std::size_t(to - from), p);
    }
    // The clip in logical coordinates, widened by what a pen dot reaches beyond its centre:
    // only figures' pixels in it can show.
    TRect Reach(bool pen) const {
        const int w = pen ? std::max(C.FPen.Width(), 1) : 1;
        const std::int64_t o = (w - 1) / 2;
        const TPoint at = C.FOrigin;
        return {SaturateInt(std::int64_t(Clip.Left) - at.x - (w - 1 - o)),
                SaturateInt(std::int64_t(Clip.Top) - at.y - (w - 1 - o)),
                SaturateInt(std::int64_t(Clip.Right) - at.x + o),
                SaturateInt(std::int64_t(Clip.Bottom) - at.y + o)};
    }
    // A line's pen dots, stepped only where they can show.
    void PenLine(TPoint a, TPoint b) {
        raster::Line(a, b, Reach(true), [this](int px, int py) { PenDot(px, py); });
    }
    void PenDot(int x, int y) {
        const int w = C.FPen.Width();
        if (w <= 1) return Plot(x, y, PenPixel);
        const std::int64_t o = (w - 1) / 2;
        const int left = SaturateInt(x - o), right = SaturateInt(x - o + w);
        for (int dy = 0; dy < w; ++dy) Run(SaturateInt(y - o + dy), left, right, PenPixel);
    }
    // A horizontal stretch of pen dots x1..x2-1 on row y.
    void PenRun(int y, int x1, int x2) {
        if (C.FPen.Width() <= 1) return Run(y, x1, x2, PenPixel);
        const TRect reach = Reach(true);
        const int from = std::max(x1, reach.Left), to = std::min(x2, reach.Right);
        for (int x = from; x < to; ++x) PenDot(x, y);
    }
    // The rows of [top, bottom) that can show, for figures drawn row by row.
    int FirstRow(int top, bool pen) const { return std::max(top, Reach(pen).Top); }
    int EndRow(int bottom, bool pen) const { return std::min(bottom, Reach(pen).Bottom); }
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
    if (p.Pen()) p.PenLine(FPenPos, {x, y});
    FPenPos = {x, y};
}

void TCanvas::Polyline(const TPoint* points, int count) {
    TCanvasPainter p(*this);
    if (!p.Pen()) return;
    for (int i = 0; i + 1 < count; ++i) p.PenLine(points[i], points[i + 1]);
}
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    Polyline(points.data(), int(points.size()));
}

void TCanvas::Polygon(const TPoint* points, int count) {
    if (count <= 0) return;
    TCanvasPainter p(*this);
    const std::vector<TPoint> pts(points, points + count);
    if (p.Brush()) {
        const TRect reach = p.Reach(false);
        for (const raster::Span& s : raster::Polygon(pts, reach.Top, reach.Bottom))
            p.Run(s.y, s.x1, s.x2, p.BrushPixel());
    }
    if (!p.Pen()) return;
    for (int i = 0; i < count; ++i) p.PenLine(pts[i], pts[(i + 1) % count]);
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
            for (int y = p.FirstRow(r.Top, false); y < p.EndRow(r.Bottom - 1, false); ++y)
                p.Run(y, r.Left, r.Right - 1, p.BrushPixel());
        return;
    }
    if (p.Brush())
        for (int y = p.FirstRow(r.Top + 1, false); y < p.EndRow(r.Bottom - 1, false); ++y)
            p.Run(y, r.Left + 1, r.Right - 1, p.BrushPixel());
    // The frame: every pixel of the outermost rows and columns.
    p.PenRun(r.Top, r.Left, r.Right);
    p.PenRun(r.Bottom - 1, r.Left, r.Right);
    for (int y = p.FirstRow(r.Top + 1, true); y < p.EndRow(r.Bottom - 1, true); ++y)
        p.PenDot(r.Left, y), p.PenDot(r.Right - 1, y);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    TCanvasPainter p(*this);
    TRect r = Normal(x1, y1, x2, y2);
    if (!FSurface || r.IsEmpty()) return;
    if (!p.Pen()) --r.Right, --r.Bottom;
    const TRect reach = p.Reach(p.Pen());
    const raster::EllipseSpans e = raster::Ellipse(r, reach.Top, reach.Bottom);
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
    for (int y = p.FirstRow(r.Top, false); y < p.EndRow(r.Bottom, false); ++y)
        p.Run(y, r.Left, r.Right, p.BrushPixel());
}

void TCanvas::FrameRect(const TRect& r) {
    TCanvasPainter p(*this);
    if (!FSurface || r.IsEmpty()) return;
    const std::uint32_t c = p.BrushPixel();
    p.Run(r.Top, r.Left, r.Right, c);
    p.Run(r.Bottom - 1, r.Left, r.Right, c);
    for (int y = p.FirstRow(r.Top, false); y < p.EndRow(r.Bottom, false); ++y)
        p.Plot(r.Left, y, c), p.Plot(r.Right - 1, y, c);
}
