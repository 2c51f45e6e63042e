// Scroll bar geometry (arrows, track, a thumb sized to the visible share), its classic look,
// and the layout and mouse handling of a list's two bars.
#include "platform/vcl/ScrollBar.h"

#include "platform/vcl/CanvasStateSaver.h"
#include "platform/vcl/Controls.h"
#include "platform/rtl/MainLoop.h"

ScrollBar::ScrollBar(TScrollBarKind kind, const TRect& bounds, int total, int page, int position)
    : FKind(kind), FBounds(bounds), FTotal(std::max(total, 0)), FPage(std::max(page, 1)),
      FPosition(std::clamp(position, 0, std::max(total - page, 0))) {}

// Arrows are square; a bar too short for two of them splits its length between them.
int ScrollBar::ArrowLength() const { return std::min(Thickness, Length() / 2); }

TRect ScrollBar::Span(int from, int to) const {
    return FKind == sbVertical ? Rect(FBounds.Left, from, FBounds.Right, to)
                               : Rect(from, FBounds.Top, to, FBounds.Bottom);
}

TRect ScrollBar::ArrowRect(bool forward) const {
    const int end = Start() + Length();
    return forward ? Span(end - ArrowLength(), end) : Span(Start(), Start() + ArrowLength());
}

int ScrollBar::ThumbLength() const {
    const int track = TrackLength();
    // No thumb when the track is shorter than MinThumb or there is nothing to scroll over.
    if (track < MinThumb || FTotal <= 0) return 0;
    // The thumb's length is the track's visible share: track 200, page 30, total 120 gives 50.
    // When page covers total, the thumb fills the track.
    const long long share = (long long)track * std::min(FPage, FTotal) / FTotal;
    return std::clamp(int(share), MinThumb, track);
}

TRect ScrollBar::ThumbRect() const {
    const int length = ThumbLength();
    if (length == 0) return {};
    const int free = TrackLength() - length;
    const int max = MaxPosition();
    // Free travel is scaled by position/max and rounded to the nearest pixel: free 150, position
    // 35, max 90 gives (5250 + 45) / 90 = 58. With max 0 the thumb stays at the track's start.
    const int offset = max > 0 ? int(((long long)free * FPosition + max / 2) / max) : 0;
    return Span(TrackStart() + offset, TrackStart() + offset + length);
}

TScrollBarPart ScrollBar::PartAt(TPoint p) const {
    if (!FBounds.Contains(p)) return spNone;
    // Arrows are tested before the thumb. Without a thumb, presses on the track do nothing.
    if (ArrowRect(false).Contains(p)) return spLineBack;
    if (ArrowRect(true).Contains(p)) return spLineForward;
    const TRect thumb = ThumbRect();
    if (thumb.IsEmpty()) return spNone;
    if (thumb.Contains(p)) return spThumb;
    // The side of the thumb's start the point falls on picks paging back or forward.
    return Along(p) < Along(thumb.TopLeft()) ? spPageBack : spPageForward;
}

int ScrollBar::PositionForThumb(int start) const {
    const int free = TrackLength() - ThumbLength();
    const int max = MaxPosition();
    if (free <= 0 || max == 0) return 0;
    // This inverts ThumbRect. The start is clamped to the free travel, then scaled by max/free and
    // rounded: free 150, max 90, offset 58 gives (5220 + 75) / 150 = 35, the position back again.
    const int offset = int(std::clamp<std::int64_t>(std::int64_t(start) - TrackStart(), 0, free));
    return int(((long long)offset * max + free / 2) / free);
}

void ScrollBar::Paint(TCanvas* canvas, TScrollBarPart pressed) const {
    // The saver restores the canvas on every return, including the early one when there is no
    // thumb.
    TCanvasStateSaver keep(*canvas);
    canvas->Brush()->SetStyle(bsSolid);
    PaintArrow(canvas, false, pressed == spLineBack);
    PaintArrow(canvas, true, pressed == spLineForward);
    const TRect track = Span(TrackStart(), TrackStart() + std::max(TrackLength(), 0));
    PaintTrack(canvas, track);
    const TRect thumb = ThumbRect();
    if (thumb.IsEmpty()) return;
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(thumb);
    DrawRaisedFrame(canvas, thumb);
}

