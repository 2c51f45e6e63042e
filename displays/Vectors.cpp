// Point arithmetic for the compass face.
#include "displays/Vectors.h"

#include <cmath>

double DegToRad(double degrees) { return degrees * std::atan(1.0) * (1.0 / 45.0); }

TPoint PointDiff(TPoint a, TPoint b) { return {a.x - b.x, a.y - b.y}; }
