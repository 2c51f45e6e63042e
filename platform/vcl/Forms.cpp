// TForm: a top-level window control with a classic frame, shown and hidden through the display
// backend, closed through OnCloseQuery and OnClose, rendered to its client picture and to PNG.
#include "platform/vcl/Forms.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/Resources.h"
#include "platform/vcl/Backend.h"

#include <cctype>

NV_IMPLEMENT_CLASS_PROPS(TForm, TWinControl)

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) { Init(); }

TForm::TForm(TComponent* AOwner, int) : TWinControl(AOwner) { Init(); }

void TForm::Init() {
    // The base setter is used, not TForm::SetVisible, so no OnHide runs and the backend is never
    // asked to hide a form it has not yet shown.
    TControl::SetVisible(false);
    SetColor(clBtnFace);
    SetControlStyle(ControlStyle() | ControlStyleOf(csAcceptsControls));
    // This runs in the constructor body, so TForm::SetBounds is the override called and the
    // backend hears of the 320 x 240 size.
    SetBounds(0, 0, 320, 240);
    // Paired with RemoveForm in the destructor, so Screen's list holds each live form once.
    if (Screen) Screen->AddForm(this);
}

void TForm::InitForm(TClass cls) {
    // When no resource is found, the message names it in upper case: a class named TMainForm gives
    // "TMAINFORM".
    if (!InitInheritedComponent(this, cls)) {
        const AnsiString name = cls->Name;
        AnsiString resource;
        for (char ch : name) resource += char(std::toupper(static_cast<unsigned char>(ch)));
        throw EResNotFound("Resource " + resource + " not found: the form of " + name +
                           " is embedded in its module by norvanta_embed_resources(<target> "
                           "FORMS <file>.dfm), the file beginning \"object <Name>: " + name +
                           "\"");
    }
    // OnCreate runs only after the resource has been read, so the handler sees the loaded
    // components, and an OnCreate assigned by the resource itself is run.
    if (OnCreate) OnCreate(this);
}

TForm::~TForm() {
    if (OnDestroy) {
        // An exception leaving a destructor would end the program, so OnDestroy's exceptions are
        // caught and reported through Application.
        try {
            OnDestroy(this);
        } catch (...) {
            if (Application) Application->HandleException(this);
        }
    }
    // The backend is called directly rather than through Hide, so OnHide does not run on a form
    // being destroyed.
    if (TControl::Visible()) DisplayBackend()->HideForm(this);
    DisplayBackend()->FormDestroyed(this);
    if (Screen) Screen->RemoveForm(this);
    // Owned components go while the form is still a form, so that they may use it.
    DestroyComponents();
}

void TForm::Show() {
    // A form shown already comes to the front; one shown now is mapped on top.
    const bool wasVisible = Visible();
    // On a form that is already visible, SetVisible returns at once; BringToFront then does the
    // raising.
    SetVisible(true);
    if (wasVisible) BringToFront();
    // Screen records the form so that ActiveForm can answer with it.
    if (Screen) Screen->FormActivated(this);
}

void TForm::BringToFront() {
    if (Visible()) DisplayBackend()->RaiseForm(this);
}

void TForm::Hide() { SetVisible(false); }

void TForm::SetVisible(bool value) {
    // Only real changes go on, so OnShow and OnHide fire once per transition.
    if (value == TControl::Visible()) return;
    if (value) {
        if (!FShownOnce) {
            // FPlaced is read before ApplyPosition because ApplyPosition's SetBounds sets it
            // whenever it moves the form. A form the program placed is therefore left where it is,
            // while a form that was only centred is still kept inside the desktop.
            const bool placed = FPlaced;
            ApplyPosition();
            if (!placed) KeepInsideDesktop();
        }
        FShownOnce = true;
        // The visible flag is set before ShowForm and OnShow, so both see a visible form.
        TControl::SetVisible(true);
        DisplayBackend()->ShowForm(this);
        DoShow();
        // A control remembered while the form was hidden is dropped if it still cannot take the
        // focus.
        if (FActiveControl && !FActiveControl->CanFocus()) FActiveControl = nullptr;
    } else {
        // OnHide runs while the form is still visible.
        DoHide();
        TControl::SetVisible(false);
        DisplayBackend()->HideForm(this);
    }
}

