// TListView: row geometry, the classic report look (sunken frame, header buttons, selection
// highlight), custom drawing of each item and sub-item through the view's canvas, and
// selection by mouse and keys.
#include "platform/vcl/ComCtrls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/vcl/CanvasStateSaver.h"
#include "platform/vcl/TextRenderer.h"

#include <algorithm>

NV_IMPLEMENT_CLASS_PROPS(TListView, TScrollingList)

namespace {
// kFrame is the width in pixels of the sunken border that the header and rows sit inside.
constexpr int kFrame = 2;
// kCellIndent is where the caption's text starts within the first column, and kSubItemIndent is
// where each sub-item's text starts.
constexpr int kCellIndent = 2;
constexpr int kSubItemIndent = 6;

// Draws with the canvas clipped to r (logical coordinates) as well, then as it was.
template <typename F> void Clipped(TCanvas* c, const TRect& r, F draw) {
    // The saver puts the canvas's earlier state back when the draw ends.
    TCanvasStateSaver keep(*c);
    const TPoint o = c->Origin();
    // The rectangles are moved by the origin into surface coordinates, so drawing stays inside
    // both the old clip and r.
    const TRect narrowed = IntersectRect(OffsetRect(c->ClipRect(), o.x, o.y), OffsetRect(r, o.x, o.y));
    c->SetSurface(c->Surface(), o, &narrowed);
    draw();
}
} // namespace

TListView::TListView(TComponent* AOwner)
    : TScrollingList(AOwner), FColumns(std::make_unique<TListColumns>(this)),
      FItems(std::make_unique<TListItems>(this)) {
    SetBounds(0, 0, 250, 150);
    SetTabStop(true);
    SetColor(clWindow);
    // The view may hold child controls; PaintTo and ShowsChildrenAt limit them to the rows' area.
    SetControlStyle(ControlStyle() | ControlStyleOf(csAcceptsControls));
}

// The items go first: each one leaving tells the view, which must find no item list by then.
TListView::~TListView() {
    FItems.reset();
    FColumns.reset();
}

void TListView::SetColumns(TObject* value) {
    // Assigning the view's own collection to itself is skipped; any other source is copied into
    // the existing collection.
    if (auto* c = dynamic_cast<TListColumns*>(value); c != FColumns.get()) FColumns->Assign(c);
}

TListItem* TListView::CreateListItem() { return new TListItem(FItems.get()); }

// An item changed in place repaints its row; one added, or a column resized, changes what the
// bars hold against the room.
void TListView::ItemChanged(TListItem* item) {
    // While the view is being torn down, or once its item list is gone, only a whole repaint is
    // asked for.
    if (!FItems || ComponentState().Contains(csDestroying)) return Invalidate();
    // A row count that still matches the scroller's means no row came or went, so only this row is
    // repainted; a null item always falls through.
    if (item && FItems->Count() == Scroller().RowCount()) return InvalidateItem(item);
    ContentChanged();
    Invalidate();
}

// A cell's text is drawn inside the cell, and the row's focus frame crossing it is drawn
// again with the row: the cell is all that changes.
void TListView::SubItemChanged(TListItem* item, int subItem) {
    if (!FItems || ComponentState().Contains(csDestroying)) return Invalidate();
    // If the row count has changed, the whole content must be taken again.
    if (FItems->Count() != Scroller().RowCount()) return ItemChanged(item);
    // Column 0 shows the caption, so sub-item 0 is column 1; sub-items past the last column are
    // not drawn and need no repaint.
    const int column = subItem + 1;
    if (subItem < 0 || column >= ColumnCount()) return;
    const int index = RowInView(item);
    if (index < 0) return;
    const TRect r = ItemRect(index, drBounds);
    // The cell is cut to the rows' area so the header and the frame are left alone.
    InvalidateRect(IntersectRect(Rect(ColumnLeft(column), r.Top, ColumnLeft(column + 1), r.Bottom),
                                 Scroller().RowsRect()));
}

void TListView::InvalidateItem(const TListItem* item) {
    const int index = RowInView(item);
    if (index < 0) return;
    const TRect rows = Scroller().RowsRect();
    const TRect r = ItemRect(index, drBounds);
    // The row is repainted across the full width of the rows' area, not only across the columns.
    InvalidateRect(IntersectRect(Rect(rows.Left, r.Top, rows.Right, r.Bottom), rows));
}

// Only the rows in view are looked through, so that a change costs the same however many rows
// the view holds.
int TListView::RowInView(const TListItem* item) const {
    if (!item) return -1;
    // The +1 takes in a row shown only in part: with top 20 and 10 visible rows, rows 20 to 30 are
    // searched.
    const int last = std::min(FItems->Count(), TopIndex() + Scroller().VisibleRows() + 1);
    for (int i = TopIndex(); i < last; ++i)
        if (FItems->Item(i) == item) return i;
    return -1;
}

