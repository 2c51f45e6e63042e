// Classic scroll bars that a list draws on its own face: two arrow buttons, a dotted track and
// a thumb whose length is the visible share. The list keeps the positions (its TopIndex in
// rows, its horizontal offset in pixels); the bars only show them and turn the mouse into new
// positions. Headless and on X11 they are the same pixels, drawn through the canvas.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Graphics.h"

#include <functional>

enum TScrollBarKind { sbHorizontal, sbVertical };
// Back is up or left, forward down or right.
enum TScrollBarPart { spNone, spLineBack, spLineForward, spPageBack, spPageForward, spThumb };

// One bar: its place, its range (Total units of which Page show) and its position.
class ScrollBar {
public:
    // Across a vertical bar, and the height of a horizontal one.
    static constexpr int Thickness = 16;
    // A thumb is never shorter than this, however long the range.
    static constexpr int MinThumb = 8;

    ScrollBar(TScrollBarKind kind, const TRect& bounds, int total, int page, int position);

    TRect Bounds() const { return FBounds; }
    int MaxPosition() const { return std::max(FTotal - FPage, 0); }
    TRect ArrowRect(bool forward) const;
    // Empty when the track is too short for a thumb.
    TRect ThumbRect() const;
    TScrollBarPart PartAt(TPoint p) const;
    // The position a thumb dragged so that it starts at `start` (along the bar) stands for.
    int PositionForThumb(int start) const;
    // Where along the bar a point lies (y for a vertical bar, x for a horizontal one).
    int Along(TPoint p) const { return FKind == sbVertical ? p.y : p.x; }
    // An arrow held down is drawn pressed.
    void Paint(TCanvas* canvas, TScrollBarPart pressed = spNone) const;

private:
    int ArrowLength() const;
    int TrackStart() const { return Start() + ArrowLength(); }
    int TrackLength() const { return Length() - 2 * ArrowLength(); }
    int ThumbLength() const;
    int Start() const { return FKind == sbVertical ? FBounds.Top : FBounds.Left; }
    int Length() const { return FKind == sbVertical ? FBounds.Height() : FBounds.Width(); }
    // A rectangle spanning the bar across, from `from` to `to` along it.
    TRect Span(int from, int to) const;
    void PaintArrow(TCanvas* canvas, bool forward, bool pressed) const;
    void PaintTrack(TCanvas* canvas, const TRect& r) const;

    TScrollBarKind FKind;
    TRect FBounds;
    int FTotal;
    int FPage;
    int FPosition;
};

// What a list holds against the room it has: rows below an optional header, and a width.
struct ScrollContent {
    TRect Inner;          // inside the list's frame
    int HeaderHeight = 0; // the rows start below it; the vertical bar runs beside it
    int RowCount = 0;
    int RowHeight = 1;
    int Width = 0;        // in pixels; wider than the rows' room shows a horizontal bar
};

// Both bars of a list: which of them show, the room left to the rows, and the mouse on them.
// An arrow or a stretch of track held down steps again and again, after a pause, for as long
// as it is held and the pointer stays on it; the list takes each step through OnRepeat.
class ListScroller {
public:
    ListScroller() = default;
    ~ListScroller();
    ListScroller(const ListScroller&) = delete;
    ListScroller& operator=(const ListScroller&) = delete;

    // Called on the main thread while a part is held; the list answers with RepeatStep.
    std::function<void()> OnRepeat;
    // The next step of the held part (true) once the pause is over, while the pointer is on it.
    bool RepeatStep(int& top, int& scrollX);

    void Layout(const ScrollContent& content);
    bool HasVertical() const { return FVertical; }
    bool HasHorizontal() const { return FHorizontal; }
    // Where rows are drawn: inside the frame, below the header, beside and above the bars.
    TRect RowsRect() const;
    // Whole rows that fit, at least 1.
    int VisibleRows() const;
    int RowHeight() const { return FContent.RowHeight; }
    // The rows the layout was made for.
    int RowCount() const { return FContent.RowCount; }
    int MaxTop() const { return std::max(FContent.RowCount - VisibleRows(), 0); }
    int MaxScrollX() const { return std::max(FContent.Width - RowsRect().Width(), 0); }
    // On either bar, or on the square between them.
    bool BarsAt(TPoint p) const;
    ScrollBar Vertical(int top) const;
    ScrollBar Horizontal(int scrollX) const;
    void Paint(TCanvas* canvas, int top, int scrollX) const;

    // A press on the bars (true) moves top or scrollX, or starts dragging a thumb; the bars
    // hold the mouse until it is let go.
    bool MouseDown(TPoint p, int& top, int& scrollX);
    // While the bars hold the mouse (true), a dragged thumb's position follows it.
    bool MouseMove(TPoint p, int& top, int& scrollX);
    void MouseUp();
    bool Held() const { return FHeld; }

    // Between the first step of a held part and the next, and between the next ones.
    static constexpr unsigned RepeatPauseMs = 400;
    static constexpr unsigned RepeatEveryMs = 50;

    // A horizontal step, for the arrows and the keys.
    static constexpr int LineWidth = 8;
    // Rows a wheel notch (a delta of 120) scrolls.
    static constexpr int WheelLines = 3;

    // The list's input that both lists read alike. A wheel turn moves rows down, or pixels
    // across.
    static void Wheel(bool across, int delta, int& top, int& scrollX);
    // Left or Right moves scrollX a step (true); other keys leave it.
    static bool KeyAcross(unsigned key, int& scrollX);
    // The row a key takes the selection to from `at` (-1 for none) among `count` rows, or -1
    // for a key that does not move it.
    static int RowForKey(unsigned key, int at, int page, int count);

private:
    static int Step(TScrollBarPart part, int line, int page);
    // Moves top or scrollX by one step of the part of that bar.
    void StepBy(TScrollBarKind kind, TScrollBarPart part, int& top, int& scrollX) const;
    void StartRepeat(TScrollBarKind kind, TScrollBarPart part, TPoint p);
    void StopRepeat();

    ScrollContent FContent;
    bool FVertical = false;
    bool FHorizontal = false;
    bool FHeld = false;
    TScrollBarPart FDragging = spNone;
    TScrollBarKind FDragKind = sbVertical;
    // Where along the thumb it was taken.
    int FGrip = 0;
    // The arrow or stretch of track held down, and where the pointer is.
    TScrollBarPart FPressed = spNone;
    TScrollBarKind FPressedKind = sbVertical;
    TPoint FPointer{};
    TLoopEntry FRepeatTimer;
    unsigned FHeldMs = 0;
};
