// TWinControl and TCustomControl: child controls in z-order, alignment of the children in the
// client area, keyboard focus and painting of a window control and its children; the classic
// 3-D frame helpers.
#include "platform/vcl/Controls.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <cstdint>

NV_IMPLEMENT_CLASS_PROPS(TWinControl, TControl)
NV_IMPLEMENT_CLASS(TCustomControl, TWinControl)

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Empties FControls from the back, so each RemoveControl finds its child on the first step of its
// reverse search.
TWinControl::~TWinControl() {
    // Children go first, whoever owns them, while this control is still whole.
    while (!FControls.empty()) {
        TControl* child = FControls.back();
        RemoveControl(child);
        // The child is already detached (its FParent is null) before it is deleted, and it is
        // deleted even when this control is not its owner.
        delete child;
    }
}

// Any index outside 0..ControlCount()-1 throws EListError; with three children, index 3 throws.
TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount())
        throw EListError("Control index out of bounds (" + std::to_string(index) + ")");
    return FControls[std::size_t(index)];
}

// Adding a control to its current parent does nothing, and a control that has another parent is
// taken from it first. The new child goes to the end of FControls, the top of the z-order.
void TWinControl::InsertControl(TControl* control) {
    if (!control || control->FParent == this) return;
    if (control->FParent) control->FParent->RemoveControl(control);
    FControls.push_back(control);
    control->FParent = this;
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        // A window child without a tab order (negative) gets the number of window children already
        // here: the third window child added gets 2.
        if (w->FTabOrder < 0) w->FTabOrder = FWinControlCount;
        ++FWinControlCount;
    }
    control->ParentFontChanged();
    control->ParentColorChanged();
    if (control->ParentShowHint()) control->SetParentShowHint(true);
    if (control->Align() != alNone) Realign();
    control->Invalidate();
}

// Children mostly leave last first (a parent's teardown), so the search starts at the back.
void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(FControls.rbegin(), FControls.rend(), control);
    if (it == FControls.rend()) return;
    // Invalidated while it still has this parent, so the area it covered here is repainted.
    control->Invalidate();
    if (TForm* form = GetParentForm(this)) form->ControlRemoved(control);
    // Turns the reverse iterator into a forward iterator that points at the same element.
    FControls.erase(std::next(it).base());
    if (dynamic_cast<TWinControl*>(control)) --FWinControlCount;
    control->FParent = nullptr;
    if (control->Align() != alNone) Realign();
}

// The end of FControls is painted last and searched first by ControlAtPos, so the control lands on
// top.
void TWinControl::BringToFront(TControl* control) {
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end()) return;
    FControls.erase(it);
    FControls.push_back(control);
    control->Invalidate();
}

void TWinControl::SendToBack(TControl* control) {
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end()) return;
    FControls.erase(it);
    // The front of FControls is painted first, under every sibling.
    FControls.insert(FControls.begin(), control);
    control->Invalidate();
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled) const {
    if (!ShowsChildrenAt(p)) return nullptr;
    // Searches from the top of the z-order, so the topmost visible child containing p wins.
    // Disabled children are passed over unless allowDisabled is set.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (c->Visible() && (allowDisabled || c->Enabled()) && c->BoundsRect().Contains(p))
            return c;
    }
    return nullptr;
}

bool TWinControl::CanFocus() const {
    const TControl* c = this;
    // Checks this control and each ancestor up to the top; one hidden or disabled control blocks
    // focus.
    for (; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return GetParentForm(this) != nullptr;
}

bool TWinControl::Focused() const {
    const TForm* form = GetParentForm(this);
    return form && form->ActiveControl() == this;
}

void TWinControl::SetFocus() {
    TForm* form = GetParentForm(this);
    if (!form) throw EInvalidOperation("Cannot focus a control that is not on a form");
    // Focusing the form itself leaves it with no active control.
    if (form == this) {
        form->SetActiveControl(nullptr);
        return;
    }
    form->SetActiveControl(this);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
    Invalidate();
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
    Invalidate();
}

void TWinControl::EnableAlign() {
    // Extra calls at level zero do nothing, and only the call that brings the level back to zero
    // realigns.
    if (FAlignLevel > 0 && --FAlignLevel == 0) Realign();
}

void TWinControl::Realign() {
    // Skipped while alignment is disabled, while this control is already aligning (SetBounds below
    // could lead back here), and while loading, because Loaded realigns once everything is in.
    if (FAlignLevel > 0 || FAligning || ComponentState().Contains(csLoading)) return;
    // Most children keep their own bounds: each child is looked at once, and the passes go
    // over the aligned ones only.
    std::vector<TControl*> aligned;
    for (TControl* c : FControls)
        if (c->Align() != alNone) aligned.push_back(c);
    if (aligned.empty()) return;
    FAligning = true;
    TRect r = ClientRect();
    // Top and bottom children span the full remaining width, and left and right children only the
    // height between them. For a 100x80 client area with a 20-high top child and a 30-wide left
    // child, the top child gets (0,0,100,20) and the left child (0,20,30,60). An alClient child
    // then gets (30,20,70,60).
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : aligned) {
            if (c->Align() != pass || !c->Visible()) continue;
            // Sizes are never negative; a child taller or wider than the room left takes it
            // all, and the sides meet at the end of the coordinate range at the latest.
            const std::int64_t w = c->Width(), h = c->Height();
            const int top = SaturateInt(r.Top + h), bottom = SaturateInt(r.Bottom - h);
            const int left = SaturateInt(r.Left + w), right = SaturateInt(r.Right - w);
            switch (pass) {
            case alTop: c->SetBounds(r.Left, r.Top, r.Width(), int(h)); r.Top = top; break;
            case alBottom:
                c->SetBounds(r.Left, bottom, r.Width(), int(h));
                r.Bottom = bottom;
                break;
            case alLeft: c->SetBounds(r.Left, r.Top, int(w), r.Height()); r.Left = left; break;
            case alRight: c->SetBounds(right, r.Top, int(w), r.Height()); r.Right = right; break;
            // An alClient child takes the remaining area without shrinking it, so two client
            // children cover the same area.
            default: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
            }
        }
    }
    FAligning = false;
}

