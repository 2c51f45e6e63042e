// TListBox and TEdit: a list of text lines in a sunken white frame with a highlighted
// selection, scrolled by TopIndex; a one-line text box.
#include "platform/vcl/StdCtrls.h"

#include "platform/rtl/ClassBuilder.h"

#include <algorithm>

NV_IMPLEMENT_CLASS_PROPS(TListBox, TWinControl)
NV_IMPLEMENT_CLASS_PROPS(TEdit, TWinControl)

namespace {
constexpr int FrameWidth = 2;
constexpr int TextIndent = 2;
} // namespace

TListBox::TListBox(TComponent* AOwner)
    : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
    FItems->OnChange = TNotifyEvent(this, &TListBox::ItemsChanged);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
}

TListBox::~TListBox() { FItems->OnChange = nullptr; }

void TListBox::SetItems(TObject* value) {
    if (auto* s = dynamic_cast<TStrings*>(value)) FItems->Assign(s);
}

void TListBox::ItemsChanged(TObject*) {
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
    SetTopIndex(FTopIndex);
    Invalidate();
}

void TListBox::SetItemHeight(int value) {
    if (value < 1) throw EInvalidOperation("Item height must be at least 1");
    FItemHeight = value;
    Invalidate();
}

void TListBox::SetItemIndex(int value) {
    if (value < -1 || value >= FItems->Count()) value = -1;
    if (value == FItemIndex) return;
    FItemIndex = value;
    if (value >= 0 && value < FTopIndex) SetTopIndex(value);
    else if (value >= FTopIndex + VisibleLines()) SetTopIndex(value - VisibleLines() + 1);
    Invalidate();
}

void TListBox::SetTopIndex(int value) {
    value = std::clamp(value, 0, std::max(FItems->Count() - 1, 0));
    if (value == FTopIndex) return;
    FTopIndex = value;
    Invalidate();
}

int TListBox::VisibleLines() const {
    const int inner = Height() - (FBorderStyle == bsNone ? 0 : 2 * FrameWidth);
    return std::max(inner / FItemHeight, 1);
}

TRect TListBox::ItemRect(int index) const {
    const int f = FBorderStyle == bsNone ? 0 : FrameWidth;
    const int top = f + (index - FTopIndex) * FItemHeight;
    return Rect(f, top, Width() - f, top + FItemHeight);
}

int TListBox::ItemAtPos(TPoint p) const {
    const int f = FBorderStyle == bsNone ? 0 : FrameWidth;
    if (p.x < f || p.x >= Width() - f || p.y < f || p.y >= Height() - f) return -1;
    const int index = FTopIndex + (p.y - f) / FItemHeight;
    return index < FItems->Count() ? index : -1;
}

void TListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        const int index = ItemAtPos({X, Y});
        if (index >= 0) SetItemIndex(index);
    }
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TListBox::KeyDown(Word& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    const int last = FItems->Count() - 1;
    if (last < 0) return;
    switch (Key) {
    case VK_UP: SetItemIndex(std::max(FItemIndex - 1, 0)); break;
    case VK_DOWN: SetItemIndex(std::min(FItemIndex + 1, last)); break;
    case VK_HOME: SetItemIndex(0); break;
    case VK_END: SetItemIndex(last); break;
    default: return;
    }
    Key = 0;
    Click();
}

void TListBox::PaintWindow() {
    TCanvas* c = Canvas();
    c->FillRect(Rect(0, 0, Width(), Height()));
    const int f = FBorderStyle == bsNone ? 0 : FrameWidth;
    const TRect inner = Rect(f, f, Width() - f, Height() - f);
    const int last = std::min(FItems->Count(), FTopIndex + VisibleLines() + 1);
    for (int i = FTopIndex; i < last; ++i) {
        const TRect r = IntersectRect(ItemRect(i), inner);
        if (r.IsEmpty()) break;
        const bool selected = i == FItemIndex;
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(selected ? clHighlight : Color());
        c->Font()->Assign(Font());
        if (selected) c->Font()->SetColor(clHighlightText);
        if (!Enabled()) c->Font()->SetColor(clGrayText);
        const AnsiString& text = FItems->Get(i);
        c->TextRect(r, r.Left + TextIndent, r.Top + (FItemHeight - c->TextHeight(text)) / 2, text);
        if (selected && Focused()) {
            c->Brush()->SetColor(clHighlightText);
            c->FrameRect(r);
        }
    }
    if (f) DrawSunkenFrame(c, Rect(0, 0, Width(), Height()));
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
