// TListBox and TEdit: a list of text lines in a sunken white frame with a highlighted
// selection, scroll bars when it holds more than it shows; a one-line text box.
#include "platform/vcl/StdCtrls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/vcl/CanvasStateSaver.h"
#include "platform/vcl/TextRenderer.h"

#include <algorithm>
#include <climits>
#include <map>

NV_IMPLEMENT_CLASS_PROPS(TListBox, TScrollingList)
NV_IMPLEMENT_CLASS_PROPS(TEdit, TWinControl)

namespace {
constexpr int kTextIndent = 2;
} // namespace

// Keeps how many lines there are of each width, so that the widest is known without measuring
// every line again: each line is measured once as it comes and once as it goes. The counts
// change before the list does, so that what the change tells the list box is already true.
class TListBoxStrings : public TStringList {
public:
    explicit TListBoxStrings(const TFont* font) : FFont(font) {}

    // The lines a change told to the list box touched: from First up to Last (exclusive,
    // INT_MAX for all that follow), which moved Shift lines down (one line in) or up (one
    // out). A change that comes without one (a batch, a sort) is taken as all of them; each
    // answer is given once.
    struct TRows {
        int First = 0;
        int Last = INT_MAX;
        int Shift = 0;
    };
    TRows TakeChange() {
        const TRows rows = FChange;
        FChange = TRows();
        return rows;
    }

    int Widest() const { return FWidths.empty() ? 0 : FWidths.rbegin()->first; }
    // The font changed: every line is measured again.
    void Remeasure() {
        FWidths.clear();
        for (int i = 0; i < Count(); ++i) Tally(Get(i), +1);
    }

    void Put(int index, const AnsiString& s) override {
        const AnsiString old = Get(index);
        Tally(s, +1);
        Tally(old, -1);
        Telling({index, index + 1, 0}, [&] { Undoing(s, &old, [&] { TStringList::Put(index, s); }); });
    }
    void InsertObject(int index, const AnsiString& s, TObject* object) override {
        Tally(s, +1);
        Telling({index, INT_MAX, 1},
                [&] { Undoing(s, nullptr, [&] { TStringList::InsertObject(index, s, object); }); });
    }
    // The list box draws no line's object: a new one changes no row.
    void PutObject(int index, TObject* object) override {
        Telling({index, index, 0}, [&] { TStringList::PutObject(index, object); });
    }
    int Add(const AnsiString& s) override { return AddObject(s, nullptr); }
    int AddObject(const AnsiString& s, TObject* object) override {
        Tally(s, +1);
        const int before = Count();
        int index = -1;
        // A sorted list puts it where it belongs, which it finds only as it adds it.
        Telling(Sorted() ? TRows() : TRows{before, INT_MAX, 1},
                [&] { Undoing(s, nullptr, [&] { index = TStringList::AddObject(s, object); }); });
        // A sorted list that ignores duplicates answers the line it has.
        if (Count() == before) Tally(s, -1);
        return index;
    }
    void Delete(int index) override {
        Tally(Get(index), -1);
        Telling({index, INT_MAX, -1}, [&] { TStringList::Delete(index); });
    }
    void Clear() override {
        FWidths.clear();
        TStringList::Clear();
    }

private:
    // Tells which lines the change touches, when it tells the list box at once (outside a
    // batch); a change that fails tells nothing.
    template <typename F> void Telling(TRows rows, F change) {
        if (UpdateCount() == 0) FChange = rows;
        try {
            change();
        } catch (...) {
            FChange = TRows();
            throw;
        }
        FChange = TRows();
    }
    void Tally(const AnsiString& s, int change) {
        const int width = textrender::Extent(*FFont, s).cx;
        if ((FWidths[width] += change) <= 0) FWidths.erase(width);
    }
    // A change the list refused leaves the counts as they were.
    template <typename F>
    void Undoing(const AnsiString& added, const AnsiString* removed, F change) {
        try {
            change();
        } catch (...) {
            Tally(added, -1);
            if (removed) Tally(*removed, +1);
            throw;
        }
    }

    const TFont* FFont;
    std::map<int, int> FWidths;
    TRows FChange;
};

TListBox::TListBox(TComponent* AOwner)
    : TScrollingList(AOwner), FItems(std::make_unique<TListBoxStrings>(Font())) {
    FItems->OnChange = TNotifyEvent(this, &TListBox::ItemsChanged);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
}

TListBox::~TListBox() { FItems->OnChange = nullptr; }

TStrings* TListBox::Items() const { return FItems.get(); }