void TForm::ApplyPosition() {
    if (FPosition != poScreenCenter && FPosition != poDesktopCenter &&
        FPosition != poMainFormCenter && FPosition != poOwnerFormCenter)
        return;
    TRect area = Screen ? Screen->DesktopRect() : TRect{};
    const TForm* main = Application ? Application->MainForm() : nullptr;
    // poOwnerFormCenter centres on the main form too. The form's own bounds are never used as the
    // area.
    if ((FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) && main && main != this)
        area = main->BoundsRect();
    // With no Screen, or an unmeasurable desktop, the area is empty and the form stays where it
    // is.
    if (area.IsEmpty()) return;
    // For a 1920 x 1080 area at 0,0 and a 320 x 240 form, the result is left 800 and top 420. A
    // form 2000 wide gets left -40, which KeepInsideDesktop then corrects.
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2,
              Width(), Height());
}

// A form larger than the work area keeps its top-left corner, and with it its caption, in it.
void TForm::KeepInsideDesktop() {
    const TRect area = Screen ? Screen->WorkAreaRect() : TRect{};
    if (area.IsEmpty()) return;
    // min is applied first and max last, so the left edge wins. With area 0..1920 and width 2000,
    // left -40 gives min(-40, -80) = -80, then max(-80, 0) = 0. A form at 1800 that is 320 wide
    // moves to 1600.
    const int left = std::max(std::min(Left(), area.Right - Width()), area.Left);
    const int top = std::max(std::min(Top(), area.Bottom - Height()), area.Top);
    // SetBounds is called only on a real move, so FPlaced and the backend are left alone
    // otherwise.
    if (left != Left() || top != Top()) SetBounds(left, top, Width(), Height());
}

void TForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TForm::DoHide() {
    if (OnHide) OnHide(this);
}

void TForm::DoClose(TCloseAction& Action) {
    if (OnClose) OnClose(this, Action);
}

bool TForm::CloseQuery() {
    // A form closes unless OnCloseQuery clears the flag.
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery()) return;
    // caHide is the default, so with no OnClose handler the form is hidden.
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    // For a modal form, Close answers the ShowModal loop itself: mrCancel stands in when no result
    // was set, and the flag stops the loop from asking again. Hiding is left to ShowModal unless
    // the action is caFree.
    if (FModal) {
        if (FModalResult == mrNone) FModalResult = mrCancel;
        FModalCloseAnswered = true;
        if (action != caFree) return;
    }
    // Closing the main form ends the application. Unless the action is caFree, the form is not
    // hidden here.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        if (action != caFree) return;
    }
    switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
    }
}

void TForm::Release() {
    // The form is hidden now; Application frees it on its next pass.
    Hide();
    if (Application) Application->ReleaseForm(this);
}

