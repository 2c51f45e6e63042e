// Shapes described by a centre line and a stroke width: straight segments and circle arcs made
// of whole quadrants. They draw the hand-made letters and the emblem, at any size.
#pragma once

#include <vector>

namespace art {

// Quadrants of an arc, in screen coordinates (y grows downwards).
enum Quadrant : unsigned { kUpperLeft = 1, kUpperRight = 2, kLowerLeft = 4, kLowerRight = 8,
                           kUpper = 3, kLower = 12, kLeft = 5, kRight = 10, kWhole = 15 };

struct Stroke {
    bool bArc = false;
    double ax = 0, ay = 0, bx = 0, by = 0;   // segment ends
    double cx = 0, cy = 0, r = 0;            // arc centre and radius
    unsigned iQuadrants = kWhole;
};

Stroke Segment(double ax, double ay, double bx, double by);
Stroke Arc(double cx, double cy, double r, unsigned quadrants);

// Distance from a point to the centre line of a stroke.
double StrokeDistance(const Stroke& s, double px, double py);

// A set of strokes placed with a scale and an offset.
struct StrokeShape {
    std::vector<Stroke> aStrokes;
    double Distance(double px, double py) const;   // to the nearest centre line
    StrokeShape Placed(double scale, double dx, double dy) const;
};

// The product name in hand-made letters: x-height 1, baseline at y 0, starting at x 0.
// The width of the word goes to *width.
StrokeShape NameLettering(double letterGap, double* width);

}  // namespace art
