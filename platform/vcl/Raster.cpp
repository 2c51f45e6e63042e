// Pixel geometry of lines, ellipses and polygons. Lines round to the nearest pixel with
// ties going down/right in absolute terms, so that a line covers the same pixels whichever
// end it is drawn from; ellipses and polygons are sampled at pixel centres. A point (x, y) of
// a line or a polygon is the centre of pixel (x, y).
#include "platform/vcl/Raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace raster {

namespace {

// Nearest integer to (base * den + t * delta) / den, halves rounded up. Lengths and deltas
// reach 2^32 between far ends of the coordinate range, so the products take 128 bits.
std::int64_t RoundRatio(std::int64_t base, std::int64_t t, std::int64_t delta, std::int64_t den) {
    using Wide = __int128;
    const Wide num = Wide(base) * den + Wide(t) * delta;
    const Wide twice = 2 * num + den, over = 2 * Wide(den);
    Wide q = twice / over;
    if (twice % over != 0 && twice < 0) --q;
    return std::int64_t(q);
}

// The first t in [lo, hi) for which holds(t), or hi; holds must be false and then true.
template <typename Holds> std::int64_t FirstWhere(std::int64_t lo, std::int64_t hi, Holds holds) {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The steps t in [first, last) of a line along its major axis: the major coordinate is
// from + t * step, the minor one minor(t), which never turns back. Only the steps whose
// pixel lies in [lo, hi) on both axes are kept.
template <typename Minor>
void ClipSteps(std::int64_t from, int step, std::int64_t majorLo, std::int64_t majorHi,
               std::int64_t minorLo, std::int64_t minorHi, bool minorRises, Minor minor,
               std::int64_t& first, std::int64_t& last) {
    if (step > 0) {
        first = std::max(first, majorLo - from);
        last = std::min(last, majorHi - from);
    } else {
        first = std::max(first, from - majorHi + 1);
        last = std::min(last, from - majorLo + 1);
    }
    if (first >= last) return;
    const std::int64_t lo = first, hi = last;
    if (minorRises) {
        first = FirstWhere(lo, hi, [&](std::int64_t t) { return minor(t) >= minorLo; });
        last = FirstWhere(lo, hi, [&](std::int64_t t) { return minor(t) >= minorHi; });
    } else {
        first = FirstWhere(lo, hi, [&](std::int64_t t) { return minor(t) < minorHi; });
        last = FirstWhere(lo, hi, [&](std::int64_t t) { return minor(t) < minorLo; });
    }
}

} // namespace

void Line(TPoint a, TPoint b, const std::function<void(int x, int y)>& plot) {
    Line(a, b, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), plot);
}

void Line(TPoint a, TPoint b, const TRect& clip, const std::function<void(int x, int y)>& plot) {
    const std::int64_t dx = std::int64_t(b.x) - a.x;
    const std::int64_t dy = std::int64_t(b.y) - a.y;
    if (dx == 0 && dy == 0) return;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const std::int64_t len = alongX ? std::abs(dx) : std::abs(dy);
    const int step = (alongX ? dx : dy) > 0 ? 1 : -1;
    const std::int64_t from = alongX ? a.x : a.y, base = alongX ? a.y : a.x;
    const std::int64_t delta = alongX ? dy : dx;
    const auto minor = [&](std::int64_t t) { return RoundRatio(base, t, delta, len); };
    std::int64_t first = 0, last = len;
    if (alongX)
        ClipSteps(from, step, clip.Left, clip.Right, clip.Top, clip.Bottom, delta >= 0, minor,
                  first, last);
    else
        ClipSteps(from, step, clip.Top, clip.Bottom, clip.Left, clip.Right, delta >= 0, minor,
                  first, last);
    for (std::int64_t t = first; t < last; ++t) {
        const int major = int(from + t * step), other = int(minor(t));
        if (alongX) plot(major, other);
        else plot(other, major);
    }
}

