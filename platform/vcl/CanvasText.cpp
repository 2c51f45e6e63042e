// TCanvas's text and picture copying.
#include "platform/vcl/Canvas.h"

#include "platform/vcl/TextRenderer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Draws text and copies pixels between canvases and graphics, all in logical coordinates that are
// shifted by the canvas origin onto the surface and cut to ClipRect. TextOut measures the text and
// hands a cell of that size to TextRect, which fills it with the brush and has the text renderer
// draw inside the clip. CopyRect reads the whole source area into a buffer before writing, then
// copies rows or maps each destination pixel to its nearest source pixel and combines the two by
// copy mode. Draw and StretchDraw leave the drawing to the graphic itself.
TSize TCanvas::TextExtent(const AnsiString& text) { return textrender::Extent(FFont, text); }

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
    const TSize size = TextExtent(text);
    TextRect(Bounds(x, y, size.cx, size.cy), x, y, text);
    // Saturation keeps the pen position at the end of the int range when x plus the width would
    // overflow: x = INT_MAX - 5 with a width of 10 gives INT_MAX.
    FPenPos = {SaturateInt(std::int64_t(x) + size.cx), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
    if (!FSurface) return;
    // The fill comes before the empty-clip check, so FillRect applies its own clipping; a clear
    // brush leaves the background as it is.
    if (FBrush.Style() != bsClear) FillRect(r);
    // The renderer writes straight to the surface, so the clip is moved into surface coordinates:
    // with origin (10, 20), a logical cell (0, 0, 50, 16) inside ClipRect becomes (10, 20, 60,
    // 36).
    TRect clip = OffsetRect(IntersectRect(r, ClipRect()), FOrigin.x, FOrigin.y);
    if (clip.IsEmpty()) return;
    // A text starting beyond the end of the range starts at the end: it is out of sight either
    // way, since no surface reaches that far.
    textrender::Draw(*FSurface, SaturateInt(std::int64_t(x) + FOrigin.x),
                     SaturateInt(std::int64_t(y) + FOrigin.y), FFont, text, clip);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) {
    if (!FSurface || !source || !source->FSurface) return;
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    // An empty or inverted source or destination copies nothing; this also keeps sw * sh from
    // going negative in the buffer size.
    if (sw <= 0 || sh <= 0 || dest.IsEmpty()) return;
    // The source part is taken first (white where it lies outside the source's drawable
    // area), so that a canvas can copy onto itself.
    std::vector<std::uint32_t> part(std::size_t(sw) * sh, 0xFFFFFF);
    const TRect from = source->ClipRect();
    // fx1..fx2 and the row range give the part of sourceRect inside the source's clip, as offsets
    // within part: for sourceRect.Left = -5 and a clip starting at 0, fx1 is 5 and the first five
    // columns stay white.
    const int fx1 = std::max(0, from.Left - sourceRect.Left);
    const int fx2 = std::min(sw, from.Right - sourceRect.Left);
    for (int y = std::max(0, from.Top - sourceRect.Top);
         fx2 > fx1 && y < std::min(sh, from.Bottom - sourceRect.Top); ++y) {
        const std::uint32_t* row = source->FSurface->ScanLine(sourceRect.Top + y + source->FOrigin.y) +
                                   sourceRect.Left + source->FOrigin.x;
        std::copy(row + fx1, row + fx2, part.begin() + std::ptrdiff_t(y) * sw + fx1);
    }
    const TRect clip = ClipRect();
    const int x1 = std::max(dest.Left, clip.Left), x2 = std::min(dest.Right, clip.Right);
    // Scaling maps offsets by integer division: a 20-wide destination from a 10-wide source maps x
    // offset 7 to source column 7 * 10 / 20 = 3.
    const bool scaled = dest.Width() != sw || dest.Height() != sh;
    for (int y = std::max(dest.Top, clip.Top); x2 > x1 && y < std::min(dest.Bottom, clip.Bottom);
         ++y) {
        const int sy = scaled ? int(std::int64_t(y - dest.Top) * sh / dest.Height()) : y - dest.Top;
        const std::uint32_t* src = part.data() + std::size_t(sy) * sw;
        std::uint32_t* row = FSurface->ScanLine(y + FOrigin.y) + FOrigin.x;
        // Only an unscaled copy in cmSrcCopy takes the whole-row path; all other cases go pixel by
        // pixel.
        if (!scaled && FCopyMode == cmSrcCopy) {
            std::copy(src + (x1 - dest.Left), src + (x2 - dest.Left), row + x1);
            continue;
        }
        for (int x = x1; x < x2; ++x) {
            const int sx =
                scaled ? int(std::int64_t(x - dest.Left) * sw / dest.Width()) : x - dest.Left;
            const std::uint32_t s = src[sx];
            std::uint32_t& d = row[x];
            // Pixels hold their colour in the low 24 bits, so inverted values are masked with
            // 0xFFFFFF; modes not listed, cmSrcCopy included, copy the source pixel.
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
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
    // The bounds are exactly the graphic's size, so nothing is scaled; a null graphic draws
    // nothing.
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
            // Each destination pixel maps back to its nearest bitmap pixel, so a 4-wide bitmap in
            // an 8-wide rect repeats each column twice; the IsEmpty check above keeps these
            // divisions away from zero.
            const int sx = int(std::int64_t(x - rect.Left) * bitmap.Width() / rect.Width());
            const int sy = int(std::int64_t(y - rect.Top) * bitmap.Height() / rect.Height());
            const std::uint32_t s = bitmap.ScanLine(sy)[sx];
            // Pixels equal to the key are skipped only for a transparent bitmap, leaving the
            // surface below them.
            if (transparent && s == key) continue;
            FSurface->ScanLine(y + FOrigin.y)[x + FOrigin.x] = s;
        }
}
