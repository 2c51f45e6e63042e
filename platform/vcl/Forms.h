// Forms and the application: TForm (a top-level window control built from its form resource,
// shown, hidden, closed or run modally, rendered to a picture), TApplication (the global
// `Application`: main loop, main form, message boxes, exceptions) and TScreen (the global
// `Screen`: the desktop and the list of forms), plus the desktop window calls.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/PaintPacer.h"
#include "platform/vcl/PaintRegion.h"

#include <cstdint>
#include <functional>
#include <vector>

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = Closure<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = Closure<void(TObject* Sender, bool& CanClose)>;

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
// Bit i set = TBorderIcon i included.
using TBorderIcons = std::uint8_t;
constexpr TBorderIcons BorderIconOf(TBorderIcon icon) { return TBorderIcons(1u << icon); }
constexpr TBorderIcons AllBorderIcons = 0x07; // system menu, minimise, maximise

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
    poDesktopCenter, poMainFormCenter, poOwnerFormCenter
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                       mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9,
                       mrYesToAll = 10;

class TForm : public TWinControl {
    NV_CLASS(TForm, TWinControl)
public:
    // Builds the form from the form resource named after its class (for a derived class
    // that has one); raises EResNotFound when a derived class has none.
    explicit TForm(TComponent* AOwner);
    // A form without a resource ("create new"): the second argument is ignored.
    TForm(TComponent* AOwner, int Dummy);
    ~TForm() override;

    // Shows the form (OnShow) and brings it to the front. Shown the first time where its form
    // file or its constructor put it, a form partly off the desktop is moved inside it first;
    // one the program has placed stays where it was put.
    void Show();
    // A visible form goes above the program's other windows.
    void BringToFront();
    using TWinControl::BringToFront;
    // Hides the form (OnHide).
    void Hide();
    // Asks OnCloseQuery, then OnClose decides: caHide hides (the default; a modal form ends
    // its loop), caFree hides and frees the form at the next pass of the main loop, caNone
    // keeps it open, caMinimize minimises it. Closing the main form ends the application.
    void Close();
    bool CloseQuery();
    // Shows the form and runs a nested main loop until ModalResult is set or the form is
    // closed; returns the modal result (mrCancel when closed without one).
    TModalResult ShowModal();
    bool Modal() const { return FModal; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    // Frees the form at the next pass of the main loop.
    void Release();

    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons value);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle value) { FFormStyle = value; }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState value);
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value) { FKeyPreview = value; }
    // The focused control; null when the form itself has the focus.
    TWinControl* ActiveControl() const { return FActiveControl; }
    // Raises EInvalidOperation for a control that is not on this form or cannot be focused
    // (while the form is hidden the control is remembered and focused when it is shown).
    void SetActiveControl(TWinControl* control);
    // Moves the focus to the next (or previous) tab stop in tab order.
    void SelectNext(bool forward = true);

    // The frame: border width and caption bar height for the current border style. Asked
    // for the client area at every repaint request.
    int BorderWidth() const {
        switch (FBorderStyle) {
        case bsNone: return 0;
        case bsSizeable:
        case bsSizeToolWin: return 4;
        default: return 3;
        }
    }
    int CaptionHeight() const {
        switch (FBorderStyle) {
        case bsNone: return 0;
        case bsToolWindow:
        case bsSizeToolWin: return 16;
        default: return 19;
        }
    }
    TRect ClientRect() const override;
    TPoint ClientOrigin() const override;
    void SetClientWidth(int value) override;
    void SetClientHeight(int value) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetVisible(bool value) override;
    void SetText(const AnsiString& value) override;

    // Renders the form as it looks now. With the frame, the picture is Width x Height and
    // shows a classic border and caption bar with the caption and the border icons; without
    // it, the picture is the client area only.
    void RenderTo(TBitmap& bitmap, bool withFrame = true);
    // RenderTo into a PNG file; raises EInOutError when the file cannot be written.
    void SaveToPng(const AnsiString& fileName, bool withFrame = true);
    // The client area's picture, current: what is pending is painted first.
    TBitmap* ClientImage();
    // The client area's picture as last painted, with whatever is pending left out.
    const TBitmap& PaintedImage() const { return FClientImage; }
    // Paints the pending areas now, each clipped to itself, with the controls that lie in it.
    // What the picture shows afterwards is what painting the whole client area would show.
    void UpdatePaint();
    bool PaintPending() const;
    // The pixels every paint pass so far has drawn, each pixel of a pass's area once: what
    // showing the changes has cost.
    std::uint64_t PaintedPixels() const { return FPaintedPixels; }
    // The areas the last paint pass changed in the picture, the moved ones included: what a
    // display has to be sent, area by area, rather than their bounds.
    const TPaintRegion& ChangedAreas() const { return FChanged; }
    // Records the area (client coordinates) for the next paint; nothing is drawn now.
    void InvalidateRect(const TRect& clientRect);
    // The whole client area; also while the form is hidden, whose picture may be asked for.
    void Invalidate() override;
    // Moves the picture of an area (client coordinates) dy pixels down (up when negative) as
    // it stands, with what is pending in it, and invalidates the strip it leaves: rows that
    // only moved are copied, not painted again. The display is shown them with the next paint.
    void ScrollRect(const TRect& clientRect, int dy);

    // Input from the display (client coordinates). The control under the point gets the
    // mouse; a press and release on the same control is a click.
    void DispatchMouseDown(int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = 0);
    void DispatchMouseUp(int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = 0);
    // While a button is held, moves go to the control that took the press.
    void DispatchMouseMove(int X, int Y, TShiftState Shift = 0);
    // The wheel goes to the control under the point, and up its parents until one scrolls.
    void DispatchMouseWheel(int X, int Y, int WheelDelta, TShiftState Shift = 0);
    void ClickAt(int X, int Y);
    // A key goes to the focused control (or the form); Enter clicks a focused button or the
    // default button, Escape the cancel button, Tab moves the focus.
    void DispatchKeyDown(Word Key, TShiftState Shift = 0);
    void DispatchKeyPress(char Key);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TNotifyEvent OnResize;

    // Told by a window control on this form that it is going away.
    void ControlRemoved(TControl* control);
    void Loaded() override;

    static void DeclareClass(TClassInfo& info);

