// Controls: TControl (a component with bounds, a parent, a font, a colour and a caption that
// paints itself onto its form's picture), TGraphicControl (a control with a canvas and Paint),
// TWinControl (a control holding child controls in z-order, with keyboard focus) and
// TCustomControl (a window control that paints).
#pragma once

#include "platform/rtl/Component.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

class TWinControl;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TControlStyleFlag {
    csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
    csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible,
    csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents
};
// Bit i set = TControlStyleFlag i included.
using TControlStyle = std::uint32_t;
constexpr TControlStyle ControlStyleOf(TControlStyleFlag flag) { return TControlStyle(1u) << flag; }

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::uint8_t;

using TCursor = short;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crHourGlass = -11;

// Virtual key codes the controls react to.
constexpr Word VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32;
constexpr Word VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36;
constexpr Word VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_DELETE = 46;

using TMouseEvent = Closure<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                 int X, int Y)>;
using TMouseMoveEvent = Closure<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = Closure<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = Closure<void(TObject* Sender, char& Key)>;

class TControl : public TComponent {
    NV_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    // A parent is not an owner: it shows the control and frees it when it is freed itself.
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    // Negative sizes are taken as 0.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // The client area in the control's own coordinates.
    virtual TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    virtual void SetClientWidth(int value);
    virtual void SetClientHeight(int value);
    // Where the client area's (0, 0) lies within the control's bounds.
    virtual TPoint ClientOrigin() const { return {0, 0}; }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to a visible form.
    bool Showing() const;

    bool Enabled() const { return GetEnabled(); }
    virtual bool GetEnabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);

    AnsiString Caption() const { return GetText(); }
    void SetCaption(const AnsiString& value) { SetText(value); }
    AnsiString Text() const { return GetText(); }
    virtual AnsiString GetText() const { return FText; }
    virtual void SetText(const AnsiString& value);

    const AnsiString& Hint() const { return FHint; }
    void SetHint(const AnsiString& value) { FHint = value; }
    bool ShowHint() const { return FShowHint; }
    virtual void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value);

    TFont* Font() const { return const_cast<TFont*>(&FFont); }
    void SetFont(TFont* value) { FFont.Assign(value); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value) { FControlStyle = value; }
    bool HasStyle(TControlStyleFlag flag) const { return (FControlStyle & ControlStyleOf(flag)) != 0; }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value) { FCursor = value; }

    // The canvas the control paints with; during painting it draws onto the form's picture
    // at the control's place, clipped to the control.
    TCanvas* Canvas() const { return const_cast<TCanvas*>(&FCanvas); }

    // Records the control's area for the next paint; nothing is drawn now.
    virtual void Invalidate();
    // Records part of it (the control's own coordinates, its (0, 0) the top left corner of its
    // bounds), clipped to the control: a paint draws the control only there.
    void InvalidateRect(const TRect& rect);
    // Moves what the form's picture shows of part of the control (its own coordinates) dy
    // pixels down, or up, and invalidates the strip left; where the control is not all there
    // to be seen in that part (a parent hides or clips it, a control lies over it), the part
    // is invalidated instead.
    void ScrollRect(const TRect& rect, int dy);
    // Invalidate plus Update.
    virtual void Repaint();
    void Refresh() { Repaint(); }
    // Carries out pending paints now if a display frame is due for them, so that a long
    // operation still shows its progress; otherwise they come with the frame. Forms nobody
    // sees paint when their picture is asked for.
    void Update();

    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    // Position of the control's client (0, 0) in its form's client coordinates.
    TPoint ClientToForm(TPoint p) const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Input, as the form routes it: coordinates are in the control's client area.
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    // Whether a press and a release of the left button at p (client coordinates) make a click:
    // anywhere on the control by default; a list's scroll bars only scroll.
    virtual bool ClicksAt(TPoint p) const;
    // A wheel turned over the control: WheelDelta is 120 a notch, positive away from the
    // user. A control that scrolls answers true; otherwise its parent is asked.
    virtual bool MouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);

    // Paints the control onto surface: origin is where its (0, 0) lies, clip the part of the
    // surface it may touch. Called by the parent in z-order.
    virtual void PaintTo(TBitmap* surface, TPoint origin, const TRect& clip);

    // Inherited properties: the parent changed its font or colour.
    virtual void ParentFontChanged();
    virtual void ParentColorChanged();

    void SetParentComponent(TComponent* value) override;
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }

    static void DeclareClass(TClassInfo& info);