void TWinControl::Resize() { Realign(); }

void TWinControl::Loaded() {
    TControl::Loaded();
    Realign();
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    // Only the children are told; each child then passes the change to its own children.
    for (TControl* c : FControls) c->ParentFontChanged();
}

void TWinControl::ParentFontChanged() {
    TControl::ParentFontChanged();
}

void TWinControl::ParentColorChanged() {
    TControl::ParentColorChanged();
    for (TControl* c : FControls) c->ParentColorChanged();
}

void TWinControl::PaintWindow() {
    FCanvas.FillRect(Rect(0, 0, Width(), Height()));
}

void TWinControl::PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) {
    // Draws this control's own window first; the children are then painted over it.
    PrepareCanvas(surface, origin, clip);
    PaintWindow();
    const TPoint co = ClientOrigin();
    // The client rectangle in surface coordinates, as the children's clip is limited to it.
    const TRect client = OffsetRect(ClientRect(), origin.x + co.x, origin.y + co.y);
    // The children's origin is the client origin on the surface. Their clip is the given clip cut
    // to this control's client area and bounds.
    PaintChildren(surface, {origin.x + co.x, origin.y + co.y},
                  IntersectRect(IntersectRect(clip, client), Bounds(origin.x, origin.y,
                                                                    Width(), Height())));
}

void TWinControl::PaintChildren(TBitmap* surface, TPoint origin, const TRect& clip) {
    if (clip.IsEmpty()) return;
    // A copy: a paint handler may add or remove controls.
    const std::vector<TControl*> children = FControls;
    // Paints from the front of FControls, so later children end up on top.
    for (TControl* c : children) {
        if (!c->Visible()) continue;
        const TRect bounds = OffsetRect(c->BoundsRect(), origin.x, origin.y);
        const TRect childClip = IntersectRect(clip, bounds);
        if (childClip.IsEmpty()) continue;
        c->PaintTo(surface, bounds.TopLeft(), childClip);
    }
}

void TWinControl::DeclareClass(TClassInfo& info) {
    TClassBuilder<TWinControl> b(info);
    b.Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1);
    b.Bool("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, false);
    b.Event("OnEnter", &TWinControl::OnEnter, &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit, &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown, &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress, &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp, &TWinControl::OnKeyUp);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomControl::PaintWindow() { Paint(); }

static void DrawEdges(TCanvas* canvas, const TRect& r, TColor topLeft, TColor bottomRight) {
    // Frames narrower or shorter than two pixels are not drawn.
    if (r.Width() < 2 || r.Height() < 2) return;
    // The left and top edges are drawn in topLeft, then the right and bottom edges in bottomRight,
    // as one continuous pen path starting at the bottom-left.
    canvas->Pen()->SetColor(topLeft);
    canvas->MoveTo(r.Left, r.Bottom - 1);
    canvas->LineTo(r.Left, r.Top);
    canvas->LineTo(r.Right - 1, r.Top);
    canvas->Pen()->SetColor(bottomRight);
    canvas->LineTo(r.Right - 1, r.Bottom - 1);
    canvas->LineTo(SaturateInt(std::int64_t(r.Left) - 1), r.Bottom - 1);
}

// One pixel in from each side; a rectangle at the end of the coordinate range stays there.
static TRect Inner(const TRect& r) {
    return Rect(SaturateInt(std::int64_t(r.Left) + 1), SaturateInt(std::int64_t(r.Top) + 1),
                SaturateInt(std::int64_t(r.Right) - 1), SaturateInt(std::int64_t(r.Bottom) - 1));
}

void DrawRaisedFrame(TCanvas* canvas, const TRect& r) {
    // The outer ring is lit on the top-left and darkest on the bottom-right, with a softer ring
    // one pixel inside. DrawSunkenFrame swaps the light and dark colours.
    DrawEdges(canvas, r, clBtnHighlight, cl3DDkShadow);
    DrawEdges(canvas, Inner(r), cl3DLight, clBtnShadow);
}

void DrawSunkenFrame(TCanvas* canvas, const TRect& r) {
    DrawEdges(canvas, r, clBtnShadow, clBtnHighlight);
    DrawEdges(canvas, Inner(r), cl3DDkShadow, cl3DLight);
}

// Draws a highlight copy one pixel down and right, then a shadow copy on top, giving an etched
// look.
void DrawDisabledText(TCanvas* canvas, int x, int y, const AnsiString& text) {
    const TColor old = canvas->Font()->Color();
    const TBrushStyle oldStyle = canvas->Brush()->Style();
    // A clear brush keeps the second TextOut from painting a background over the first. The
    // canvas's font colour and brush style are restored at the end.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(clBtnHighlight);
    canvas->TextOut(x + 1, y + 1, text);
    canvas->Font()->SetColor(clBtnShadow);
    canvas->TextOut(x, y, text);
    canvas->Font()->SetColor(old);
    canvas->Brush()->SetStyle(oldStyle);
}
