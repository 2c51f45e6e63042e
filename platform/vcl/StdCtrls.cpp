// TButton and TLabel: a raised push button that clicks on mouse release, Enter or Space and
// hands its modal result to the form; a text label.
#include "platform/vcl/StdCtrls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/vcl/TextRenderer.h"

NV_IMPLEMENT_CLASS_PROPS(TButton, TWinControl)
NV_IMPLEMENT_CLASS_PROPS(TLabel, TGraphicControl)

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    // A new button is 75 by 25 pixels and takes part in tabbing.
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    SetColor(clBtnFace);
}

void TButton::Click() {
    // The form's modal result is set only when the button has one and sits on a form, and it is
    // set before the base Click runs.
    if (TForm* form = GetParentForm(this); form && FModalResult != mrNone)
        form->SetModalResult(FModalResult);
    TWinControl::Click();
}

void TButton::SetDefault(bool value) {
    // The default button is drawn with a black outline, so changing Default repaints it.
    FDefault = value;
    Invalidate();
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        FDown = true;
        Invalidate();
    }
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Only a release after a left press here clears the pressed look. The base class still gets
    // every release.
    if (Button == mbLeft && FDown) {
        FDown = false;
        Invalidate();
    }
    TWinControl::MouseUp(Button, Shift, X, Y);
}

void TButton::KeyDown(Word& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    // Space is handled after the base class has seen the key. It is zeroed before clicking, so
    // nothing after this acts on it.
    if (Key == VK_SPACE) {
        Key = 0;
        Click();
    }
}

void TButton::PaintWindow() {
    TCanvas* c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(r);
    // A focused button gets the same outline, and the bevel moves one pixel inward: a 75 by 25
    // button draws its bevel within 1..74 by 1..24.
    if (FDefault || Focused()) {
        // The default button carries an extra black outline.
        c->Brush()->SetColor(clBlack);
        c->FrameRect(r);
        r = Rect(1, 1, r.Right - 1, r.Bottom - 1);
    }
    if (FDown) {
        c->Brush()->SetColor(clBtnShadow);
        c->FrameRect(r);
    } else {
        DrawRaisedFrame(c, r);
    }
    const AnsiString text = Caption();
    // The caption is centred and moves one pixel down and right while pressed. For a width of 75
    // and a text width of 31, x is 22, or 23 when down.
    const int shift = FDown ? 1 : 0;
    const int x = (Width() - c->TextWidth(text)) / 2 + shift;
    const int y = (Height() - c->TextHeight(text)) / 2 + shift;
    // A clear brush lets the text go over the face just painted without filling its own
    // background.
    c->Brush()->SetStyle(bsClear);
    if (Enabled()) {
        c->Font()->SetColor(Font()->Color());
        c->TextOut(x, y, text);
    } else {
        DrawDisabledText(c, x, y, text);
    }
}

void TButton::DeclareClass(TClassInfo& info) {
    TClassBuilder<TButton> b(info);
    b.Bool("Cancel", &TButton::Cancel, &TButton::SetCancel, false);
    b.Text("Caption", &TButton::GetText, &TButton::SetText);
    b.Bool("Default", &TButton::Default, &TButton::SetDefault, false);
    b.Integer("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, mrNone);
}

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 65, 17);
    SetColor(clBtnFace);
    SetParentColor(true);
}

void TLabel::SetAutoSize(bool value) {
    FAutoSize = value;
    // Turning AutoSize off keeps the current size, because AdjustSize does nothing then.
    AdjustSize();
}

// A label showing a counter changes its text often: measured straight from the font, as a
// canvas would measure it, without a canvas.
void TLabel::AdjustSize() {
    // While loading, the caption and font arrive separately; Loaded sizes the label once, after
    // both are in.
    if (!FAutoSize || ComponentState().Contains(csLoading)) return;
    // An empty caption is measured as a space, so the label keeps the height of a line instead of
    // shrinking to nothing.
    const TSize size = textrender::Extent(*Font(), Caption().empty() ? " " : Caption());
    SetBounds(Left(), Top(), size.cx, size.cy);
}

void TLabel::Loaded() {
    TGraphicControl::Loaded();
    AdjustSize();
}

void TLabel::TextChanged() {
    AdjustSize();
    Invalidate();
}

void TLabel::FontChanged() {
    TGraphicControl::FontChanged();
    AdjustSize();
}

void TLabel::Paint() {
    TCanvas* c = Canvas();
    // A transparent label leaves what lies beneath it; otherwise the canvas brush fills the whole
    // label first.
    if (!FTransparent) c->FillRect(Rect(0, 0, Width(), Height()));
    c->Brush()->SetStyle(bsClear);
    const AnsiString text = Caption();
    int x = 0;
    // For a width of 65 and a text width of 25, right alignment gives x 40 and centring gives 20.
    // A text wider than the label gets a negative x and starts left of it.
    if (FAlignment == taRightJustify) x = Width() - c->TextWidth(text);
    if (FAlignment == taCenter) x = (Width() - c->TextWidth(text)) / 2;
    if (Enabled()) c->TextOut(x, 0, text);
    else DrawDisabledText(c, x, 0, text);
}

void TLabel::DeclareClass(TClassInfo& info) {
    TClassBuilder<TLabel> b(info);
    // The names are listed in the order of the TAlignment values.
    b.Enum("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}, &TLabel::Alignment,
           &TLabel::SetAlignment, taLeftJustify);
    b.Bool("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true);
    b.Text("Caption", &TLabel::GetText, &TLabel::SetText);
    b.Bool("Transparent", &TLabel::Transparent, &TLabel::SetTransparent, false);
}