void TListView::ItemRemoved(TListItem* item) {
    // A removed item must not stay behind as the selected or focused pointer.
    if (FSelected == item) FSelected = nullptr;
    if (FFocusedItem == item) FFocusedItem = nullptr;
    if (FItems && !ComponentState().Contains(csDestroying)) ContentChanged();
    Invalidate();
}

void TListView::SetSelected(TListItem* item) {
    // An item of another view raises EListError; null clears the selection.
    if (item && item->ListView() != this) throw EListError("The item is not in this list view");
    if (item == FSelected) return;
    TListItem* old = FSelected;
    FSelected = item;
    // Order: the old item's deselection, then the new item's selection, then OnChange with the new
    // item, or the old one when the selection was cleared.
    if (old && OnSelectItem) OnSelectItem(this, old, false);
    if (item && OnSelectItem) OnSelectItem(this, item, true);
    if (OnChange) OnChange(this, item ? item : old);
    // InvalidateItem ignores null and rows out of view.
    InvalidateItem(old);
    InvalidateItem(item);
}

void TListView::SetItemFocused(TListItem* item) {
    // No check and no event here: the focus frame can move anywhere, so the whole view repaints.
    FFocusedItem = item;
    Invalidate();
}

void TListView::SetRowSelect(bool value) {
    FRowSelect = value;
    Invalidate();
}

void TListView::SetViewStyle(TViewStyle value) {
    FViewStyle = value;
    ContentChanged();
    Invalidate();
}

void TListView::SetShowColumnHeaders(bool value) {
    FShowColumnHeaders = value;
    ContentChanged();
    Invalidate();
}

ScrollContent TListView::Content() const {
    ScrollContent content;
    // The rows and header sit inside the two-pixel frame.
    content.Inner = Rect(kFrame, kFrame, Width() - kFrame, Height() - kFrame);
    content.HeaderHeight = HeaderHeight();
    content.RowCount = FItems ? FItems->Count() : 0;
    content.RowHeight = RowHeight();
    if (FViewStyle == vsReport) {
        std::int64_t width = 0;
        // Widths are summed in 64 bits and saturated, so many wide columns cannot overflow; other
        // styles leave the content width as ScrollContent sets it.
        for (int col = 0; col < ColumnCount(); ++col) width += ColumnWidth(col);
        content.Width = SaturateInt(width);
    }
    return content;
}

// Asked for every row a paint draws and every ItemRect: measured from the font, as a canvas
// measures text, once for each font.
int TListView::RowHeight() const {
    // Zero means not yet measured; the height is the text extent plus 3, at least 14, e.g. 13
    // gives 16 and 9 gives 14.
    if (FRowHeight == 0) FRowHeight = std::max(textrender::Extent(*Font(), "Ag").cy + 3, 14);
    return FRowHeight;
}

void TListView::FontChanged() {
    // A new font may measure differently, so the cached row height is dropped.
    FRowHeight = 0;
    TScrollingList::FontChanged();
}

int TListView::HeaderHeight() const {
    if (FViewStyle != vsReport || !FShowColumnHeaders) return 0;
    // The header is one row tall plus 3 pixels.
    return RowHeight() + 3;
}

int TListView::ColumnCount() const {
    // Report style with no columns still shows one column for the caption; other styles always
    // show one.
    return FViewStyle == vsReport ? std::max(FColumns->Count(), 1) : 1;
}

int TListView::ColumnWidth(int column) const {
    if (FViewStyle != vsReport) return Scroller().RowsRect().Width();
    // A column past the collection gets 50, the same as the declared default width.
    return column < FColumns->Count() ? FColumns->Items(column)->Width() : 50;
}

int TListView::ColumnLeft(int column) const {
    // Columns shift left by the horizontal scroll; ColumnLeft(ColumnCount()) is the right edge of
    // the last column.
    std::int64_t x = kFrame - ScrollX();
    for (int i = 0; i < column; ++i) x += ColumnWidth(i);
    return SaturateInt(x);
}

int TListView::VisibleRowCount() const { return Scroller().VisibleRows(); }

TRect TListView::ItemRect(int index, TDisplayCode code) const {
    const int h = RowHeight();
    // With frame 2, header 19, top index 5 and row height 16, index 7 gets top 2+19+32 = 53 and
    // bottom 69; rows above the top index come out above the rows' area.
    const int top = SaturateInt(kFrame + HeaderHeight() +
                                (std::int64_t(index) - TopIndex()) * h);
    const int bottom = SaturateInt(std::int64_t(top) + h);
    const TRect label = Rect(ColumnLeft(0), top, ColumnLeft(1), bottom);
    const TRect bounds = Rect(ColumnLeft(0), top, ColumnLeft(ColumnCount()), bottom);
    switch (code) {
    case drBounds: return bounds;
    // The icon rectangle has zero width at the label's left.
    case drIcon: return Rect(label.Left, top, label.Left, bottom);
    case drLabel: return label;
    // For drSelectBounds and any other code, the whole row with RowSelect, else only the label.
    default: return FRowSelect ? bounds : label;
    }
}

