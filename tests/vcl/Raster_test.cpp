// What the rasterizer promises, checked on hand-picked shapes and on a seeded random set: a
// line covers the same pixels from either end, a polygon's fill stays inside its outline, two
// polygons sharing an edge cover their union exactly once, mirror-symmetric polygons and
// ellipses come out symmetric pixel by pixel.
#include "platform/vcl/Raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;
using Shape = std::vector<TPoint>;

std::string Describe(const Shape& shape) {
    std::ostringstream out;
    for (const TPoint& p : shape) out << "(" << p.x << "," << p.y << ")";
    return out.str();
}

PixelSet LinePixels(TPoint a, TPoint b) {
    PixelSet out;
    raster::Line(a, b, [&](int x, int y) { out.insert({x, y}); });
    return out;
}

// The closed outline the canvas draws with the pen: each edge from its start, end left out.
PixelSet OutlinePixels(const Shape& shape) {
    PixelSet out;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const PixelSet edge = LinePixels(shape[i], shape[(i + 1) % shape.size()]);
        out.insert(edge.begin(), edge.end());
    }
    return out;
}

// Pixels of the fill, each counted as often as the spans cover it.
std::map<Pixel, int> FillCounts(const Shape& shape) {
    std::map<Pixel, int> out;
    for (const raster::Span& s : raster::Polygon(shape))
        for (int x = s.x1; x < s.x2; ++x) ++out[{x, s.y}];
    return out;
}

PixelSet FillPixels(const Shape& shape) {
    PixelSet out;
    for (const auto& [pixel, count] : FillCounts(shape)) out.insert(pixel);
    return out;
}

// The pixels reached from outside the outline's bounding box through pixels off the outline,
// moving in four directions: an 8-connected closed outline stops such a walk.
PixelSet OutsideOf(const PixelSet& outline) {
    int left = outline.begin()->first, right = left;
    int top = outline.begin()->second, bottom = top;
    for (auto [x, y] : outline) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    --left, --top, ++right, ++bottom;
    PixelSet seen{{left, top}};
    std::vector<Pixel> todo{{left, top}};
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        for (Pixel next : {Pixel{x + 1, y}, Pixel{x - 1, y}, Pixel{x, y + 1}, Pixel{x, y - 1}}) {
            if (next.first < left || next.first > right || next.second < top ||
                next.second > bottom || outline.count(next) || seen.count(next))
                continue;
            seen.insert(next);
            todo.push_back(next);
        }
    }
    return seen;
}

PixelSet MirroredX(const PixelSet& pixels, int axisTimesTwo) {
    PixelSet out;
    for (auto [x, y] : pixels) out.insert({axisTimesTwo - x, y});
    return out;
}

// Reproducible pseudo-random points in a small square, so that edges meet the pixel grid in
// every way: through centres, between them, steep, shallow and flat.
class TRandomShapes {
public:
    explicit TRandomShapes(unsigned seed) : FEngine(seed) {}
    TPoint Point() { return {FCoord(FEngine), FCoord(FEngine)}; }
    // A polygon whose corners go round a centre in order, so that no two edges cross.
    Shape Star(int corners) {
        const TPoint c{30, 30};
        std::uniform_real_distribution<double> angle(0, 6.283185307179586);
        std::uniform_int_distribution<int> radius(3, 28);
        std::vector<double> angles(corners);
        for (double& a : angles) a = angle(FEngine);
        std::sort(angles.begin(), angles.end());
        Shape out;
        for (double a : angles) {
            const int r = radius(FEngine);
            out.push_back({c.x + int(r * std::cos(a)), c.y + int(r * std::sin(a))});
        }
        return out;
    }

private:
    std::mt19937 FEngine;
    std::uniform_int_distribution<int> FCoord{-20, 60};
};

constexpr unsigned kSeed = 20240611;
constexpr int kRandomCases = 400;

TEST(Raster, ALineCoversTheSamePixelsFromEitherEnd) {
    std::vector<std::pair<TPoint, TPoint>> pairs = {
        {{0, 0}, {10, 0}},  {{0, 0}, {0, 10}},  {{0, 0}, {10, 10}}, {{0, 0}, {10, 5}},
        {{0, 0}, {5, 10}},  {{0, 0}, {1, 2}},   {{0, 0}, {2, 1}},   {{3, 7}, {-4, -2}},
        {{50, 18}, {73, 105}}, {{-5, 3}, {6, -8}}, {{0, 0}, {1, 0}},
    };
    TRandomShapes random(kSeed);
    for (int i = 0; i < kRandomCases; ++i) pairs.push_back({random.Point(), random.Point()});
    for (auto [a, b] : pairs) {
        SCOPED_TRACE(Describe({a, b}));
        PixelSet forward = LinePixels(a, b), backward = LinePixels(b, a);
        const std::size_t steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        EXPECT_EQ(forward.size(), steps);
        EXPECT_EQ(forward.count({b.x, b.y}), 0u);
        forward.insert({b.x, b.y});
        backward.insert({a.x, a.y});
        EXPECT_EQ(forward, backward);
    }
}

