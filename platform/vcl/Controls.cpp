// TControl and TGraphicControl: bounds, parent, inherited font and colour, caption, repaint
// requests routed to the form, mouse input and painting onto the form's picture.
#include "platform/vcl/Controls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/vcl/Forms.h"

#include <cstdint>

// Implements the base control: geometry, parent links, inherited font, colour and hint, caption,
// coordinate conversion, mouse dispatch and painting. A control has no picture of its own; a
// repaint request is moved into form coordinates through ClientToForm and handed to the form found
// by walking parents up to a parentless TForm. Painting goes the other way: PaintTo receives the
// form's picture, an origin and a clip, and PrepareCanvas points the control's canvas there before
// Paint runs. Font and colour inheritance copy the parent's values into the control and stay on
// until the control's own value is set.
NV_IMPLEMENT_CLASS_PROPS(TControl, TComponent)
NV_IMPLEMENT_CLASS(TGraphicControl, TControl)

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    // Every change to the font goes through FontChange, which turns ParentFont off unless the
    // parent's font is being copied in.
    FFont.OnChange = TNotifyEvent(this, &TControl::FontChange);
}

TControl::~TControl() {
    FFont.OnChange = nullptr;
    if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    // Walking up from the new parent catches cycles of any length: making a control's grandchild
    // its parent throws before anything changes.
    for (const TControl* p = AParent; p; p = p->FParent)
        if (p == this) throw EInvalidOperation("A control cannot be its own parent");
    if (FParent) FParent->RemoveControl(this);
    if (AParent) AParent->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* value) {
    // Only windowed controls take children; any other component given as parent is ignored.
    if (auto* w = dynamic_cast<TWinControl*>(value)) SetParent(w);
}

TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Sizes are clamped before the no-change check, so setting width -5 on a zero-wide control
    // does nothing.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    // Invalidating both before and after the change repaints the old area and the new one; Resize
    // runs only when the size changed, RequestAlign on any change.
    Invalidate();
    const bool resized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (resized) Resize();
    RequestAlign();
    Invalidate();
}

// A negative client size is taken as none, as a negative Width or Height is.
void TControl::SetClientWidth(int value) {
    // The frame is the difference between outer and client width: Width 100 with a 96-wide client
    // area and value 200 gives Width 204, summed in 64 bits and saturated.
    SetWidth(SaturateInt(std::int64_t(std::max(value, 0)) + FWidth - ClientRect().Width()));
}

void TControl::SetClientHeight(int value) {
    SetHeight(SaturateInt(std::int64_t(std::max(value, 0)) + FHeight - ClientRect().Height()));
}

void TControl::SetAlign(TAlign value) {
    if (value == FAlign) return;
    FAlign = value;
    RequestAlign();
}

void TControl::RequestAlign() {
    // Nothing realigns unless this control or its parent has an alignment other than alNone.
    if (FParent && (FAlign != alNone || FParent->Align() != alNone)) FParent->Realign();
}

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    // The area must be invalidated while still visible, because InvalidateRect does nothing once
    // FVisible is false; showing is invalidated by VisibleChanged afterwards.
    if (!value) Invalidate();
    FVisible = value;
    VisibleChanged();
}

void TControl::VisibleChanged() {
    if (FAlign != alNone && FParent) FParent->Realign();
    Invalidate();
}

bool TControl::Showing() const {
    // A control shows only when it and every parent are visible and the top of the chain is a
    // form; a visible control under an unparented panel does not show.
    for (const TControl* c = this; c; c = c->FParent) {
        if (!c->FVisible) return false;
        if (!c->FParent) return dynamic_cast<const TForm*>(c) != nullptr;
    }
    return false;
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    EnabledChanged();
}

void TControl::SetText(const AnsiString& value) {
    if (value == FText) return;
    FText = value;
    TextChanged();
}

void TControl::SetShowHint(bool value) {
    // Setting ShowHint directly stops following the parent's value.
    FShowHint = value;
    FParentShowHint = false;
}

