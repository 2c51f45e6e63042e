// Pixel geometry of lines, ellipses and polygons. Lines round to the nearest pixel with
// ties going down/right in absolute terms, so that a line covers the same pixels whichever
// end it is drawn from; ellipses and polygons are sampled at pixel centres. A point (x, y) of
// a line or a polygon is the centre of pixel (x, y).
#include "platform/vcl/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace raster {

namespace {

// floor(num / den) for den > 0.
std::int64_t FloorDiv(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    if ((num % den != 0) && (num < 0)) --q;
    return q;
}

// ceil(num / den) for den > 0.
std::int64_t CeilDiv(std::int64_t num, std::int64_t den) { return -FloorDiv(-num, den); }

// Nearest integer to (base * den + t * delta) / den, halves rounded up.
int RoundRatio(int base, std::int64_t t, int delta, int den) {
    const std::int64_t num = std::int64_t(base) * den + t * delta;
    return int(FloorDiv(2 * num + den, 2 * std::int64_t(den)));
}

} // namespace

void Line(TPoint a, TPoint b, const std::function<void(int x, int y)>& plot) {
    const int dx = b.x - a.x;
    const int dy = b.y - a.y;
    if (dx == 0 && dy == 0) return;
    if (std::abs(dx) >= std::abs(dy)) {
        const int step = dx > 0 ? 1 : -1;
        const int len = std::abs(dx);
        for (int t = 0; t < len; ++t)
            plot(a.x + t * step, RoundRatio(a.y, t, dy, len));
    } else {
        const int step = dy > 0 ? 1 : -1;
        const int len = std::abs(dy);
        for (int t = 0; t < len; ++t)
            plot(RoundRatio(a.x, t, dx, len), a.y + t * step);
    }
}

namespace {

// The ellipse's pixels on row j, as a run [left, right) of pixel columns
// whose centres lie inside; empty when the row misses the ellipse.
bool RowRun(const TRect& box, int j, int& left, int& right) {
    const double rx = box.Width() / 2.0;
    const double ry = box.Height() / 2.0;
    const double cx = box.Left + rx;
    const double cy = box.Top + ry;
    const double dy = (j + 0.5 - cy) / ry;
    const double rest = 1.0 - dy * dy;
    if (rest < 0) return false;
    const double half = rx * std::sqrt(rest);
    // Pixel i is inside when |i + 0.5 - cx| <= half; found on the left and mirrored so that
    // both sides agree exactly.
    const int firstFromLeft = int(std::ceil(cx - half - 0.5 - 1e-9));
    left = std::max(box.Left, firstFromLeft);
    right = box.Left + box.Right - left; // mirror of left within the box
    return right > left;
}

} // namespace

EllipseSpans Ellipse(const TRect& box) {
    EllipseSpans out;
    if (box.Width() <= 0 || box.Height() <= 0) return out;
    const int rows = box.Height();
    std::vector<int> left(rows), right(rows);
    std::vector<bool> has(rows);
    for (int r = 0; r < rows; ++r) {
        // Rows are computed for the top half and mirrored, so the shape is symmetric.
        const int src = std::min(r, rows - 1 - r);
        if (src != r) {
            left[r] = left[src], right[r] = right[src], has[r] = has[src];
            continue;
        }
        has[r] = RowRun(box, box.Top + r, left[r], right[r]);
    }
    for (int r = 0; r < rows; ++r) {
        if (!has[r]) continue;
        const int y = box.Top + r;
        // The outline is every inside pixel with a 4-neighbour outside: on this row the
        // run's ends, plus the stretch not covered by the narrower of the rows around it.
        int coverL = right[r], coverR = left[r];
        const bool up = r > 0 && has[r - 1], down = r + 1 < rows && has[r + 1];
        if (up && down) {
            coverL = std::max(left[r - 1], left[r + 1]);
            coverR = std::min(right[r - 1], right[r + 1]);
        }
        coverL = std::max(coverL, left[r] + 1);
        coverR = std::min(coverR, right[r] - 1);
        if (coverL >= coverR) {
            out.Outline.push_back({y, left[r], right[r]});
            continue;
        }
        out.Outline.push_back({y, left[r], coverL});
        out.Outline.push_back({y, coverR, right[r]});
        out.Inside.push_back({y, coverL, coverR});
    }
    return out;
}

// Row y is sampled along the line through the centres of its pixels. A centre on a left or
// top edge is inside and one on a right or bottom edge outside, so that polygons sharing an
// edge cover the pixels along it exactly once. Crossings are exact integer arithmetic, so
// an edge gives the same pixels whichever way it runs.
std::vector<Span> Polygon(const std::vector<TPoint>& points) {
    std::vector<Span> spans;
    if (points.size() < 3) return spans;
    int top = points[0].y, bottom = points[0].y;
    for (const TPoint& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    std::vector<int> firsts; // per crossing, the first pixel whose centre lies at or past it
    for (int y = top; y < bottom; ++y) {
        firsts.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            TPoint a = points[i], b = points[(i + 1) % points.size()];
            if ((a.y <= y) == (b.y <= y)) continue;
            if (a.y > b.y) std::swap(a, b);
            // The crossing is at a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y).
            const std::int64_t den = b.y - a.y;
            const std::int64_t num = std::int64_t(a.x) * den + std::int64_t(y - a.y) * (b.x - a.x);
            firsts.push_back(int(CeilDiv(num, den)));
        }
        std::sort(firsts.begin(), firsts.end());
        for (std::size_t i = 0; i + 1 < firsts.size(); i += 2)
            if (firsts[i + 1] > firsts[i]) spans.push_back({y, firsts[i], firsts[i + 1]});
    }
    return spans;
}

} // namespace raster
