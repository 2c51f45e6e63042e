// TCanvas's text and picture copying.
#include "platform/vcl/Canvas.h"

#include "platform/vcl/TextRenderer.h"

#include <algorithm>

TSize TCanvas::TextExtent(const AnsiString& text) { return textrender::Extent(FFont, text); }

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
    const TSize size = TextExtent(text);
    TextRect(Bounds(x, y, size.cx, size.cy), x, y, text);
    FPenPos = {x + size.cx, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
    if (!FSurface) return;
    if (FBrush.Style() != bsClear) FillRect(r);
    TRect clip = OffsetRect(IntersectRect(r, ClipRect()), FOrigin.x, FOrigin.y);
    if (clip.IsEmpty()) return;
    textrender::Draw(*FSurface, x + FOrigin.x, y + FOrigin.y, FFont, text, clip);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) {
    if (!FSurface || !source || !source->FSurface) return;
    TBitmap part(sourceRect.Width(), sourceRect.Height());
    for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < part.Width(); ++x) {
            const TColor c = source->Pixel(sourceRect.Left + x, sourceRect.Top + y);
            part.SetPixel(x, y, c == clNone ? clWhite : c);
        }
    const TRect clip = ClipRect();
    for (int y = std::max(dest.Top, clip.Top); y < std::min(dest.Bottom, clip.Bottom); ++y)
        for (int x = std::max(dest.Left, clip.Left); x < std::min(dest.Right, clip.Right); ++x) {
            const int sx = (x - dest.Left) * part.Width() / dest.Width();
            const int sy = (y - dest.Top) * part.Height() / dest.Height();
            const std::uint32_t s = part.ScanLine(sy)[sx];
            std::uint32_t& d = FSurface->ScanLine(y + FOrigin.y)[x + FOrigin.x];
            switch (FCopyMode) {
            case cmSrcAnd: d &= s; break;
            case cmSrcPaint: d |= s; break;
            case cmSrcInvert: d ^= s; break;
            case cmNotSrcCopy: d = ~s & 0xFFFFFF; break;
            case cmBlackness: d = 0; break;
            case cmWhiteness: d = 0xFFFFFF; break;
            case cmDstInvert: d = ~d & 0xFFFFFF; break;
            default: d = s; break;
            }
        }
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
    if (graphic) graphic->Draw(this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic) graphic->Draw(this, rect);
}

void TCanvas::DrawBitmap(const TRect& rect, const TBitmap& bitmap) {
    if (!FSurface || bitmap.Empty() || rect.IsEmpty()) return;
    const bool transparent = bitmap.Transparent();
    const std::uint32_t key = TBitmap::ColorToPixel(bitmap.TransparentColor());
    const TRect clip = ClipRect();
    for (int y = std::max(rect.Top, clip.Top); y < std::min(rect.Bottom, clip.Bottom); ++y)
        for (int x = std::max(rect.Left, clip.Left); x < std::min(rect.Right, clip.Right); ++x) {
            const int sx = int(std::int64_t(x - rect.Left) * bitmap.Width() / rect.Width());
            const int sy = int(std::int64_t(y - rect.Top) * bitmap.Height() / rect.Height());
            const std::uint32_t s = bitmap.ScanLine(sy)[sx];
            if (transparent && s == key) continue;
            FSurface->ScanLine(y + FOrigin.y)[x + FOrigin.x] = s;
        }
}