void TControl::SetParentShowHint(bool value) {
    FParentShowHint = value;
    // Turning ParentShowHint on copies the parent's value once, at that moment.
    if (value && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetParentFont(bool value) {
    FParentFont = value;
    if (value) ParentFontChanged();
}

void TControl::ParentFontChanged() {
    if (!FParentFont || !FParent) return;
    // The flag tells FontChange that this Assign comes from the parent, so ParentFont stays true.
    FSettingParentFont = true;
    FFont.Assign(FParent->Font());
    FSettingParentFont = false;
    FontChanged();
}

void TControl::FontChange(TObject*) {
    if (!FSettingParentFont) FParentFont = false;
    FontChanged();
}

void TControl::FontChanged() { Invalidate(); }

void TControl::SetColor(TColor value) {
    // ParentColor is cleared even when the colour is unchanged, so setting the same colour still
    // detaches it from the parent.
    FParentColor = false;
    if (value == FColor) return;
    FColor = value;
    Invalidate();
}

void TControl::SetParentColor(bool value) {
    FParentColor = value;
    if (value) ParentColorChanged();
}

void TControl::ParentColorChanged() {
    if (!FParentColor || !FParent) return;
    // FColor is written directly, not through SetColor, so ParentColor stays on.
    FColor = FParent->Color();
    Invalidate();
}

void TControl::Invalidate() { InvalidateRect(Rect(0, 0, FWidth, FHeight)); }

void TControl::InvalidateRect(const TRect& rect) {
    if (!FVisible || ComponentState().Contains(csDestroying)) return;
    // A form being read is invalidated whole once it is loaded: until then, what its controls
    // invalidate is taken as the whole form rather than worked out control by control.
    TControl* top = this;
    while (top->FParent) top = top->FParent;
    // The top != this test keeps a loading top-level control from calling its own Invalidate
    // endlessly.
    if (top != this && top->ComponentState().Contains(csLoading)) return top->Invalidate();
    TForm* form = GetParentForm(this);
    if (!form) return;
    // The request is cut to the control's bounds; an empty result, as for a zero-size control,
    // requests nothing.
    const TRect area = IntersectRect(rect, Rect(0, 0, FWidth, FHeight));
    if (area.IsEmpty()) return;
    // The rect is relative to the outer bounds, not the client area, so converting minus the
    // client origin gives the form position of the control's top-left corner.
    const TPoint p = ClientToForm({-ClientOrigin().x, -ClientOrigin().y});
    form->InvalidateRect(OffsetRect(area, p.x, p.y));
}

void TControl::ScrollRect(const TRect& rect, int dy) {
    const TRect area = IntersectRect(rect, Rect(0, 0, FWidth, FHeight));
    if (!FVisible || area.IsEmpty() || ComponentState().Contains(csDestroying)) return;
    TForm* form = GetParentForm(this);
    const TRect shown = form ? ShownInForm(area) : TRect();
    // An area not wholly shown in the form cannot be scrolled by moving pixels, so it is repainted
    // instead.
    if (shown.IsEmpty()) return InvalidateRect(area);
    form->ScrollRect(shown, dy);
}

// Walks up to the form: every parent within it shows, holds the area within its client area, and has
// no control above the one on the way that reaches into it.
TRect TControl::ShownInForm(const TRect& rect) const {
    // A windowed control with children gets an empty result, so its scrolls are always repaints.
    if (auto* self = dynamic_cast<const TWinControl*>(this); self && self->ControlCount())
        return {};
    TRect r = rect;
    const TControl* c = this;
    for (TWinControl* parent = FParent; parent; c = parent, parent = parent->FParent) {
        // The form keeps its picture whether it shows or not.
        if ((parent->FParent && !parent->FVisible) ||
            parent->ComponentState().Contains(csLoading))
            return {};
        r = OffsetRect(r, c->FLeft, c->FTop);
        // IntersectRect changing r means part of the area lies outside the parent's client area.
        if (IntersectRect(r, Rect(0, 0, parent->ClientWidth(), parent->ClientHeight())) != r)
            return {};
        // Controls after this one in the parent's list lie above it; a visible one overlapping the
        // area means those pixels are not this control's.
        bool above = false;
        for (int i = 0; i < parent->ControlCount(); ++i) {
            const TControl* other = parent->Controls(i);
            if (other == c) above = true;
            else if (above && other->FVisible &&
                     !IntersectRect(r, other->BoundsRect()).IsEmpty())
                return {};
        }
        // At the top, r is in the form's client coordinates; a parentless control that is not a
        // form gives nothing.
        if (!parent->FParent) return dynamic_cast<const TForm*>(parent) ? r : TRect();
        const TPoint o = parent->ClientOrigin();
        r = OffsetRect(r, o.x, o.y);
    }
    return {};
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::Update() {
    // Only asks the application to paint what is due; with no application or no form nothing
    // happens.
    if (Application && GetParentForm(this)) Application->PaintDue();
}

// A point moved by a control's place and client origin; the mouse and the places of controls
// may lie anywhere in the coordinate range, so the sums saturate at its ends.
static TPoint Moved(TPoint p, TPoint origin, std::int64_t left, std::int64_t top) {
    // left and top are 64-bit, so the sums cannot overflow before saturating: Left = INT_MAX - 1
    // with p.x = 10 gives INT_MAX.
    return {SaturateInt(p.x + left + origin.x), SaturateInt(p.y + top + origin.y)};
}

TPoint TControl::ClientToScreen(TPoint p) const {
    const TPoint q = Moved(p, ClientOrigin(), FLeft, FTop);
    return FParent ? FParent->ClientToScreen(q) : q;
}

TPoint TControl::ScreenToClient(TPoint p) const {
    // The negations are taken in 64 bits, so a screen position of INT_MIN negates without
    // overflow.
    const TPoint zero = ClientToScreen({0, 0});
    return Moved(p, {0, 0}, -std::int64_t(zero.x), -std::int64_t(zero.y));
}

TPoint TControl::ClientToForm(TPoint p) const {
    // A control with no parent is the top, whose client coordinates are taken as form coordinates.
    if (!FParent) return p;
    return FParent->ClientToForm(Moved(p, ClientOrigin(), FLeft, FTop));
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TControl::ClicksAt(TPoint p) const {
    const TPoint zero = ClientOrigin();
    // p is in client coordinates, so the outer bounds are shifted back by the client origin:
    // origin (2, 2) on a 10x10 control gives (-2, -2, 8, 8).
    return Rect(-zero.x, -zero.y, FWidth - zero.x, FHeight - zero.y).Contains(p);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

bool TControl::MouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    // An unhandled wheel goes up to the parent; with no parent it returns false.
    return FParent && FParent->MouseWheel(Shift, WheelDelta, MousePos);
}

void TControl::PrepareCanvas(TBitmap* surface, TPoint origin, const TRect& clip) {
    // The canvas clip is the given clip narrowed to this control's rectangle on the surface, so
    // painting stays inside the control.
    const TRect mine = IntersectRect(clip, Bounds(origin.x, origin.y, FWidth, FHeight));
    FCanvas.SetSurface(surface, origin, &mine);
    // Each paint starts from the control's font and colour, a solid brush and a black pen,
    // whatever the last Paint left on the canvas.
    FCanvas.Font()->Assign(&FFont);
    FCanvas.Brush()->SetColor(FColor);
    FCanvas.Brush()->SetStyle(bsSolid);
    FCanvas.Pen()->SetColor(clBlack);
}

void TControl::PaintTo(TBitmap*, TPoint, const TRect&) {}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

void TGraphicControl::PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) {
    PrepareCanvas(surface, origin, clip);
    Paint();
}

void TControl::DeclareClass(TClassInfo& info) {
    TClassBuilder<TControl> b(info);
    b.Integer("Left", &TControl::Left, &TControl::SetLeft, std::nullopt);
    b.Integer("Top", &TControl::Top, &TControl::SetTop, std::nullopt);
    b.Integer("Width", &TControl::Width, &TControl::SetWidth, std::nullopt);
    b.Integer("Height", &TControl::Height, &TControl::SetHeight, std::nullopt);
    b.Enum("Align", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"},
           &TControl::Align, &TControl::SetAlign, alNone);
    b.Color("Color", &TControl::Color, &TControl::SetColor, clWindow);
    b.Integer("Cursor", &TControl::Cursor, &TControl::SetCursor, crDefault);
    b.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
    b.Object("Font", TFont::StaticClass(), &TControl::Font);
    b.Text("Hint", &TControl::FHint, &TControl::FHint);
    b.Bool("ParentColor", &TControl::ParentColor, &TControl::SetParentColor, false);
    b.Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true);
    b.Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint, true);
    b.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false);
    b.Bool("Visible", &TControl::Visible, &TControl::SetVisible, true);
    b.Event("OnClick", &TControl::OnClick, &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick, &TControl::OnDblClick);
    b.Event("OnMouseDown", &TControl::OnMouseDown, &TControl::OnMouseDown);
    b.Event("OnMouseMove", &TControl::OnMouseMove, &TControl::OnMouseMove);
    b.Event("OnMouseUp", &TControl::OnMouseUp, &TControl::OnMouseUp);
}

TForm* GetParentForm(const TControl* control) {
    while (control && control->Parent()) control = control->Parent();
    // Null when control is null or the top of its chain is not a form.
    return const_cast<TForm*>(dynamic_cast<const TForm*>(control));
}
