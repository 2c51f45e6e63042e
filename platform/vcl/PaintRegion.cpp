// A form's invalid area as a few rectangles that do not overlap.
#include "platform/vcl/PaintRegion.h"

namespace {
bool Overlap(const TRect &a, const TRect &b) {
    return !IntersectRect(a, b).IsEmpty();
}
bool Holds(const TRect &outer, const TRect &inner) {
    return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
           outer.Bottom >= inner.Bottom;
}
} // namespace

void TPaintRegion::Add(const TRect &rect) {
    if (rect.IsEmpty())
        return;
    // The same control asking again is the common case: nothing changes.
    for (const TRect &r : FRects)
        if (Holds(r, rect))
            return;
    TRect grown = rect;
    // A grown box may reach rectangles it missed before: look again until none overlaps.
    for (std::size_t i = 0; i < FRects.size();) {
        if (!Overlap(FRects[i], grown)) {
            ++i;
            continue;
        }
        grown = UnionRect(grown, FRects[i]);
        FRects[i] = FRects.back();
        FRects.pop_back();
        i = 0;
    }
    if (FRects.size() >= MaxRects) {
        grown = UnionRect(grown, Bounds());
        FRects.clear();
    }
    FRects.push_back(grown);
}

TRect TPaintRegion::Bounds() const {
    TRect all;
    for (const TRect &r : FRects)
        all = UnionRect(all, r);
    return all;
}
