// Stroke shapes and the hand-made letters of the product name. An arc made of quadrants is
// nearest to a point at the point's own angle when that quadrant is drawn, otherwise at one of
// the arc's quadrant ends.

#include "resources/generator/Strokes.h"

#include "resources/generator/Raster.h"

#include <algorithm>
#include <cmath>

namespace art {

Stroke Segment(double ax, double ay, double bx, double by)
{
    Stroke s;
    s.ax = ax, s.ay = ay, s.bx = bx, s.by = by;
    return s;
}

Stroke Arc(double cx, double cy, double r, unsigned quadrants)
{
    Stroke s;
    s.bArc = true;
    s.cx = cx, s.cy = cy, s.r = r, s.iQuadrants = quadrants;
    return s;
}

static double ArcDistance(const Stroke& s, double px, double py)
{
    double dx = px - s.cx, dy = py - s.cy;
    // Points on an axis count as upper or left because the tests use <=.
    unsigned q = dy <= 0 ? (dx <= 0 ? kUpperLeft : kUpperRight)
                         : (dx <= 0 ? kLowerLeft : kLowerRight);
    // If the point's own quadrant is drawn, the distance is simply its gap from the radius.
    if (s.iQuadrants & q)
        return std::abs(std::sqrt(dx * dx + dy * dy) - s.r);
    // Otherwise the nearest drawn end is used: the top point if any upper quadrant is drawn, and
    // likewise for bottom, left and right. For kUpperLeft and a point to the lower right, the
    // candidates are (cx, cy - r) and (cx - r, cy).
    auto to = [&](double x, double y) { return std::sqrt((px - x) * (px - x) + (py - y) * (py - y)); };
    double best = 1e9;
    if (s.iQuadrants & kUpper)
        best = std::min(best, to(s.cx, s.cy - s.r));
    if (s.iQuadrants & kLower)
        best = std::min(best, to(s.cx, s.cy + s.r));
    if (s.iQuadrants & kLeft)
        best = std::min(best, to(s.cx - s.r, s.cy));
    if (s.iQuadrants & kRight)
        best = std::min(best, to(s.cx + s.r, s.cy));
    return best;
}

double StrokeDistance(const Stroke& s, double px, double py)
{
    return s.bArc ? ArcDistance(s, px, py) : SegmentDistance(px, py, s.ax, s.ay, s.bx, s.by);
}

double StrokeShape::Distance(double px, double py) const
{
    // An empty shape returns 1e9, a distance far beyond any picture, so it covers no pixel.
    double best = 1e9;
    for (const Stroke& s : aStrokes)
        best = std::min(best, StrokeDistance(s, px, py));
    return best;
}

// Both the segment fields and the arc fields are moved, whichever one the stroke uses. The
// quadrant set stays as it is.
StrokeShape StrokeShape::Placed(double scale, double dx, double dy) const
{
    StrokeShape out;
    for (Stroke s : aStrokes) {
        s.ax = s.ax * scale + dx, s.ay = s.ay * scale + dy;
        s.bx = s.bx * scale + dx, s.by = s.by * scale + dy;
        s.cx = s.cx * scale + dx, s.cy = s.cy * scale + dy;
        s.r *= scale;
        out.aStrokes.push_back(s);
    }
    return out;
}

namespace {

struct Letter {
    double advance;
    std::vector<Stroke> strokes;
};

// N o r v a n t a, each drawn from x 0 with x-height 1 and capitals 1.45 high.
std::vector<Letter> NameLetters()
{
    // This letter is drawn twice in the word, so it is built once. It is a whole circle plus a
    // stem on its right side.
    const Letter a{0.9, {Arc(0.45, -0.5, 0.45, kWhole), Segment(0.9, -1, 0.9, 0)}};
    return {
        {0.95, {Segment(0, 0, 0, -1.45), Segment(0, -1.45, 0.95, 0), Segment(0.95, 0, 0.95, -1.45)}},
        {1.0, {Arc(0.5, -0.5, 0.5, kWhole)}},
        {0.55, {Segment(0, 0, 0, -1), Arc(0.55, -0.45, 0.55, kUpperLeft)}},
        {0.9, {Segment(0, -1, 0.45, 0), Segment(0.45, 0, 0.9, -1)}},
        a,
        {0.9, {Segment(0, 0, 0, -1), Arc(0.45, -0.55, 0.45, kUpper), Segment(0.9, -0.55, 0.9, 0)}},
        {0.55, {Segment(0.2, -1.35, 0.2, -0.3), Arc(0.5, -0.3, 0.3, kLowerLeft),
                Segment(0, -1, 0.55, -1)}},
        a,
    };
}

}  // namespace

StrokeShape NameLettering(double letterGap, double* width)
{
    StrokeShape word;
    double x = 0;
    // Each letter is shifted right by the running x and then advances by its width plus the gap.
    for (const Letter& letter : NameLetters()) {
        StrokeShape one{letter.strokes};
        for (const Stroke& s : one.Placed(1, x, 0).aStrokes)
            word.aStrokes.push_back(s);
        x += letter.advance + letterGap;
    }
    // The width leaves out the gap after the last letter. With a gap of 0.1, the advances sum to
    // 6.65, x ends at 7.45, and the width is 7.35.
    if (width)
        *width = x - letterGap;
    return word;
}

}  // namespace art
