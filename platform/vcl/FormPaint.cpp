// A form's pictures and input: painting the client area and the controls in z-order, the
// classic frame with its caption bar, PNG snapshots, and mouse and keys routed to controls.
#include "platform/vcl/Forms.h"

#include "platform/vcl/Backend.h"
#include "platform/vcl/StdCtrls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The canvas was set up by PrepareCanvas, so this fills with the form's colour and clips to the
// area being painted; OnPaint then draws over that fill.
void TForm::PaintWindow() {
    FCanvas.FillRect(ClientRect());
    if (OnPaint) OnPaint(this);
}

// Brings pending paints into the picture before handing out the form's own bitmap.
TBitmap* TForm::ClientImage() {
    UpdatePaint();
    return &FClientImage;
}

// A picture whose size differs from the client area counts as pending, since UpdatePaint then
// repaints it whole.
bool TForm::PaintPending() const {
    const TRect client = ClientRect();
    return !FInvalid.Empty() || FClientImage.Width() != client.Width() ||
           FClientImage.Height() != client.Height();
}

// Areas invalidated while painting (a control placing another as it paints) are left for the
// next paint. A picture asked for while it is being painted is the picture as it stands.
void TForm::UpdatePaint() {
    // Guards against re-entry from a control that asks for the picture while it paints.
    if (FPainting) return;
    const TRect client = ClientRect();
    // After a resize the old pixels are gone, so the whole client area is invalidated and any
    // deferred scroll is dropped rather than moved.
    if (FClientImage.Width() != client.Width() || FClientImage.Height() != client.Height()) {
        FClientImage.SetSize(client.Width(), client.Height());
        FInvalid.Add(client);
        FScrollDy = 0;
    }
    // Deferred scrolls are carried out first, so the strips they exposed are painted over moved
    // pixels, not old ones.
    ApplyScroll();
    if (FInvalid.Empty()) return;
    // The region is taken out and FInvalid emptied before painting, so anything invalidated during
    // the paint gathers anew for the next one.
    const TPaintRegion areas = std::move(FInvalid);
    FInvalid.Clear();
    FInvalidClient = TRect();
    FPainting = true;
    // The flag is reset before the exception goes on, so later paints are not refused for good.
    try {
        for (const TRect& area : areas.Rects()) {
            PaintArea(area);
            // Counts pixels painted: a 100 by 20 area adds 2000.
            FPaintedPixels += std::uint64_t(area.Width()) * std::uint64_t(area.Height());
        }
    } catch (...) {
        FPainting = false;
        throw;
    }
    FPainting = false;
    // Areas shifted by scrolling changed too, so they join the painted areas in FChanged and in
    // the bounds the backend is told about.
    const TRect moved = FMoved;
    FMoved = TRect();
    FChanged = areas;
    if (!moved.IsEmpty()) FChanged.Add(moved);
    DisplayBackend()->FormPainted(this, moved.IsEmpty() ? areas.Bounds()
                                                        : UnionRect(areas.Bounds(), moved));
}

void TForm::ScrollRect(const TRect& clientRect, int dy) {
    const TRect client = ClientRect();
    const TRect area = IntersectRect(clientRect, client);
    if (area.IsEmpty() || dy == 0) return;
    // Nothing to move where the picture is not there yet or is to be painted whole anyway.
    if (FPainting || std::abs(dy) >= area.Height() || FClientImage.Width() != client.Width() ||
        FClientImage.Height() != client.Height() || client == FInvalidClient)
        return InvalidateRect(area);
    // Two shifts merge only for the same area and direction (10 then 5 down makes 15); otherwise
    // the pending one is carried out first.
    if (FScrollDy != 0 && (FScrollArea != area || (FScrollDy > 0) != (dy > 0))) ApplyScroll();
    // When the total shift reaches the area's height no pixel survives: with height 100, 60
    // pending and 50 more, 110 ≥ 100, so the area is repainted whole.
    if (std::abs(FScrollDy + dy) >= area.Height()) {
        FScrollDy = 0;
        return InvalidateRect(area);
    }
    FScrollArea = area;
    FScrollDy += dy;
    // Invalid parts inside the area move with the content, clipped to it; they are collected first
    // because InvalidateRect changes FInvalid.
    std::vector<TRect> pending;
    for (const TRect& r : FInvalid.Rects())
        if (const TRect part = IntersectRect(r, area); !part.IsEmpty())
            pending.push_back(IntersectRect(OffsetRect(part, 0, dy), area));
    for (const TRect& r : pending) InvalidateRect(r);
    // Grows to the bounding rectangle of every area scrolled since the last paint.
    FMoved = FMoved.IsEmpty() ? area : UnionRect(FMoved, area);
    // The strip left is where no pixel moved to: area rows 10 to 110 with dy = 5 leave rows 10 to
    // 15; with dy = -5, rows 105 to 110.
    InvalidateRect(dy > 0 ? Rect(area.Left, area.Top, area.Right, area.Top + dy)
                          : Rect(area.Left, area.Bottom + dy, area.Right, area.Bottom));
}