// A raised button with a small black triangle pointing out of the bar; pressed, the button is
// flat in a shadow frame and the triangle sits a pixel down and right.
void ScrollBar::PaintArrow(TCanvas* canvas, bool forward, bool pressed) const {
    const TRect r = ArrowRect(forward);
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(r);
    if (pressed) {
        canvas->Brush()->SetColor(clBtnShadow);
        canvas->FrameRect(r);
    } else {
        DrawRaisedFrame(canvas, r);
    }
    canvas->Brush()->SetColor(clBtnText);
    const int shift = pressed ? 1 : 0;
    // The arrow's centre pixel, rounded toward the top left when the size is even.
    const int cx = r.Left + (r.Width() - 1) / 2 + shift, cy = r.Top + (r.Height() - 1) / 2 + shift;
    // Four lines of 1, 3, 5 and 7 pixels, the tip on the side the arrow points to.
    for (int i = 0; i < 4; ++i) {
        // Going forward, rows 2, 1, 0 and -1 take widths 1, 3, 5 and 7, so the tip lies down (or
        // right). Going back, the rows run -1 to 2, putting the tip up (or left).
        const int row = forward ? 2 - i : i - 1;
        if (FKind == sbVertical) canvas->FillRect(Rect(cx - i, cy + row, cx + i + 1, cy + row + 1));
        else canvas->FillRect(Rect(cx + row, cy - i, cx + row + 1, cy + i + 1));
    }
}

// The track is a checker of the face colour and the highlight, as classic bars show it.
void ScrollBar::PaintTrack(TCanvas* canvas, const TRect& r) const {
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(r);
    // Only pixels inside both the track and the clip are set one by one, so the cost follows the
    // visible part.
    const TRect visible = IntersectRect(r, canvas->ClipRect());
    const TColor light = ColorToRGB(clBtnHighlight);
    for (int y = visible.Top; y < visible.Bottom; ++y)
        for (int x = visible.Left + ((visible.Left + y) & 1); x < visible.Right; x += 2)
            canvas->SetPixel(x, y, light);
}

void ListScroller::Layout(const ScrollContent& content) {
    FContent = content;
    // Kept at 1 or more because it divides below and in VisibleRows.
    FContent.RowHeight = std::max(content.RowHeight, 1);
    const TRect& inner = FContent.Inner;
    const int rowsHeight = inner.Height() - FContent.HeaderHeight;
    // Each bar takes room from the other's direction, so the second pass settles both.
    FVertical = FHorizontal = false;
    // Pass 0 judges both bars against the full room, and pass 1 takes away the bars that pass 0
    // found. For example, with inner width 200, content 190 wide and many rows, pass 0 shows only
    // the vertical bar; pass 1 sees width 184 and adds the horizontal one.
    for (int pass = 0; pass < 2; ++pass) {
        const int width = inner.Width() - (FVertical ? ScrollBar::Thickness : 0);
        const int height = rowsHeight - (FHorizontal ? ScrollBar::Thickness : 0);
        FHorizontal = FContent.Width > width;
        // Room below zero counts as no rows fitting, so any row then shows the vertical bar.
        FVertical = FContent.RowCount > std::max(height, 0) / FContent.RowHeight;
    }
}

TRect ListScroller::RowsRect() const {
    const TRect& inner = FContent.Inner;
    return Rect(inner.Left, inner.Top + FContent.HeaderHeight,
                inner.Right - (FVertical ? ScrollBar::Thickness : 0),
                inner.Bottom - (FHorizontal ? ScrollBar::Thickness : 0));
}

int ListScroller::VisibleRows() const {
    // At least 1, so a page step always moves and MaxTop stays below RowCount.
    return std::max(RowsRect().Height() / FContent.RowHeight, 1);
}

bool ListScroller::BarsAt(TPoint p) const {
    const TRect& inner = FContent.Inner;
    const bool right = FVertical && p.x >= inner.Right - ScrollBar::Thickness;
    const bool below = FHorizontal && p.y >= inner.Bottom - ScrollBar::Thickness;
    // This covers both bar strips inside the frame, including the corner square where they meet.
    return inner.Contains(p) && (right || below);
}