protected:
    // Called after the bounds changed.
    virtual void Resize() {}
    // Where rect (the control's own coordinates) lies in its form's client area, when all
    // of it shows there with nothing over it; empty otherwise.
    TRect ShownInForm(const TRect& rect) const;
    virtual void FontChanged();
    virtual void TextChanged() { Invalidate(); }
    virtual void EnabledChanged() { Invalidate(); }
    virtual void VisibleChanged();
    // Sets up the canvas for painting: the control's font, a solid brush of its colour.
    void PrepareCanvas(TBitmap* surface, TPoint origin, const TRect& clip);

    TCanvas FCanvas;

private:
    friend class TWinControl;
    void FontChange(TObject* Sender);
    void RequestAlign();

    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    AnsiString FText;
    AnsiString FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TFont FFont;
    bool FParentFont = true;
    bool FSettingParentFont = false;
    TColor FColor = clWindow;
    bool FParentColor = false;
    TControlStyle FControlStyle = ControlStyleOf(csCaptureMouse) | ControlStyleOf(csClickEvents) |
                                  ControlStyleOf(csSetCaption) | ControlStyleOf(csDoubleClicks);
    TCursor FCursor = crDefault;
};

// A control without a window of its own: it paints with its canvas in Paint.
class TGraphicControl : public TControl {
    NV_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(TComponent* AOwner);

    void PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) override;

protected:
    virtual void Paint() {}
};

// A control that holds child controls (in z-order: first painted first) and can take focus.
class TWinControl : public TControl {
    NV_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* AOwner);
    // Frees the child controls too, owned by this control or not.
    ~TWinControl() override;

    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // Moves a child to the top (painted last) or the bottom of the z-order.
    void BringToFront(TControl* control);
    void SendToBack(TControl* control);
    // The topmost visible child whose bounds contain p (client coordinates), or null; none
    // where the control shows no children.
    TControl* ControlAtPos(TPoint p, bool allowDisabled = false) const;
    // Whether children show at p (client coordinates): everywhere by default; a list shows
    // them only where its rows are, not on its header or its scroll bars.
    virtual bool ShowsChildrenAt(TPoint) const { return true; }

    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value) { FTabStop = value; }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }
    // Showing and enabled up to the form.
    virtual bool CanFocus() const;
    bool Focused() const;
    // Makes this control the active control of its form; raises EInvalidOperation when it
    // cannot take the focus.
    virtual void SetFocus();

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    virtual void KeyDown(Word& Key, TShiftState Shift);
    virtual void KeyUp(Word& Key, TShiftState Shift);
    virtual void KeyPress(char& Key);
    virtual void DoEnter();
    virtual void DoExit();

    // Places the aligned children in the client area (top, bottom, left, right, client).
    void Realign();
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();

    void PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) override;
    void ParentFontChanged() override;
    void ParentColorChanged() override;
    void Loaded() override;

    static void DeclareClass(TClassInfo& info);

protected:
    void Resize() override;
    // Paints the control's own face before its children; fills with Color by default.
    virtual void PaintWindow();
    void PaintChildren(TBitmap* surface, TPoint origin, const TRect& clip);
    void FontChanged() override;

private:
    std::vector<TControl*> FControls;
    int FWinControlCount = 0; // window controls among FControls: the next one's tab order
    bool FTabStop = false;
    int FTabOrder = -1;
    int FAlignLevel = 0;
    bool FAligning = false;
};

// A window control that paints with its canvas in Paint.
class TCustomControl : public TWinControl {
    NV_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(TComponent* AOwner);

protected:
    void PaintWindow() override;
    virtual void Paint() {}
};

class EInvalidOperation : public Exception {
    using Exception::Exception;
};

// The form that a control lies on (itself for a form), or null.
TForm* GetParentForm(const TControl* control);

// Classic 3-D frames: raised (light top-left, dark bottom-right) or sunken, two pixels wide.
void DrawRaisedFrame(TCanvas* canvas, const TRect& r);
void DrawSunkenFrame(TCanvas* canvas, const TRect& r);
// Greyed text for disabled controls: highlight shadow one pixel down-right, grey on top.
void DrawDisabledText(TCanvas* canvas, int x, int y, const AnsiString& text);