std::vector<Shape> HandPickedPolygons() {
    return {
        {{50, 18}, {73, 105}, {50, 88}, {27, 105}}, // the compass arrow at 0 degrees
        {{5, 5}, {20, 5}, {20, 20}, {5, 20}},
        {{130, 60}, {155, 10}, {180, 60}},
        {{10, 0}, {20, 10}, {10, 20}, {0, 10}},
        {{0, 0}, {30, 1}, {0, 2}},                 // a sliver thinner than a pixel
        {{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}}, // a notch from above
        {{0, 0}, {7, 3}, {2, 9}},
    };
}

TEST(Raster, APolygonsFillStaysInsideItsOutline) {
    std::vector<Shape> shapes = HandPickedPolygons();
    TRandomShapes random(kSeed);
    for (int i = 0; i < kRandomCases; ++i) {
        shapes.push_back({random.Point(), random.Point(), random.Point()});
        shapes.push_back(random.Star(3 + i % 6));
    }
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(Describe(shape));
        const PixelSet outline = OutlinePixels(shape);
        if (outline.empty()) { // all corners on one point
            EXPECT_TRUE(FillPixels(shape).empty());
            continue;
        }
        const PixelSet outside = OutsideOf(outline);
        for (const Pixel& p : FillPixels(shape))
            EXPECT_EQ(outside.count(p), 0u) << "filled outside: " << p.first << "," << p.second;
    }
}

// Triangles A B C and B A D with C and D on either side of the line A B share the edge A B,
// and together make the polygon A C B D.
TEST(Raster, PolygonsSharingAnEdgeCoverTheirUnionExactlyOnce) {
    struct Case {
        std::vector<Shape> parts;
        Shape whole;
    };
    std::vector<Case> cases = {
        {{{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 10}, {0, 10}}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {{{{50, 18}, {73, 105}, {50, 88}}, {{50, 18}, {50, 88}, {27, 105}}},
         {{50, 18}, {73, 105}, {50, 88}, {27, 105}}},
        {{{{0, 0}, {12, 0}, {5, 4}}, {{12, 0}, {12, 9}, {5, 4}}, {{12, 9}, {0, 9}, {5, 4}},
          {{0, 9}, {0, 0}, {5, 4}}},
         {{0, 0}, {12, 0}, {12, 9}, {0, 9}}},
    };
    TRandomShapes random(kSeed);
    while (cases.size() < std::size_t(kRandomCases)) {
        const TPoint a = random.Point(), b = random.Point(), c = random.Point(),
                     d = random.Point();
        const auto side = [&](TPoint p) {
            return std::int64_t(b.x - a.x) * (p.y - a.y) - std::int64_t(b.y - a.y) * (p.x - a.x);
        };
        if (!((side(c) > 0 && side(d) < 0) || (side(c) < 0 && side(d) > 0))) continue;
        cases.push_back({{{a, b, c}, {b, a, d}}, {a, c, b, d}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.whole));
        std::map<Pixel, int> counts;
        for (const Shape& part : c.parts)
            for (const auto& [pixel, count] : FillCounts(part)) counts[pixel] += count;
        PixelSet covered;
        for (const auto& [pixel, count] : counts) {
            EXPECT_EQ(count, 1) << "at " << pixel.first << "," << pixel.second;
            covered.insert(pixel);
        }
        EXPECT_EQ(covered, FillPixels(c.whole));
    }
}

// Symmetric outlines need edges whose crossings never fall half-way between two pixels (an
// odd number of steps along the edge's longer axis is enough): a line rounds such a tie the
// same way whichever end it starts from, and so differently on the two sides of the axis.
TEST(Raster, AMirrorSymmetricPolygonIsSymmetricPixelByPixel) {
    struct Case {
        Shape shape;
        int axisTimesTwo;
    };
    const Case cases[] = {
        {{{50, 18}, {73, 105}, {50, 88}, {27, 105}}, 100},
        {{{51, 19}, {74, 106}, {51, 89}, {28, 106}}, 102},
        {{{10, 0}, {20, 10}, {10, 20}, {0, 10}}, 20},
        {{{0, 0}, {30, 0}, {23, 17}, {7, 17}}, 30},
        {{{5, 0}, {12, 41}, {-2, 41}}, 10},
        {{{0, 5}, {5, 0}, {8, 0}, {13, 5}, {8, 18}, {5, 18}}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.shape));
        PixelSet drawn = FillPixels(c.shape);
        const PixelSet outline = OutlinePixels(c.shape);
        drawn.insert(outline.begin(), outline.end());
        EXPECT_EQ(drawn, MirroredX(drawn, c.axisTimesTwo));
    }
}