void TListBox::Clear() { FItems->Clear(); }

void TListBox::SetItems(TObject* value) {
    if (auto* s = dynamic_cast<TStrings*>(value)) FItems->Assign(s);
}

// Only the lines that changed and the thumbs that moved are painted again, unless the bars or
// the positions changed with them; lines that only moved up or down a row are copied.
void TListBox::ItemsChanged(TObject*) {
    const TListBoxStrings::TRows rows = FItems->TakeChange();
    const int selected = FItemIndex;
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
    const ListScroller& bars = Scroller();
    const int top = TopIndex(), scrollX = ScrollX();
    const bool vertical = bars.HasVertical(), horizontal = bars.HasHorizontal();
    const TRect rowsRect = bars.RowsRect();
    const TRect thumbs[] = {bars.Vertical(top).ThumbRect(), bars.Horizontal(scrollX).ThumbRect()};
    // Lines in above the view that it follows change none of its rows.
    const int follow = FKeepView && rows.Shift > 0 && rows.First < top ? rows.Shift : 0;
    ContentChanged();
    if (follow) FollowRows(follow);
    if (top + follow != TopIndex() || scrollX != ScrollX() || vertical != bars.HasVertical() ||
        horizontal != bars.HasHorizontal() || rowsRect != bars.RowsRect())
        return Invalidate();
    if (rows.Shift && !follow) ScrollLines(rows.First, rows.Shift);
    else if (!rows.Shift) InvalidateLines(rows.First, rows.Last);
    // The highlight moved with the lines, but the selection kept its index.
    if (selected >= 0 && selected >= rows.First - 1) InvalidateLines(selected - 1, selected + 2);
    if (vertical) InvalidateThumb(thumbs[0], bars.Vertical(TopIndex()).ThumbRect());
    if (horizontal) InvalidateThumb(thumbs[1], bars.Horizontal(scrollX).ThumbRect());
}

void TListBox::InsertKeepingView(int index, const AnsiString& s, TObject* object) {
    FKeepView = true;
    try {
        FItems->InsertObject(index, s, object);
    } catch (...) {
        FKeepView = false;
        throw;
    }
    FKeepView = false;
}

void TListBox::InvalidateLines(int first, int last) {
    const TRect rows = Scroller().RowsRect();
    first = std::max(first, TopIndex());
    last = std::min(last, TopIndex() + Scroller().VisibleRows() + 1);
    if (first >= last) return;
    const TRect from = ItemRect(first), to = ItemRect(last - 1);
    InvalidateRect(IntersectRect(Rect(rows.Left, from.Top, rows.Right, to.Bottom), rows));
}

void TListBox::ScrollLines(int first, int shift) {
    const TRect rows = Scroller().RowsRect();
    first = std::max(first, TopIndex());
    if (first > TopIndex() + Scroller().VisibleRows()) return;
    const TRect from = ItemRect(first);
    ScrollRect(Rect(rows.Left, std::max(from.Top, rows.Top), rows.Right, rows.Bottom),
               shift * FItemHeight);
}

void TListBox::InvalidateThumb(const TRect& before, const TRect& after) {
    if (before == after) return;
    InvalidateRect(before);
    InvalidateRect(after);
}

void TListBox::FontChanged() {
    FItems->Remeasure();
    TScrollingList::FontChanged();
}

void TListBox::SetItemHeight(int value) {
    if (value < 1) throw EInvalidOperation("Item height must be at least 1");
    FItemHeight = value;
    ContentChanged();
    Invalidate();
}

void TListBox::SetBorderStyle(TBorderStyle value) {
    FBorderStyle = value;
    ContentChanged();
    Invalidate();
}

void TListBox::SetItemIndex(int value) {
    if (value < -1 || value >= FItems->Count()) value = -1;
    if (value == FItemIndex) return;
    FItemIndex = value;
    if (value >= 0 && value < TopIndex()) SetTopIndex(value);
    else if (value >= TopIndex() + VisibleLines()) SetTopIndex(value - VisibleLines() + 1);
    Invalidate();
}

ScrollContent TListBox::Content() const {
    const int f = FrameSize();
    ScrollContent content;
    content.Inner = Rect(f, f, Width() - f, Height() - f);
    content.RowCount = FItems->Count();
    content.RowHeight = FItemHeight;
    content.Width = FItems->Count() ? FItems->Widest() + 2 * kTextIndent : 0;
    return content;
}

int TListBox::VisibleLines() const { return Scroller().VisibleRows(); }