void TForm::ApplyScroll() {
    if (FScrollDy == 0) return;
    MovePicture(FScrollArea, FScrollDy);
    FScrollDy = 0;
}

// Rows are copied away from the direction of travel so no source row is overwritten before it is
// read: with Top 0, Bottom 100 and dy = 10, y runs 99 down to 10, each taking row y - 10; with dy
// = -10, y runs 0 up to 89, taking row y + 10. Each row is Width 32-bit pixels, and the exposed
// strip keeps its old pixels until painted.
void TForm::MovePicture(const TRect& area, int dy) {
    const std::size_t bytes = std::size_t(area.Width()) * sizeof(std::uint32_t);
    if (dy > 0)
        for (int y = area.Bottom - 1; y >= area.Top + dy; --y)
            std::memmove(FClientImage.ScanLine(y) + area.Left,
                         FClientImage.ScanLine(y - dy) + area.Left, bytes);
    else
        for (int y = area.Top; y < area.Bottom + dy; ++y)
            std::memmove(FClientImage.ScanLine(y) + area.Left,
                         FClientImage.ScanLine(y - dy) + area.Left, bytes);
}

// The form's face and every control that lies in the area, in z-order, none of them drawing
// outside it.
void TForm::PaintArea(const TRect& area) {
    // Origin (0, 0) because the picture is the client area itself; the clip keeps every control
    // inside this area.
    PrepareCanvas(&FClientImage, {0, 0}, area);
    PaintWindow();
    PaintChildren(&FClientImage, {0, 0}, area);
}

// Paints the whole window, borders included; bsNone stops after the plain face.
void TForm::PaintFrame(TCanvas* canvas) {
    const TRect all = Rect(0, 0, Width(), Height());
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(all);
    if (FBorderStyle == bsNone) return;
    DrawRaisedFrame(canvas, all);
    const int b = BorderWidth();
    const TRect bar = Rect(b, b, Width() - b, b + CaptionHeight() - 1);
    canvas->Brush()->SetColor(clActiveCaption);
    canvas->FillRect(bar);
    canvas->Font()->SetName("MS Sans Serif");
    canvas->Font()->SetHeight(-11);
    canvas->Font()->SetStyle(FontStyle(fsBold));
    canvas->Font()->SetColor(clCaptionText);
    canvas->Brush()->SetStyle(bsClear);
    // Centres the caption text in the bar by the height of "Ag".
    const int textY = bar.Top + (bar.Height() - canvas->TextHeight("Ag")) / 2;
    canvas->TextOut(bar.Left + 4, textY, Caption());
    if (!(FBorderIcons & BorderIconOf(biSystemMenu))) return;
    // Close, maximise and minimise boxes from the right.
    const int size = bar.Height() - 4;
    int x = bar.Right - 2 - size;
    auto box = [&](const char* glyph) {
        const TRect r = Bounds(x, bar.Top + 2, size + 2, size);
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(clBtnFace);
        canvas->FillRect(r);
        DrawRaisedFrame(canvas, r);
        canvas->Font()->SetColor(clBtnText);
        canvas->Brush()->SetStyle(bsClear);
        canvas->TextOut(r.Left + (r.Width() - canvas->TextWidth(glyph)) / 2,
                        r.Top + (r.Height() - canvas->TextHeight(glyph)) / 2, glyph);
        x -= size + 4;
    };
    box("x");
    // Minimise and maximise boxes are drawn together when either icon is set, right to left:
    // close, maximise, minimise.
    if (FBorderIcons & (BorderIconOf(biMinimize) | BorderIconOf(biMaximize))) {
        box("o");
        box("_");
    }
}

