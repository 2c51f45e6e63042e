// The scroll positions of a list and the input that moves them.
#include "platform/vcl/ScrollingList.h"

#include <algorithm>
#include <cstdlib>

NV_IMPLEMENT_CLASS(TScrollingList, TWinControl)

TScrollingList::TScrollingList(TComponent* AOwner) : TWinControl(AOwner) {
    FScroller.OnRepeat = [this] {
        int top = FTopIndex, scrollX = FScrollX;
        if (FScroller.RepeatStep(top, scrollX)) ScrollTo(top, scrollX);
    };
}

// The requested positions are clamped into what the bars allow, so a caller may pass any value:
// with MaxTop 20, a top of 25 becomes 20 and -3 becomes 0.
void TScrollingList::ScrollTo(int top, int scrollX) {
    const ListScroller& bars = Scroller();
    top = std::clamp(top, 0, bars.MaxTop());
    scrollX = std::clamp(scrollX, 0, bars.MaxScrollX());
    // Nothing is repainted when clamping leaves both positions as they were, as with a wheel
    // turned past the end.
    if (top == FTopIndex && scrollX == FScrollX) return;
    // The row difference is taken before FTopIndex is overwritten. Moving from top 10 to 13 gives
    // 3, so the rows' picture moves up by 3 times RowHeight.
    const int rows = top - FTopIndex;
    const bool across = scrollX != FScrollX;
    FTopIndex = top;
    FScrollX = scrollX;
    // Rows still in view after a move up or down are copied, not painted again.
    if (across || std::abs(rows) >= bars.VisibleRows()) return Invalidate();
    // The copy covers only RowsRect, so the bars, whose thumbs moved, are repainted separately.
    ScrollRect(bars.RowsRect(), -rows * bars.RowHeight());
    InvalidateBars();
}

void TScrollingList::InvalidateBars() {
    // Only the bars that show are repainted, each at the bounds it has for the current position.
    if (FScroller.HasVertical()) InvalidateRect(FScroller.Vertical(FTopIndex).Bounds());
    if (FScroller.HasHorizontal()) InvalidateRect(FScroller.Horizontal(FScrollX).Bounds());
}

void TScrollingList::ContentChanged() {
    FScroller.Layout(Content());
    // While the form is being read, the positions are left alone; Loaded calls this again once
    // loading ends, and that call clamps them.
    if (!ComponentState().Contains(csLoading)) ScrollTo(FTopIndex, FScrollX);
}

void TScrollingList::Loaded() {
    TWinControl::Loaded();
    ContentChanged();
}

void TScrollingList::Resize() {
    TWinControl::Resize();
    ContentChanged();
}

void TScrollingList::FontChanged() {
    TWinControl::FontChanged();
    ContentChanged();
}

void TScrollingList::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        int top = FTopIndex, scrollX = FScrollX;
        // The scroller works on copies of the positions. A true result means the press was on the
        // bars, so the rows and the base class never see it.
        if (FScroller.MouseDown({X, Y}, top, scrollX)) {
            ScrollTo(top, scrollX);
            // The arrow held is drawn pressed.
            InvalidateBars();
            return;
        }
        RowsMouseDown(X, Y);
    }
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TScrollingList::MouseMove(TShiftState Shift, int X, int Y) {
    int top = FTopIndex, scrollX = FScrollX;
    // A move that the scroller takes (a drag on the bars) scrolls; any other move goes on to the
    // base class.
    if (FScroller.MouseMove({X, Y}, top, scrollX)) ScrollTo(top, scrollX);
    else TWinControl::MouseMove(Shift, X, Y);
}

void TScrollingList::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The release is kept from the base class only when a press on the bars is held.
    if (Button == mbLeft && FScroller.Held()) {
        FScroller.MouseUp();
        InvalidateBars();
        return;
    }
    TWinControl::MouseUp(Button, Shift, X, Y);
}

bool TScrollingList::ClicksAt(TPoint p) const {
    return TWinControl::ClicksAt(p) && !Scroller().BarsAt(p);
}

bool TScrollingList::MouseWheel(TShiftState Shift, int WheelDelta, TPoint) {
    int top = FTopIndex, scrollX = FScrollX;
    // Shift turns the wheel across. The wheel is always reported as handled, even when ScrollTo
    // changes nothing at a bound.
    ListScroller::Wheel(Shift & (1u << ssShift), WheelDelta, top, scrollX);
    ScrollTo(top, scrollX);
    return true;
}

void TScrollingList::KeyDown(Word& Key, TShiftState Shift) {
    // The base class sees the key first. Left and Right then scroll across and are zeroed; other
    // keys go to the rows and are zeroed only when the rows take them.
    TWinControl::KeyDown(Key, Shift);
    int scrollX = FScrollX;
    if (ListScroller::KeyAcross(Key, scrollX)) {
        ScrollTo(FTopIndex, scrollX);
        Key = 0;
        return;
    }
    if (RowsKeyDown(Key)) Key = 0;
}
