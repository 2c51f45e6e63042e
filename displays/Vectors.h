// Point arithmetic for the compass face: degrees to radians and the difference of two points.
// Angles are in degrees, 0 pointing up and growing clockwise on the screen.
#pragma once

#include "platform/vcl/Geometry.h"

// Degrees to radians, as degrees * atan(1) / 45, so every rebuild computes the same bits.
double DegToRad(double degrees);

// a - b, component by component. Moving a point by (dx, dy) is PointDiff(p, {-dx, -dy}).
TPoint PointDiff(TPoint a, TPoint b);