// Without the frame the result is a copy of the client picture; with it, the frame is painted at
// full size and the client picture copied in at ClientOrigin.
void TForm::RenderTo(TBitmap& bitmap, bool withFrame) {
    TBitmap* client = ClientImage();
    if (!withFrame) {
        bitmap.Assign(client);
        return;
    }
    bitmap.SetSize(Width(), Height());
    TCanvas canvas(&bitmap);
    PaintFrame(&canvas);
    const TPoint o = ClientOrigin();
    canvas.CopyRect(Bounds(o.x, o.y, client->Width(), client->Height()), client->Canvas(),
                    Rect(0, 0, client->Width(), client->Height()));
}

void TForm::SaveToPng(const AnsiString& fileName, bool withFrame) {
    TBitmap bitmap;
    RenderTo(bitmap, withFrame);
    bitmap.SaveToPngFile(fileName);
}

// The innermost enabled control under a client point of the form.
static TControl* HitTest(TWinControl* root, TPoint p, TPoint& local) {
    // Converts the point into each child's client coordinates: p (50, 40) over a child at (10, 20)
    // with client origin (2, 2) gives (38, 18). Disabled controls are found too, so they stop the
    // search instead of letting the point fall to what lies beneath; the caller rejects them. With
    // no child under the point the window control reached is returned, or null if that is still
    // root.
    TWinControl* parent = root;
    local = p;
    for (;;) {
        TControl* c = parent->ControlAtPos(local, true);
        if (!c) return parent == root ? nullptr : parent;
        const TPoint co = c->ClientOrigin();
        local = {local.x - c->Left() - co.x, local.y - c->Top() - co.y};
        auto* w = dynamic_cast<TWinControl*>(c);
        if (!w || !c->Enabled()) return c;
        parent = w;
    }
}

void TForm::DispatchMouseDown(int X, int Y, TMouseButton Button, TShiftState Shift) {
    TPoint local;
    TControl* target = HitTest(this, {X, Y}, local);
    // A disabled control swallows the press; the form does not take it either.
    if (target && !target->Enabled()) target = nullptr;
    if (!Enabled()) return;
    // The pressed control receives the later moves and the release, wherever the pointer goes.
    FMouseControl = target;
    if (!target) {
        MouseDown(Button, Shift, X, Y);
        return;
    }
    // Remembers whether the press landed where the control takes clicks; the release must land
    // there too.
    FMouseClicks = target->ClicksAt(local);
    // The control takes the focus before it receives MouseDown.
    if (auto* w = dynamic_cast<TWinControl*>(target); w && w->TabStop() && w->CanFocus())
        SetActiveControl(w);
    target->MouseDown(Button, Shift, local.x, local.y);
}

void TForm::DispatchMouseUp(int X, int Y, TMouseButton Button, TShiftState Shift) {
    if (!Enabled()) return;
    // The release goes to the control that got the press, in its own client coordinates, and ends
    // the capture.
    TControl* target = FMouseControl;
    FMouseControl = nullptr;
    if (!target) {
        MouseUp(Button, Shift, X, Y);
        // With no control pressed, the form itself gets a left click.
        if (Button == mbLeft) Click();
        return;
    }
    const TPoint local = target->ScreenToClient(ClientToScreen({X, Y}));
    target->MouseUp(Button, Shift, local.x, local.y);
    // A click needs the left button, press and release both on a click area, and csClickEvents.
    if (Button == mbLeft && FMouseClicks && target->ClicksAt(local) &&
        target->HasStyle(csClickEvents))
        target->Click();
}

void TForm::DispatchMouseMove(int X, int Y, TShiftState Shift) {
    // While a control holds the mouse it gets every move, even outside its bounds; otherwise the
    // enabled control under the pointer does.
    if (FMouseControl) {
        const TPoint local = FMouseControl->ScreenToClient(ClientToScreen({X, Y}));
        FMouseControl->MouseMove(Shift, local.x, local.y);
        return;
    }
    TPoint local;
    if (TControl* target = HitTest(this, {X, Y}, local); target && target->Enabled())
        target->MouseMove(Shift, local.x, local.y);
}