protected:
    // A derived form class calls this from its constructor with its own class: reads the form
    // resources named after the class and its ancestors, then runs OnCreate. Raises
    // EResNotFound when there is none.
    void InitForm(TClass cls);
    void PaintWindow() override;
    void Resize() override;
    void Notification(TComponent* component, TOperation operation) override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);

private:
    void Init();
    void ApplyPosition();
    void KeepInsideDesktop();
    void PaintFrame(TCanvas* canvas);
    void PaintArea(const TRect& area);
    TControl* CaptureTarget(TControl* control) const;
    bool HandleDialogKey(Word Key);
    // Form-file properties kept only so that real form files load and save.
    int GetPixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value) { FPixelsPerInch = value; }

    TBorderIcons FBorderIcons = AllBorderIcons;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormStyle FFormStyle = fsNormal;
    TPosition FPosition = poDesigned;
    TWindowState FWindowState = wsNormal;
    bool FKeyPreview = false;
    TWinControl* FActiveControl = nullptr;
    TModalResult FModalResult = mrNone;
    bool FModal = false;
    // Close on a modal form has run OnCloseQuery and OnClose and accepted; the loop ends as is.
    bool FModalCloseAnswered = false;
    bool FScaled = true;
    int FPixelsPerInch = 96;
    bool FOldCreateOrder = false;
    int FTextHeight = 13;
    TPaintRegion FInvalid;
    // The client area when the whole of it came to wait in FInvalid, until the next paint: a
    // form asks for itself to be painted dozens of times as it is built.
    TRect FInvalidClient;
    std::uint64_t FPaintedPixels = 0;
    TPaintRegion FChanged;
    // Moved by ScrollRect since the last paint.
    TRect FMoved;
    // Scrolls of one area in one direction add up until the next paint, which moves the
    // picture once: a list that takes a hundred lines between two frames copies its rows once,
    // not a hundred times.
    TRect FScrollArea;
    int FScrollDy = 0;
    void MovePicture(const TRect& area, int dy);
    void ApplyScroll();
    bool FPainting = false;
    bool FShownOnce = false;
    // Moved by the program (or the user) rather than by its form file.
    bool FPlaced = false;
    TBitmap FClientImage;
    TControl* FMouseControl = nullptr;
    // The press on FMouseControl was where a release makes a click.
    bool FMouseClicks = false;
};

// The main form and the message loop of the program.
struct TMessageBoxRecord {
    AnsiString Text;
    AnsiString Caption;
    int Flags = 0;
    int Result = 0;
};

constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
              MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
constexpr int MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
              MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
              MB_ICONINFORMATION = 0x40;
constexpr int MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
              IDNO = 7;

using TExceptionEvent = Closure<void(TObject* Sender, Exception* E)>;

