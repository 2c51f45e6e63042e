// Pixel geometry of the canvas's shapes, independent of any surface: which pixels a line,
// an ellipse or a polygon covers under the framework's rules. Coordinates are logical pixels.
#pragma once

#include "platform/vcl/Geometry.h"

#include <functional>
#include <vector>

namespace raster {

// Every pixel of the line from a towards b, a included, b left out. The pixels do not
// depend on the direction the line is drawn in (apart from the end left out).
void Line(TPoint a, TPoint b, const std::function<void(int x, int y)>& plot);
// The same line's pixels that lie in clip (right and bottom exclusive), and only those: a
// line far longer than the target costs what its visible part costs.
void Line(TPoint a, TPoint b, const TRect& clip, const std::function<void(int x, int y)>& plot);

// A horizontal run of pixels x1..x2-1 on row y.
struct Span {
    int y;
    int x1;
    int x2;
};

// The ellipse inscribed in the box (right and bottom exclusive), as the runs of its
// interior and the runs of its one-pixel outline. Symmetric about both axes of the box.
struct EllipseSpans {
    std::vector<Span> Inside;
    std::vector<Span> Outline;
};
EllipseSpans Ellipse(const TRect& box);
// The rows of the same ellipse that lie between clipTop and clipBottom (exclusive).
EllipseSpans Ellipse(const TRect& box, int clipTop, int clipBottom);

// Alternate (even-odd) fill of the closed polygon, sampled at pixel centres, a point (x, y)
// being the centre of pixel (x, y) as for Line. A pixel whose centre lies on a left or top
// edge is filled, one on a right or bottom edge is not: the pen's outline covers those.
std::vector<Span> Polygon(const std::vector<TPoint>& points);
// The rows of the same fill that lie between clipTop and clipBottom (exclusive).
std::vector<Span> Polygon(const std::vector<TPoint>& points, int clipTop, int clipBottom);

} // namespace raster