TListItem* TListView::GetItemAt(int X, int Y) const {
    const TRect rows = Scroller().RowsRect();
    if (!rows.Contains({X, Y})) return nullptr;
    // With rows.Top 21, Y 60, row height 16 and top index 5: 5 + 39/16 = 7.
    const int index = TopIndex() + int((std::int64_t(Y) - rows.Top) / RowHeight());
    if (index >= FItems->Count()) return nullptr;
    // Without RowSelect only the first column answers a click.
    const TRect hit = ItemRect(index, FRowSelect ? drBounds : drLabel);
    return hit.Contains({X, Y}) ? FItems->Item(index) : nullptr;
}

void TListView::RowsMouseDown(int X, int Y) {
    TListItem* item = GetItemAt(X, Y);
    // A click on no item clears the selection but leaves the focused item where it was.
    SetSelected(item);
    if (item) SetItemFocused(item);
}

bool TListView::RowsKeyDown(Word Key) {
    const int at = FSelected ? FSelected->Index() : -1;
    // A negative result means the key moves nothing, so it is reported as not handled.
    const int next = ListScroller::RowForKey(Key, at, VisibleRowCount(), FItems->Count());
    if (next < 0) return false;
    MoveSelection(next);
    return true;
}

void TListView::MoveSelection(int index) {
    TListItem* item = FItems->Item(index);
    SetSelected(item);
    SetItemFocused(item);
    item->MakeVisible();
}

TCustomDrawState TListView::ItemState(const TListItem* item) const {
    TCustomDrawState state = 0;
    if (item == FSelected) state |= DrawStateOf(cdsSelected);
    // An item is drawn focused only while the view itself has the focus.
    if (item == FFocusedItem && Focused()) state |= DrawStateOf(cdsFocused);
    if (!Enabled()) state |= DrawStateOf(cdsDisabled);
    return state;
}

void TListView::PaintHeader(const TRect& client) {
    TCanvas* c = Canvas();
    const int h = HeaderHeight();
    // Only real columns get header buttons; the fallback column of ColumnCount gets none and is
    // covered by the empty button after the loop.
    for (int col = 0; col < FColumns->Count(); ++col) {
        const TRect r = Rect(ColumnLeft(col), kFrame, ColumnLeft(col + 1), kFrame + h);
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(r);
        DrawRaisedFrame(c, r);
        c->Font()->Assign(Font());
        c->Font()->SetColor(clBtnText);
        c->Brush()->SetStyle(bsClear);
        const AnsiString& text = FColumns->Items(col)->Caption();
        const int left = SaturateInt(std::int64_t(r.Left) + 2);
        // The text is clipped 2 pixels inside the button and starts 6 pixels in; std::max keeps
        // the clip from turning over in a column narrower than 4 pixels.
        c->TextRect(Rect(left, r.Top + 2, std::max(left, r.Right - 2), r.Bottom - 2),
                    SaturateInt(std::int64_t(r.Left) + 6), r.Top + (h - c->TextHeight(text)) / 2,
                    text);
    }
    // The header continues as an empty button to the right edge.
    const TRect rest = Rect(ColumnLeft(FColumns->Count()), kFrame, client.Right, kFrame + h);
    // The rest is empty when the columns reach past the client's right edge.
    if (!rest.IsEmpty()) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(rest);
        DrawRaisedFrame(c, rest);
    }
}

// The text keeps its place in the cell however much of the cell the rows' room shows.
void TListView::PaintCell(const TRect& cell, const TRect& rows, const AnsiString& text,
                          int indent) {
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    // Text is clipped to the part of the cell inside the rows' area and centred in the full cell's
    // height.
    c->TextRect(IntersectRect(cell, rows), SaturateInt(std::int64_t(cell.Left) + indent),
                cell.Top + (cell.Height() - c->TextHeight(text)) / 2, text);
}