ScrollBar ListScroller::Vertical(int top) const {
    const TRect& inner = FContent.Inner;
    const TRect r = Rect(inner.Right - ScrollBar::Thickness, inner.Top, inner.Right,
                         inner.Bottom - (FHorizontal ? ScrollBar::Thickness : 0));
    // A hidden bar gets empty bounds. The page is VisibleRows, and the constructor clamps top.
    return ScrollBar(sbVertical, FVertical ? r : TRect{}, FContent.RowCount, VisibleRows(), top);
}

ScrollBar ListScroller::Horizontal(int scrollX) const {
    const TRect& inner = FContent.Inner;
    const TRect r = Rect(inner.Left, inner.Bottom - ScrollBar::Thickness,
                         inner.Right - (FVertical ? ScrollBar::Thickness : 0), inner.Bottom);
    // The horizontal range is in pixels: the content width against the width of the rows' room.
    return ScrollBar(sbHorizontal, FHorizontal ? r : TRect{}, FContent.Width, RowsRect().Width(),
                     scrollX);
}

void ListScroller::Paint(TCanvas* canvas, int top, int scrollX) const {
    // Only the bar that owns the pressed part draws it pressed.
    auto pressedOn = [&](TScrollBarKind kind) { return FPressedKind == kind ? FPressed : spNone; };
    if (FVertical) Vertical(top).Paint(canvas, pressedOn(sbVertical));
    if (FHorizontal) Horizontal(scrollX).Paint(canvas, pressedOn(sbHorizontal));
    // The square between two bars belongs to neither, so it is filled separately.
    if (FVertical && FHorizontal) {
        TCanvasStateSaver keep(*canvas);
        const TRect& inner = FContent.Inner;
        canvas->Brush()->SetColor(clBtnFace);
        canvas->FillRect(Rect(inner.Right - ScrollBar::Thickness,
                              inner.Bottom - ScrollBar::Thickness, inner.Right, inner.Bottom));
    }
}

// Arrows step by line and the track by page. The thumb and no part step by 0.
int ListScroller::Step(TScrollBarPart part, int line, int page) {
    switch (part) {
    case spLineBack: return -line;
    case spLineForward: return line;
    case spPageBack: return -page;
    case spPageForward: return page;
    default: return 0;
    }
}

// Stops the timer, since its callback captures this.
ListScroller::~ListScroller() { StopRepeat(); }

void ListScroller::StepBy(TScrollBarKind kind, TScrollBarPart part, int& top,
                          int& scrollX) const {
    // The sum is saturated in 64 bits, then clamped to [0, MaxTop]: top 95, page 10, MaxTop 100
    // gives 100.
    if (kind == sbVertical)
        top = std::clamp(SaturateInt(std::int64_t(top) + Step(part, 1, VisibleRows())), 0,
                         MaxTop());
    else
        scrollX = std::clamp(
            SaturateInt(std::int64_t(scrollX) + Step(part, LineWidth, RowsRect().Width())), 0,
            MaxScrollX());
}

bool ListScroller::MouseDown(TPoint p, int& top, int& scrollX) {
    // Returns false for a press off the bars, so the list handles it.
    if (!BarsAt(p)) return false;
    FHeld = true;
    // The corner square lies in neither bar's bounds, so a press there holds the mouse without
    // moving anything. A hidden bar has empty bounds and is skipped.
    for (const TScrollBarKind kind : {sbVertical, sbHorizontal}) {
        const ScrollBar bar = kind == sbVertical ? Vertical(top) : Horizontal(scrollX);
        if (!bar.Bounds().Contains(p)) continue;
        const TScrollBarPart part = bar.PartAt(p);
        if (part == spThumb) {
            FDragging = spThumb;
            FDragKind = kind;
            // The grip keeps the thumb from jumping to the pointer while it is dragged.
            FGrip = bar.Along(p) - bar.Along(bar.ThumbRect().TopLeft());
        } else if (part != spNone) {
            // The first step comes at once. The timer supplies the repeats.
            StepBy(kind, part, top, scrollX);
            StartRepeat(kind, part, p);
        }
        break;
    }
    return true;
}

