// TScrollingList: what the list box and the list view share as lists of rows with scroll bars.
// It keeps the positions the bars show, TopIndex (rows) and ScrollX (pixels), always within
// what the content allows, and turns the mouse on the bars, the wheel and the Left and Right
// keys into new positions. What lies inside the bars (the rows, their selection, the keys
// that move it) is the derived list's.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/ScrollBar.h"

#include <algorithm>

class TScrollingList : public TWinControl {
    NV_CLASS(TScrollingList, TWinControl)
public:
    explicit TScrollingList(TComponent* AOwner);

    // The first row shown; kept between 0 and the last row that still fills the list.
    int TopIndex() const { return FTopIndex; }
    void SetTopIndex(int value) { ScrollTo(value, FScrollX); }
    // How far the rows are scrolled to the left, in pixels.
    int ScrollX() const { return FScrollX; }
    void SetScrollX(int value) { ScrollTo(FTopIndex, value); }
    // The bars as they stand: which show, where, and the room left to the rows. Laid out
    // again whenever the content, the size or the font changes, never on a query.
    const ListScroller& Scroller() const { return FScroller; }

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool ClicksAt(TPoint p) const override;
    bool MouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    void KeyDown(Word& Key, TShiftState Shift) override;

protected:
    // What the list holds against the room it has.
    virtual ScrollContent Content() const = 0;
    // A left press among the rows (not on the bars).
    virtual void RowsMouseDown(int X, int Y) = 0;
    // A key for the rows (Up, Down and the like): true when the list took it.
    virtual bool RowsKeyDown(Word Key) = 0;

    // Moves to the positions, kept within the content; repaints what they change.
    void ScrollTo(int top, int scrollX);
    // Rows came in above the first row shown: the top moves down with the rows it showed, so
    // that the picture of the rows stays as it is. Repaints nothing; the caller repaints the
    // bars.
    void FollowRows(int rows) { FTopIndex = std::clamp(FTopIndex + rows, 0, FScroller.MaxTop()); }
    // The content changed: the bars are laid out again and the positions brought back within
    // them. The size, the font and the rows of a list being read arrive one by one: the
    // positions are checked once, when it is loaded.
    void ContentChanged();
    void Resize() override;
    void FontChanged() override;
    void Loaded() override;

private:
    // A press or a release on the bars changes only how they look.
    void InvalidateBars();

    int FTopIndex = 0;
    int FScrollX = 0;
    ListScroller FScroller;
};
