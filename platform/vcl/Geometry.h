// Points, sizes and rectangles in pixels, as the drawing and control code passes them.
// Right and bottom are exclusive when a rectangle is drawn or filled.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

// The int nearest to v. Coordinates are summed in 64 bits and brought back with this, so that a
// sum near either end of the range stops there instead of wrapping round to the other end.
inline int SaturateInt(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

struct TPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return SaturateInt(std::int64_t(Right) - Left); }
    int Height() const { return SaturateInt(std::int64_t(Bottom) - Top); }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const { return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom; }
    TPoint TopLeft() const { return {Left, Top}; }
    TPoint BottomRight() const { return {Right, Bottom}; }
    bool operator==(const TRect&) const = default;
};

inline TPoint Point(int x, int y) { return {x, y}; }
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) {
    return {left, top, SaturateInt(std::int64_t(left) + width),
            SaturateInt(std::int64_t(top) + height)};
}
inline TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty()) return {};
    return r;
}
// The smallest rectangle holding both; an empty one adds nothing.
inline TRect UnionRect(const TRect& a, const TRect& b) {
    if (a.IsEmpty()) return b.IsEmpty() ? TRect{} : b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}
inline TRect OffsetRect(const TRect& r, int dx, int dy) {
    const auto add = [](int v, int d) { return SaturateInt(std::int64_t(v) + d); };
    return {add(r.Left, dx), add(r.Top, dy), add(r.Right, dx), add(r.Bottom, dy)};
}