TModalResult TForm::ShowModal() {
    if (FModal) throw EInvalidOperation("Cannot make a modal form of a form already modal");
    if (TControl::Visible()) throw EInvalidOperation("Cannot make a visible window modal");
    FModal = true;
    // These are reset on each call, so a result or answer left from an earlier modal run cannot
    // end this one.
    FModalResult = mrNone;
    FModalCloseAnswered = false;
    try {
        Show();
        // A modal result, also one set while the form was being shown, asks for a close that
        // the form may refuse; Close has already asked OnCloseQuery and OnClose itself.
        while (true) {
            // While there is no result, the loop waits for messages. Only a terminated application
            // ends it without one.
            if (FModalResult == mrNone) {
                if (Application && Application->Terminated()) break;
                Application->HandleMessage();
                continue;
            }
            if (FModalCloseAnswered) break;
            TCloseAction action = caHide;
            // A result set through SetModalResult has not been through Close, so it is asked here.
            // A refusal, or caNone, clears the result and the loop goes on.
            if (!CloseQuery()) action = caNone;
            else DoClose(action);
            if (action == caFree) Release();
            if (action != caNone) break;
            FModalResult = mrNone;
        }
    } catch (...) {
        // The modal state is cleared and the form hidden before the exception goes on, so the form
        // can be shown modally again.
        FModal = false;
        Hide();
        throw;
    }
    FModal = false;
    Hide();
    // The result is still mrNone only when termination ended the loop; that case returns mrCancel.
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetBorderIcons(TBorderIcons value) {
    FBorderIcons = value;
    Invalidate();
    DisplayBackend()->FormChanged(this);
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
    // The client size is taken before the style changes and is restored around the new frame.
    // Switching a 320 x 240 form from bsSizeable (client 312 x 213) to bsNone makes it 312 x 213
    // overall.
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    FBorderStyle = value;
    // While loading, only the style is stored, and the outer size stays as the form file gives it.
    if (ComponentState().Contains(csLoading)) return;
    SetClientWidth(clientWidth);
    SetClientHeight(clientHeight);
    DisplayBackend()->FormChanged(this);
}

void TForm::SetWindowState(TWindowState value) {
    FWindowState = value;
    DisplayBackend()->FormChanged(this);
}

TRect TForm::ClientRect() const {
    const int b = BorderWidth();
    // For bsSizeable at 320 x 240, this is 320 - 8 by 240 - 8 - 19, that is 312 x 213. A form
    // smaller than its frame gets 0, not a negative size.
    return Rect(0, 0, std::max(Width() - 2 * b, 0), std::max(Height() - 2 * b - CaptionHeight(), 0));
}

TPoint TForm::ClientOrigin() const { return {BorderWidth(), BorderWidth() + CaptionHeight()}; }

// A negative client size is taken as none, as a negative Width or Height is.
void TForm::SetClientWidth(int value) {
    // The sum is formed in 64 bits, so a client width near INT_MAX cannot overflow before
    // SaturateInt.
    SetWidth(SaturateInt(std::int64_t(std::max(value, 0)) + 2 * BorderWidth()));
}

void TForm::SetClientHeight(int value) {
    SetHeight(SaturateInt(std::int64_t(std::max(value, 0)) + 2 * BorderWidth() + CaptionHeight()));
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Only a change of position counts as placing. A resize does not, nor does any change made
    // while the form file loads.
    if ((ALeft != Left() || ATop != Top()) && !ComponentState().Contains(csLoading))
        FPlaced = true;
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    DisplayBackend()->FormChanged(this);
}

void TForm::Resize() {
    TWinControl::Resize();
    // During loading the size changes many times, so OnResize is held back.
    if (OnResize && !ComponentState().Contains(csLoading)) OnResize(this);
}

void TForm::SetText(const AnsiString& value) {
    TWinControl::SetText(value);
    DisplayBackend()->FormChanged(this);
}

void TForm::InvalidateRect(const TRect& clientRect) {
    const TRect client = ClientRect();
    // While the whole client area is already waiting, every further request is covered.
    if (client == FInvalidClient) return;
    const TRect area = IntersectRect(clientRect, client);
    // Areas are clipped to the client rectangle; one wholly outside it is dropped.
    if (area.IsEmpty()) return;
    const bool first = FInvalid.Empty();
    FInvalid.Add(area);
    if (area == client) FInvalidClient = client;
    // The backend is told only of the first pending area, since one paint takes them all. A hidden
    // form records the area but tells nobody.
    if (first && TControl::Visible()) DisplayBackend()->InvalidateForm(this, area);
}

void TForm::Invalidate() {
    // A form being destroyed asks for no paint.
    if (ComponentState().Contains(csDestroying)) return;
    const TRect client = ClientRect();
    if (client != FInvalidClient) InvalidateRect(client);
}

void TForm::Loaded() {
    TWinControl::Loaded();
    // The whole client area is marked for painting once the form file has been read.
    Invalidate();
}

void TForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    // Pointers to a component being removed are cleared, so none is left dangling.
    if (operation == opRemove && component == FActiveControl) FActiveControl = nullptr;
    if (operation == opRemove && component == FMouseControl) FMouseControl = nullptr;
}