TEST(Raster, AnEllipseIsSymmetricOnBothAxes) {
    std::vector<TRect> boxes = {Rect(0, 0, 10, 10), Rect(0, 0, 11, 7), Rect(3, 5, 4, 9),
                                Rect(-7, -3, 40, 2), Rect(16, 17, 98, 114)};
    TRandomShapes random(kSeed);
    for (int i = 0; i < kRandomCases; ++i) {
        const TPoint a = random.Point(), b = random.Point();
        boxes.push_back(Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                             std::max(a.y, b.y) + 1));
    }
    for (const TRect& box : boxes) {
        SCOPED_TRACE(Describe({{box.Left, box.Top}, {box.Right, box.Bottom}}));
        const raster::EllipseSpans e = raster::Ellipse(box);
        for (const auto* spans : {&e.Inside, &e.Outline}) {
            PixelSet pixels;
            for (const raster::Span& s : *spans)
                for (int x = s.x1; x < s.x2; ++x) pixels.insert({x, s.y});
            PixelSet flipped;
            for (auto [x, y] : pixels) flipped.insert({x, box.Top + box.Bottom - 1 - y});
            EXPECT_EQ(pixels, MirroredX(pixels, box.Left + box.Right - 1));
            EXPECT_EQ(pixels, flipped);
            for (auto [x, y] : pixels) EXPECT_TRUE(box.Contains({x, y})) << x << "," << y;
        }
    }
}

} // namespace

namespace {

// The pixel of column x on the line from a to b (more across than down), rounded to the
// nearest row with halves going down: worked out on its own, in 128 bits.
int RowOnLine(TPoint a, TPoint b, std::int64_t x) {
    const __int128 dx = std::int64_t(b.x) - a.x, dy = std::int64_t(b.y) - a.y;
    const __int128 sign = dx < 0 ? -1 : 1;
    const __int128 num = (__int128(a.y) * dx + (x - a.x) * dy) * sign, den = dx * sign;
    __int128 twice = 2 * num + den, q = twice / (2 * den);
    if (twice % (2 * den) != 0 && twice < 0) --q;
    return int(q);
}

} // namespace

TEST(Raster, AClippedLineIsTheLineInsideTheClip) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(-300, 300);
    for (int i = 0; i < 400; ++i) {
        const TPoint a{coord(random), coord(random)}, b{coord(random), coord(random)};
        const TRect clip = Rect(coord(random) / 3, coord(random) / 3, 0, 0);
        const TRect box = Rect(clip.Left, clip.Top, clip.Left + 90, clip.Top + 70);
        std::vector<Pixel> whole, clipped;
        raster::Line(a, b, [&](int x, int y) {
            if (box.Contains({x, y})) whole.push_back({x, y});
        });
        raster::Line(a, b, box, [&](int x, int y) { clipped.push_back({x, y}); });
        ASSERT_EQ(clipped, whole) << Describe({a, b});
    }
}

// Lines between far points of the range: only the pixels inside the clip are stepped through,
// and they are the line's own pixels.
TEST(Raster, ALineBetweenFarPointsStepsOnlyThroughTheClip) {
    const TRect clip = Rect(-20, -20, 44, 44);
    const Shape cases[] = {
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}},
        {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}},
        {{INT_MIN, 5}, {INT_MAX, 5}},
        {{INT_MIN, 100}, {INT_MAX, -100}},
        {{0, 0}, {INT_MAX, 3}},
        {{INT_MAX, -7}, {-40, 30}},
        {{3, INT_MIN}, {4, INT_MAX}},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(Describe(c));
        const bool across = std::abs(std::int64_t(c[1].x) - c[0].x) >=
                            std::abs(std::int64_t(c[1].y) - c[0].y);
        std::vector<Pixel> got;
        raster::Line(c[0], c[1], clip, [&](int x, int y) { got.push_back({x, y}); });
        EXPECT_LE(got.size(), std::size_t(64));
        for (const Pixel& p : got) {
            EXPECT_TRUE(clip.Contains({p.first, p.second}));
            if (across) {
                EXPECT_EQ(p.second, RowOnLine(c[0], c[1], p.first));
            } else {
                EXPECT_EQ(p.first, RowOnLine({c[0].y, c[0].x}, {c[1].y, c[1].x}, p.second));
            }
        }
        if (c[0].y == c[1].y) {
            EXPECT_EQ(got.size(), std::size_t(64)) << "a row across the clip";
        }
    }
}