namespace {

// The ellipse's pixels on row j, as a run [left, right) of pixel columns
// whose centres lie inside; empty when the row misses the ellipse.
bool RowRun(const TRect& box, std::int64_t j, int& left, int& right) {
    const double rx = (double(box.Right) - box.Left) / 2.0;
    const double ry = (double(box.Bottom) - box.Top) / 2.0;
    const double cx = box.Left + rx;
    const double cy = box.Top + ry;
    const double dy = (double(j) + 0.5 - cy) / ry;
    const double rest = 1.0 - dy * dy;
    if (rest < 0) return false;
    const double half = rx * std::sqrt(rest);
    // Pixel i is inside when |i + 0.5 - cx| <= half; found on the left and mirrored so that
    // both sides agree exactly.
    const double firstFromLeft = std::ceil(cx - half - 0.5 - 1e-9);
    left = firstFromLeft <= box.Left ? box.Left : int(firstFromLeft);
    right = SaturateInt(std::int64_t(box.Left) + box.Right - left); // mirror of left in the box
    return right > left;
}

struct Row {
    bool Has = false;
    int Left = 0;
    int Right = 0;
};

} // namespace

EllipseSpans Ellipse(const TRect& box) { return Ellipse(box, INT_MIN, INT_MAX); }

EllipseSpans Ellipse(const TRect& box, int clipTop, int clipBottom) {
    EllipseSpans out;
    if (box.Right <= box.Left || box.Bottom <= box.Top) return out;
    const std::int64_t rows = std::int64_t(box.Bottom) - box.Top;
    // Rows are computed for the top half and mirrored, so the shape is symmetric.
    const auto rowAt = [&](std::int64_t r) {
        Row row;
        if (r < 0 || r >= rows) return row;
        row.Has = RowRun(box, box.Top + std::min(r, rows - 1 - r), row.Left, row.Right);
        return row;
    };
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(clipTop) - box.Top);
    const std::int64_t last = std::min<std::int64_t>(rows, std::int64_t(clipBottom) - box.Top);
    Row above = rowAt(first - 1), here = rowAt(first);
    for (std::int64_t r = first; r < last; above = here, here = rowAt(++r)) {
        if (!here.Has) continue;
        const Row below = rowAt(r + 1);
        const int y = int(box.Top + r);
        // The outline is every inside pixel with a 4-neighbour outside: on this row the
        // run's ends, plus the stretch not covered by the narrower of the rows around it.
        int coverL = here.Right, coverR = here.Left;
        if (above.Has && below.Has) {
            coverL = std::max(above.Left, below.Left);
            coverR = std::min(above.Right, below.Right);
        }
        coverL = std::max(coverL, SaturateInt(std::int64_t(here.Left) + 1));
        coverR = std::min(coverR, here.Right - 1);
        if (coverL >= coverR) {
            out.Outline.push_back({y, here.Left, here.Right});
            continue;
        }
        out.Outline.push_back({y, here.Left, coverL});
        out.Outline.push_back({y, coverR, here.Right});
        out.Inside.push_back({y, coverL, coverR});
    }
    return out;
}

// Row y is sampled along the line through the centres of its pixels. A centre on a left or
// top edge is inside and one on a right or bottom edge outside, so that polygons sharing an
// edge cover the pixels along it exactly once. Crossings are exact integer arithmetic, so
// an edge gives the same pixels whichever way it runs.
std::vector<Span> Polygon(const std::vector<TPoint>& points) {
    return Polygon(points, INT_MIN, INT_MAX);
}

std::vector<Span> Polygon(const std::vector<TPoint>& points, int clipTop, int clipBottom) {
    std::vector<Span> spans;
    if (points.size() < 3) return spans;
    int top = points[0].y, bottom = points[0].y;
    for (const TPoint& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    top = std::max(top, clipTop);
    bottom = std::min(bottom, clipBottom);
    std::vector<int> firsts; // per crossing, the first pixel whose centre lies at or past it
    for (int y = top; y < bottom; ++y) {
        firsts.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            TPoint a = points[i], b = points[(i + 1) % points.size()];
            if ((a.y <= y) == (b.y <= y)) continue;
            if (a.y > b.y) std::swap(a, b);
            // The crossing is at a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y).
            const std::int64_t den = std::int64_t(b.y) - a.y;
            const __int128 num = __int128(a.x) * den +
                                 __int128(std::int64_t(y) - a.y) * (std::int64_t(b.x) - a.x);
            __int128 q = num / den;
            if (num % den != 0 && num > 0) ++q; // the ceiling, den being positive
            firsts.push_back(int(q));
        }
        std::sort(firsts.begin(), firsts.end());
        for (std::size_t i = 0; i + 1 < firsts.size(); i += 2)
            if (firsts[i + 1] > firsts[i]) spans.push_back({y, firsts[i], firsts[i + 1]});
    }
    return spans;
}

} // namespace raster