void TListView::PaintRow(int index, const TRect& client) {
    TCanvas* c = Canvas();
    TListItem* item = FItems->Item(index);
    const TCustomDrawState state = ItemState(item);
    // A selected row is highlighted while the view has focus, or always when HideSelection is off.
    const bool highlight = (state & DrawStateOf(cdsSelected)) && (Focused() || !FHideSelection);
    // The canvas is reset before each handler, so a colour left by the last cell or handler does
    // not carry over.
    auto resetCanvas = [&] {
        c->Font()->Assign(Font());
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Color());
    };
    resetCanvas();
    bool defaultDraw = true;
    // A handler that clears defaultDraw draws the row itself, and the default cells and focus
    // frame are skipped.
    if (OnCustomDrawItem) OnCustomDrawItem(this, item, state, defaultDraw);
    if (!defaultDraw) return;
    auto applyHighlight = [&](bool on) {
        if (!on) return;
        c->Brush()->SetColor(clHighlight);
        c->Font()->SetColor(clHighlightText);
    };
    const TRect label = ItemRect(index, drLabel);
    applyHighlight(highlight);
    if (!Enabled()) c->Font()->SetColor(clGrayText);
    PaintCell(label, client, item->Caption(), kCellIndent);
    for (int col = 1; col < ColumnCount(); ++col) {
        resetCanvas();
        bool subDefault = true;
        if (OnCustomDrawSubItem) OnCustomDrawSubItem(this, item, col, state, subDefault);
        if (!subDefault) continue;
        // Sub-item cells share the highlight only with RowSelect; otherwise only the caption is
        // highlighted.
        applyHighlight(highlight && FRowSelect);
        const TRect cell = Rect(ColumnLeft(col), label.Top, ColumnLeft(col + 1), label.Bottom);
        // A row with fewer sub-items than columns still paints the missing cells, with empty text.
        const AnsiString text = col - 1 < item->SubItems()->Count()
                                    ? item->SubItems()->Get(col - 1) : AnsiString();
        PaintCell(cell, client, text, kSubItemIndent);
    }
    // The focus frame is drawn only on a highlighted row, over the whole row or the label as
    // ItemRect picks.
    if ((state & DrawStateOf(cdsFocused)) && highlight) {
        c->Brush()->SetColor(clHighlightText);
        c->FrameRect(IntersectRect(ItemRect(index, drSelectBounds), client));
    }
}

void TListView::PaintWindow() {
    TCanvas* c = Canvas();
    c->FillRect(Rect(0, 0, Width(), Height()));
    const ListScroller& bars = Scroller();
    const TRect rows = bars.RowsRect();
    const TRect header = Rect(rows.Left, kFrame, rows.Right, rows.Top);
    // The header is clipped to its strip so scrolled columns cannot draw over the frame.
    if (HeaderHeight() > 0) Clipped(c, header, [&] { PaintHeader(header); });
    for (int i = TopIndex(); i < FItems->Count(); ++i) {
        const TRect r = ItemRect(i, drBounds);
        // Rows are painted from the top index until one starts below the rows' area.
        if (r.Top >= rows.Bottom) break;
        PaintRow(i, rows);
    }
    // The bars are drawn after the rows and the frame last, so neither is overdrawn.
    bars.Paint(c, TopIndex(), ScrollX());
    DrawSunkenFrame(c, Rect(0, 0, Width(), Height()));
}

void TListView::PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) {
    PrepareCanvas(surface, origin, clip);
    PaintWindow();
    const TRect rows = Scroller().RowsRect();
    // Child controls are clipped to the rows' area, shifted into surface coordinates.
    PaintChildren(surface, origin, IntersectRect(clip, OffsetRect(rows, origin.x, origin.y)));
}

bool TListView::ShowsChildrenAt(TPoint p) const { return Scroller().RowsRect().Contains(p); }

void TListView::DeclareClass(TClassInfo& info) {
    TClassBuilder<TListView> b(info);
    b.Collection("Columns", TListColumns::StaticClass(), &TListView::Columns,
                 &TListView::SetColumns);
    b.Bool("GridLines", &TListView::GridLines, &TListView::SetGridLines, false);
    b.Bool("HideSelection", &TListView::HideSelection, &TListView::SetHideSelection, true);
    b.Bool("ReadOnly", &TListView::ReadOnly, &TListView::SetReadOnly, false);
    b.Bool("RowSelect", &TListView::RowSelect, &TListView::SetRowSelect, false);
    b.Bool("ShowColumnHeaders", &TListView::ShowColumnHeaders, &TListView::SetShowColumnHeaders,
           true);
    b.Enum("ViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"}, &TListView::ViewStyle,
           &TListView::SetViewStyle, vsIcon);
    b.Event("OnChange", &TListView::OnChange, &TListView::OnChange);
    b.Event("OnCustomDrawItem", &TListView::OnCustomDrawItem, &TListView::OnCustomDrawItem);
    b.Event("OnCustomDrawSubItem", &TListView::OnCustomDrawSubItem,
            &TListView::OnCustomDrawSubItem);
    b.Event("OnSelectItem", &TListView::OnSelectItem, &TListView::OnSelectItem);
}