void TForm::DispatchMouseWheel(int X, int Y, int WheelDelta, TShiftState Shift) {
    if (!Enabled()) return;
    TPoint local;
    TControl* target = HitTest(this, {X, Y}, local);
    // With no enabled control under the pointer the form itself is asked, in form client
    // coordinates.
    if (!target || !target->Enabled()) target = this;
    target->MouseWheel(Shift, WheelDelta, target == this ? TPoint{X, Y} : local);
}

void TForm::ClickAt(int X, int Y) {
    // Goes through the same routing as real input, so Click fires only where ClicksAt allows.
    DispatchMouseDown(X, Y);
    DispatchMouseUp(X, Y);
}

// Finds the form's default (Enter) or cancel (Escape) button among its visible controls.
static TButton* FindDialogButton(TWinControl* parent, bool cancel) {
    // Searches depth-first in z-order; a hidden or disabled control's children are skipped, and
    // the first match wins.
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible() || !c->Enabled()) continue;
        if (auto* b = dynamic_cast<TButton*>(c); b && (cancel ? b->Cancel() : b->Default()))
            return b;
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (TButton* b = FindDialogButton(w, cancel)) return b;
    }
    return nullptr;
}

bool TForm::HandleDialogKey(Word Key) {
    // Tab always moves forward; Shift is not looked at here.
    if (Key == VK_TAB) {
        SelectNext(true);
        return true;
    }
    if (Key != VK_RETURN && Key != VK_ESCAPE) return false;
    // Enter on a focused button clicks that button, ahead of the form's default button.
    if (Key == VK_RETURN && dynamic_cast<TButton*>(FActiveControl)) {
        FActiveControl->Click();
        return true;
    }
    if (TButton* b = FindDialogButton(this, Key == VK_ESCAPE)) {
        b->Click();
        return true;
    }
    return false;
}

// A handler that sets Key to 0 stops the routing; the form sees keys first with KeyPreview or when
// no control has the focus, and dialog keys come last.
void TForm::DispatchKeyDown(Word Key, TShiftState Shift) {
    if (!Enabled()) return;
    if (FKeyPreview || !FActiveControl) {
        KeyDown(Key, Shift);
        if (Key == 0) return;
    }
    if (FActiveControl && FActiveControl->Enabled()) {
        FActiveControl->KeyDown(Key, Shift);
        if (Key == 0) return;
    }
    HandleDialogKey(Key);
}

// Same routing as DispatchKeyDown, without the dialog keys.
void TForm::DispatchKeyPress(char Key) {
    if (!Enabled()) return;
    if (FKeyPreview || !FActiveControl) {
        KeyPress(Key);
        if (Key == 0) return;
    }
    if (FActiveControl && FActiveControl->Enabled()) FActiveControl->KeyPress(Key);
}

// Siblings are ordered by TabOrder, stably, so equal orders keep z-order; each control comes
// before its own children, and children of controls that cannot take the focus are still searched.
static void CollectTabStops(TWinControl* parent, std::vector<TWinControl*>& out) {
    std::vector<TWinControl*> children;
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) children.push_back(w);
    std::stable_sort(children.begin(), children.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* w : children) {
        if (w->TabStop() && w->CanFocus()) out.push_back(w);
        CollectTabStops(w, out);
    }
}

void TForm::SelectNext(bool forward) {
    std::vector<TWinControl*> stops;
    CollectTabStops(this, stops);
    if (stops.empty()) return;
    // Wraps around: with three stops, forward from the last goes to the first, backward from the
    // first to the last. An active control not among them gives the first going forward, the last
    // going backward.
    auto it = std::find(stops.begin(), stops.end(), FActiveControl);
    std::size_t next = 0;
    if (it != stops.end()) {
        const std::size_t at = std::size_t(it - stops.begin());
        next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    } else if (!forward) {
        next = stops.size() - 1;
    }
    SetActiveControl(stops[next]);
}