TRect TListBox::ItemRect(int index) const {
    const TRect rows = Scroller().RowsRect();
    const int top = SaturateInt(rows.Top + (std::int64_t(index) - TopIndex()) * FItemHeight);
    return Rect(rows.Left, top, rows.Right, SaturateInt(std::int64_t(top) + FItemHeight));
}

int TListBox::ItemAtPos(TPoint p) const {
    const TRect rows = Scroller().RowsRect();
    if (!rows.Contains(p)) return -1;
    const int index = TopIndex() + int((std::int64_t(p.y) - rows.Top) / FItemHeight);
    return index < FItems->Count() ? index : -1;
}

void TListBox::RowsMouseDown(int X, int Y) {
    const int index = ItemAtPos({X, Y});
    if (index >= 0) SetItemIndex(index);
}

bool TListBox::RowsKeyDown(Word Key) {
    const int next = ListScroller::RowForKey(Key, FItemIndex, VisibleLines(), FItems->Count());
    if (next < 0) return false;
    SetItemIndex(next);
    Click();
    return true;
}

void TListBox::PaintWindow() {
    TCanvas* c = Canvas();
    c->FillRect(Rect(0, 0, Width(), Height()));
    const ListScroller& bars = Scroller();
    const TRect rows = bars.RowsRect();
    const int last = std::min(FItems->Count(), TopIndex() + bars.VisibleRows() + 1);
    for (int i = TopIndex(); i < last; ++i) PaintItem(i, rows);
    bars.Paint(c, TopIndex(), ScrollX());
    if (FrameSize()) DrawSunkenFrame(c, Rect(0, 0, Width(), Height()));
}

void TListBox::PaintItem(int index, const TRect& rows) {
    TCanvas* c = Canvas();
    const TRect r = IntersectRect(ItemRect(index), rows);
    if (r.IsEmpty()) return;
    // Each line starts from the canvas as the paint prepared it: the list's font and colour.
    TCanvasStateSaver keep(*c);
    const bool selected = index == FItemIndex;
    if (selected) c->Brush()->SetColor(clHighlight);
    if (selected) c->Font()->SetColor(clHighlightText);
    if (!Enabled()) c->Font()->SetColor(clGrayText);
    const AnsiString& text = FItems->Get(index);
    c->TextRect(r, r.Left + kTextIndent - ScrollX(), r.Top + (FItemHeight - c->TextHeight(text)) / 2,
                text);
    if (selected && Focused()) {
        c->Brush()->SetColor(clHighlightText);
        c->FrameRect(r);
    }
}

void TListBox::DeclareClass(TClassInfo& info) {
    TClassBuilder<TListBox> b(info);
    b.Enum("BorderStyle", {"bsNone", "bsSingle"}, &TListBox::BorderStyle,
           &TListBox::SetBorderStyle, bsSingle);
    b.Integer("ItemHeight", &TListBox::ItemHeight, &TListBox::SetItemHeight, 13);
    b.Object("Items", TStrings::StaticClass(), &TListBox::Items, &TListBox::SetItems);
    b.Enum("Style", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"}, &TListBox::Style,
           &TListBox::SetStyle, lbStandard);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    SetColor(clWindow);
}

void TEdit::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    if (Key == 0 || FReadOnly) return;
    AnsiString text = Text();
    if (Key == char(VK_BACK)) {
        if (!text.empty()) text.pop_back();
    } else if (static_cast<unsigned char>(Key) >= 32) {
        if (FMaxLength > 0 && int(text.size()) >= FMaxLength) return;
        text += Key;
    } else {
        return;
    }
    SetText(text);
}

void TEdit::TextChanged() {
    TWinControl::TextChanged();
    if (OnChange) OnChange(this);
}

void TEdit::PaintWindow() {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(Enabled() ? Color() : clBtnFace);
    c->FillRect(Rect(0, 0, Width(), Height()));
    c->Brush()->SetStyle(bsClear);
    const AnsiString text = Text();
    const int y = (Height() - c->TextHeight(text)) / 2;
    if (Enabled()) c->TextOut(4, y, text);
    else c->Font()->SetColor(clGrayText), c->TextOut(4, y, text);
    DrawSunkenFrame(c, Rect(0, 0, Width(), Height()));
}

void TEdit::DeclareClass(TClassInfo& info) {
    TClassBuilder<TEdit> b(info);
    b.Integer("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength, 0);
    b.Bool("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly, false);
    b.Text("Text", &TEdit::GetText, &TEdit::SetText);
    b.Event("OnChange", &TEdit::OnChange, &TEdit::OnChange);
}