bool ListScroller::MouseMove(TPoint p, int& top, int& scrollX) {
    if (!FHeld) return false;
    FPointer = p;
    // While an arrow or the track is held, only the pointer is recorded, for RepeatStep to check.
    if (FDragging != spThumb) return true;
    if (FDragKind == sbVertical) {
        const ScrollBar bar = Vertical(top);
        // The thumb's start is the pointer minus the grip, and PositionForThumb clamps it to the
        // track.
        top = bar.PositionForThumb(SaturateInt(std::int64_t(bar.Along(p)) - FGrip));
    } else {
        const ScrollBar bar = Horizontal(scrollX);
        scrollX = bar.PositionForThumb(SaturateInt(std::int64_t(bar.Along(p)) - FGrip));
    }
    return true;
}

void ListScroller::MouseUp() {
    FHeld = false;
    FDragging = spNone;
    StopRepeat();
}

void ListScroller::StartRepeat(TScrollBarKind kind, TScrollBarPart part, TPoint p) {
    // Drops any earlier timer, so only one repeat runs at a time.
    StopRepeat();
    FPressed = part;
    FPressedKind = kind;
    FPointer = p;
    FHeldMs = 0;
    // The timer ticks every RepeatEveryMs. OnRepeat fires once FHeldMs passes RepeatPauseMs, first
    // on the 9th tick at 450 ms.
    FRepeatTimer = MainLoop().Timer(RepeatEveryMs, [this] {
        FHeldMs += RepeatEveryMs;
        if (FHeldMs > RepeatPauseMs && OnRepeat) OnRepeat();
    });
}

void ListScroller::StopRepeat() {
    FRepeatTimer.Reset();
    FPressed = spNone;
}

// A stretch of track stops repeating once the thumb has come to the pointer.
bool ListScroller::RepeatStep(int& top, int& scrollX) {
    if (!FHeld || FPressed == spNone) return false;
    const ScrollBar bar = FPressedKind == sbVertical ? Vertical(top) : Horizontal(scrollX);
    // With the pointer off the pressed part, nothing steps, but the timer keeps running, so moving
    // back onto the part resumes stepping.
    if (bar.PartAt(FPointer) != FPressed) return false;
    const int oldTop = top, oldScrollX = scrollX;
    StepBy(FPressedKind, FPressed, top, scrollX);
    // True only when a position moved; at either end the step changes nothing.
    return top != oldTop || scrollX != oldScrollX;
}

void ListScroller::Wheel(bool across, int delta, int& top, int& scrollX) {
    // In 64 bits: the delta is whatever the display sends, the positions are clamped later.
    const std::int64_t lines = -std::int64_t(delta) * WheelLines / 120;
    // With WheelLines 3, a delta of 120 gives -3 (up) and -120 gives 3 (down). Division truncates,
    // so a delta of 30 gives 0. Neither position is clamped here.
    if (across)
        scrollX = SaturateInt(scrollX + lines * LineWidth);
    else
        top = SaturateInt(top + lines);
}

bool ListScroller::KeyAcross(unsigned key, int& scrollX) {
    if (key != VK_LEFT && key != VK_RIGHT) return false;
    // No clamping here; the caller bounds scrollX.
    scrollX += key == VK_LEFT ? -LineWidth : LineWidth;
    return true;
}

int ListScroller::RowForKey(unsigned key, int at, int page, int count) {
    // With no rows, every key gives -1.
    if (count <= 0) return -1;
    const int last = count - 1;
    switch (key) {
    case VK_UP: return std::max(at - 1, 0);
    case VK_DOWN: return std::min(at + 1, last);
    case VK_PRIOR: return std::max(at - page, 0);
    // Paging down from no selection (-1) counts from 0: page 10 over 5 rows gives 4.
    case VK_NEXT: return std::min(std::max(at, 0) + page, last);
    case VK_HOME: return 0;
    case VK_END: return last;
    default: return -1;
    }
}