void TForm::ControlRemoved(TControl* control) {
    // Both chains are walked up through the parents, so removing a panel also clears a focused
    // edit inside it.
    for (TControl* c = FActiveControl; c; c = c->Parent())
        if (c == control) {
            FActiveControl = nullptr;
            break;
        }
    for (TControl* c = FMouseControl; c; c = c->Parent())
        if (c == control) {
            FMouseControl = nullptr;
            break;
        }
}

void TForm::SetActiveControl(TWinControl* control) {
    if (control == FActiveControl) return;
    // The control must belong to this form.
    if (control && GetParentForm(control) != this)
        throw EInvalidOperation("The control is not on this form");
    // Focusability is checked only while the form is visible. A hidden form keeps the control, and
    // SetVisible drops it on show if it still cannot be focused.
    if (control && TControl::Visible() && !control->CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    TWinControl* old = FActiveControl;
    // The field changes before DoExit and DoEnter run, exit first, so both handlers see the new
    // ActiveControl.
    FActiveControl = control;
    if (old) old->DoExit();
    if (control) control->DoEnter();
}

void TForm::DeclareClass(TClassInfo& info) {
    TClassBuilder<TForm> b(info);
    // The default, AllBorderIcons, leaves out biHelp.
    b.Set("BorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"},
          &TForm::BorderIcons, &TForm::SetBorderIcons, AllBorderIcons);
    b.Enum("BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow",
                           "bsSizeToolWin"},
           &TForm::BorderStyle, &TForm::SetBorderStyle, bsSizeable);
    b.Text("Caption", &TForm::GetText, &TForm::SetText);
    b.Integer("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight, std::nullopt);
    b.Integer("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth, std::nullopt);
    b.Enum("FormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"},
           &TForm::FormStyle, &TForm::SetFormStyle, fsNormal);
    b.Bool("KeyPreview", &TForm::KeyPreview, &TForm::SetKeyPreview, false);
    // A field pointer serves as both getter and setter, so the form file's value is only stored.
    b.Bool("OldCreateOrder", &TForm::FOldCreateOrder, &TForm::FOldCreateOrder, false);
    b.Enum("Position", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                        "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                        "poOwnerFormCenter"},
           &TForm::Position, &TForm::SetPosition, poDesigned);
    b.Bool("Scaled", &TForm::FScaled, &TForm::FScaled, true);
    b.Enum("WindowState", {"wsNormal", "wsMinimized", "wsMaximized"}, &TForm::WindowState,
           &TForm::SetWindowState, wsNormal);
    b.Integer("PixelsPerInch", &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch, std::nullopt);
    b.Integer("TextHeight", &TForm::FTextHeight, &TForm::FTextHeight, std::nullopt);
    b.Event("OnActivate", &TForm::OnActivate, &TForm::OnActivate);
    b.Event("OnClose", &TForm::OnClose, &TForm::OnClose);
    b.Event("OnCloseQuery", &TForm::OnCloseQuery, &TForm::OnCloseQuery);
    b.Event("OnCreate", &TForm::OnCreate, &TForm::OnCreate);
    b.Event("OnDeactivate", &TForm::OnDeactivate, &TForm::OnDeactivate);
    b.Event("OnDestroy", &TForm::OnDestroy, &TForm::OnDestroy);
    b.Event("OnHide", &TForm::OnHide, &TForm::OnHide);
    b.Event("OnPaint", &TForm::OnPaint, &TForm::OnPaint);
    b.Event("OnResize", &TForm::OnResize, &TForm::OnResize);
    b.Event("OnShow", &TForm::OnShow, &TForm::OnShow);
}