class TApplication : public TComponent {
    NV_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Creates a form owned by the application; the first one becomes the main form. The
    // thread that creates the first form becomes the main thread if no thread has run the
    // loop before it (see TMainLoop::IsMainThread).
    template <typename T> void CreateForm(T*& reference) {
        reference = new T(this);
        FormCreated(reference);
    }
    TForm* MainForm() const { return FMainForm; }
    void SetMainForm(TForm* form) { FMainForm = form; }
    // Shows the main form (if any) and runs the main loop until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const;
    // One pass: queued calls, due timers, display input, forms to free, and the paints that
    // are due (see PaintDue).
    void ProcessMessages();
    // Waits for something to do, then does one pass.
    void HandleMessage();
    // Chooses the display: "headless" (the default: forms live as pictures in memory) or
    // "x11" (real windows on the X server displayName names; $DISPLAY when it is empty).
    // Forms already shown move over. Raises EDisplayError when the display cannot be used.
    void UseDisplay(const AnsiString& kind, const AnsiString& displayName = "");

    const AnsiString& Title() const { return FTitle; }
    void SetTitle(const AnsiString& value) { FTitle = value; }
    // The full path of the running executable.
    AnsiString ExeName() const;
    // Stands in for the executable's path, so that files kept beside the program (its INI
    // file) go where a test chooses; empty gives the real path again.
    void SetExeName(const AnsiString& value) { FExeName = value; }
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool value) { FShowMainForm = value; }

    // A modal message box. Headless there is nobody to answer: the box is recorded, written
    // to standard error, and answered with its default button (or the answer a test queued).
    int MessageBox(const AnsiString& Text, const AnsiString& Caption, int Flags = MB_OK);
    const std::vector<TMessageBoxRecord>& MessageBoxes() const { return FMessageBoxes; }
    void ClearMessageBoxes() { FMessageBoxes.clear(); }
    void QueueMessageBoxAnswer(int answer) { FAnswers.push_back(answer); }

    // Reports the exception being handled (call from a catch block): OnException if
    // assigned, else its message on standard error.
    void HandleException(TObject* Sender);
    void ShowException(Exception* E);
    TExceptionEvent OnException;
    TNotifyEvent OnIdle;

    void Minimize();
    void Restore();
    bool Minimized() const { return FMinimized; }

    // Forms closed with caFree (or Release) are freed at the next pass.
    void ReleaseForm(TForm* form);

    // Paints the pending areas of the forms somebody sees, when a display frame is due (see
    // TPaintPacer); otherwise leaves them to the frame and has the loop woken for it. The end
    // of every pass calls this, and so does TControl::Update.
    void PaintDue();
    // The clock that paints are paced by; null gives the system's steady clock back.
    void SetPaintClock(std::function<TPaintPacer::Clock::time_point()> clock);
    // Now, by that clock: for work paced by the display's frames as the paints are.
    TPaintPacer::Clock::time_point PaintClockNow() const;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void FormCreated(TForm* form);
    // The display's part of a pass: input, forms to free, pending paints.
    void DisplayPass();
    void FreeReleasedForms();
    std::vector<TForm*> FormsWaitingForPaint() const;
    void WakeForFrame(TPaintPacer::Clock::duration wait);
    void StopFrameWake();
    AnsiString ExtractTitle() const;

    TForm* FMainForm = nullptr;
    AnsiString FTitle;
    AnsiString FExeName;
    bool FShowMainForm = true;
    bool FMinimized = false;
    bool FTerminated = false;
    std::vector<TMessageBoxRecord> FMessageBoxes;
    std::vector<int> FAnswers;
    std::vector<TForm*> FReleased;
    TPaintPacer FPacer;
    std::function<TPaintPacer::Clock::time_point()> FPaintClock;
    TLoopEntry FFrameTimer;
    bool FPaintingForms = false;
};

// The desktop and the forms on it.
class TScreen : public TComponent {
    NV_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* AOwner);

    // From the display backend; an unmeasurable desktop gives an empty rectangle.
    int Width() const;
    int Height() const;
    TRect DesktopRect() const;
    TRect WorkAreaRect() const;
    int FormCount() const { return int(FForms.size()); }
    TForm* Forms(int index) const;
    // The form shown or focused last that is still visible; null when none is.
    TForm* ActiveForm() const;
    TWinControl* ActiveControl() const;
    int PixelsPerInch() const { return 96; }

    // The form's place in the list; -1 when it is not there.
    int IndexOf(const TForm* form) const;
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    void FormActivated(TForm* form);

private:
    std::vector<TForm*> FForms;
};

extern TApplication* Application;
extern TScreen* Screen;

// Window-system calls for the desktop's size. Handles 0 and -1 are invalid.
using HWND = std::intptr_t;
constexpr HWND INVALID_HWND = -1;
// The desktop window; 0 when the display has none.
HWND GetDesktopWindow();
// The window's rectangle in screen coordinates; false (and an empty rectangle) when it
// cannot be measured.
bool GetWindowRect(HWND handle, TRect* rect);
