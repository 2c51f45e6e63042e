// The part of a form's client area waiting to be painted: a few rectangles that never overlap,
// so that one paint pass draws each pixel of it once. A rectangle that overlaps others absorbs
// them into its bounding box; past a handful they all fold into one box, which paints a little
// more than was asked for but keeps adding an area cheap however often it happens.
#pragma once

#include "platform/vcl/Geometry.h"

#include <cstddef>
#include <vector>

class TPaintRegion {
public:
    static constexpr std::size_t MaxRects = 8;

    void Add(const TRect &rect);
    void Clear() { FRects.clear(); }
    bool Empty() const { return FRects.empty(); }
    const std::vector<TRect> &Rects() const { return FRects; }
    TRect Bounds() const;

private:
    std::vector<TRect> FRects;
};
