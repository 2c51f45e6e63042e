// The window placement keeper: placement restored on show and saved on close through the INI
// file beside the executable (one section per form name), the clamp to the desktop and the
// wait period after a show.
#include "valwin/Valwin.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ExtCtrls.h"

#include <cstdint>
#include <memory>

NV_IMPLEMENT_CLASS_PROPS(TValWin, TComponent)

namespace {

// Start values; each property declares its start value as its stream default, so that every
// value a form file stores reads back as it was written.
constexpr bool kStartRestoreSize = false;
constexpr bool kStartOnScreen = false;
constexpr bool kStartDelay = false;
constexpr int kStartTimeout = 0;

const char* const kWaitMark = " (Please Wait)";

TValWinDesktop GDesktop;

// Form files name the keeper's class; the form reader finds it here.
[[maybe_unused]] const bool GRegistered = (RegisterClass(TValWin::StaticClass()), true);

// Controls are recognised by class name, so that a control class from another module's copy
// of the class library counts as well.
bool IsControl(const TComponent* component) {
    for (TClass c = component->ClassType(); c; c = c->Parent)
        if (AnsiString(c->Name) == "TControl") return true;
    return false;
}

} // namespace

TValWin::TValWin(TComponent* AOwner)
    : TComponent(AOwner), FRestoreSize(kStartRestoreSize), FDelay(kStartDelay),
      FOnScreen(kStartOnScreen), FTimeout(kStartTimeout) {
    FForm = dynamic_cast<TForm*>(AOwner);
    if (!FForm) throw EComponentError("A window placement keeper must be owned by a form");
    SetName("ValWin_" + FForm->Name());
    MeasureDesktop();
    // Owned by the form it normally goes first; the link covers a keeper given to another
    // owner.
    FreeNotification(FForm);
}

TValWin::~TValWin() {
    if (FForm) {
        // Freed while the form lives (the form's own teardown detaches each component before
        // freeing it, and then the form needs nothing back), the keeper ends its wait.
        if (Owner()) EndWait();
        if (FForm->OnShow == TNotifyEvent(this, &TValWin::OwnerShow)) FForm->OnShow = FOldOnShow;
        if (FForm->OnClose == TCloseEvent(this, &TValWin::OwnerClose))
            FForm->OnClose = FOldOnClose;
    }
    TTimer* timer = FTimer;
    FTimer = nullptr;
    delete timer;
    FDisabled.reset();
}

// The first keeper that gets a desktop handle measures; a failed measurement is final.
void TValWin::MeasureDesktop() {
    if (!GDesktop.Pending) return;
    const HWND desktop = GetDesktopWindow();
    if (desktop == 0 || desktop == INVALID_HWND) return;
    GDesktop.Valid = GetWindowRect(desktop, &FDesktopRect);
    GDesktop.Width = FDesktopRect.Right - FDesktopRect.Left;
    GDesktop.Height = FDesktopRect.Bottom - FDesktopRect.Top;
    GDesktop.Pending = false;
}

const TValWinDesktop& TValWin::Desktop() { return GDesktop; }

void TValWin::ForgetDesktop() { GDesktop = TValWinDesktop{}; }

void TValWin::Attach() {
    if (!FForm) return;
    // A second Attach must not make the keeper its own previous handler.
    if (!(FForm->OnShow == TNotifyEvent(this, &TValWin::OwnerShow))) {
        FOldOnShow = FForm->OnShow;
        FForm->OnShow = TNotifyEvent(this, &TValWin::OwnerShow);
    }
    if (!(FForm->OnClose == TCloseEvent(this, &TValWin::OwnerClose))) {
        FOldOnClose = FForm->OnClose;
        FForm->OnClose = TCloseEvent(this, &TValWin::OwnerClose);
    }
}

void TValWin::OwnerShow(TObject* Sender) {
    RestorePlacement();
    if (FOldOnShow) FOldOnShow(Sender);
}

void TValWin::OwnerClose(TObject* Sender, TCloseAction& Action) {
    SavePlacement();
    if (FOldOnClose) FOldOnClose(Sender, Action);
}

AnsiString TValWin::IniFileName() const { return ChangeFileExt(Application->ExeName(), ".ini"); }

void TValWin::RestorePlacement() { RestorePlacement(IniFileName()); }

void TValWin::RestorePlacement(AnsiString FileName) {
    TIniFile ini(FileName);
    RestorePlacement(&ini);
}

void TValWin::RestorePlacement(TIniFile* Ini) {
    if (!FForm) return;
    if (FDelay) {
        // A show during a wait ends that wait first, so that its controls and caption come
        // back before the new wait takes its own note of them.
        EndWait();
        StartWait();
    }
    if (!Ini) return;
    const AnsiString& section = FForm->Name();
    if (FRestoreSize) {
        FForm->SetWidth(Ini->ReadInteger(section, "Width", FForm->Width()));
        FForm->SetHeight(Ini->ReadInteger(section, "Height", FForm->Height()));
    }
    // A form with no entry goes to the top-left corner, not where it was.
    FForm->SetLeft(Ini->ReadInteger(section, "Left", 0));
    FForm->SetTop(Ini->ReadInteger(section, "Top", 0));
    if (FOnScreen && GDesktop.Valid) ClampToDesktop();
}

// The desktop's origin is taken as (0, 0). Sums are taken in 64 bits because the stored
// values come from a file that anyone may edit.
void TValWin::ClampToDesktop() {
    const std::int64_t width = FForm->Width(), height = FForm->Height();
    if (FForm->Left() < 0)
        FForm->SetLeft(0);
    else if (FForm->Left() + width >= GDesktop.Width)
        FForm->SetLeft(int(GDesktop.Width - width));
    if (FForm->Top() < 0)
        FForm->SetTop(0);
    else if (FForm->Top() + height >= GDesktop.Height)
        FForm->SetTop(int(GDesktop.Height - height));
}

void TValWin::SavePlacement() { SavePlacement(IniFileName()); }

void TValWin::SavePlacement(AnsiString FileName) {
    TIniFile ini(FileName);
    SavePlacement(&ini);
}

void TValWin::SavePlacement(TIniFile* Ini) {
    if (!Ini || !FForm) return;
    const AnsiString& section = FForm->Name();
    Ini->WriteInteger(section, "Left", FForm->Left());
    Ini->WriteInteger(section, "Top", FForm->Top());
    if (FRestoreSize) {
        Ini->WriteInteger(section, "Width", FForm->Width());
        Ini->WriteInteger(section, "Height", FForm->Height());
    }
}

// Disables the form's enabled controls and the form itself for the timer's period and marks
// the caption. There is no wait when it could not end (no positive period) or when there is
// nothing to disable: the form would otherwise stay disabled for good.
void TValWin::StartWait() {
    if (!FTimer && FTimeout <= 0) return;
    auto disabled = std::make_unique<TList>();
    for (int i = 0; i < FForm->ComponentCount(); ++i) {
        TComponent* component = FForm->Components(i);
        auto* control = IsControl(component) ? dynamic_cast<TControl*>(component) : nullptr;
        if (!control || !control->GetEnabled()) continue;
        control->SetEnabled(false);
        disabled->Add(component);
        // A control freed during the wait must leave the list.
        FreeNotification(component);
    }
    if (disabled->Count() == 0) return;
    FDisabled = std::move(disabled);
    if (!FTimer) {
        FTimer = new TTimer(this);
        FTimer->SetEnabled(false);
        FTimer->SetInterval(Cardinal(FTimeout));
        FTimer->SetOnTimer(TNotifyEvent(this, &TValWin::WaitTimer));
    }
    FTimer->SetEnabled(true);
    FCaption = FForm->GetText();
    FForm->SetText(FCaption + kWaitMark);
    FForm->SetEnabled(false);
}

void TValWin::EndWait() {
    if (FTimer) FTimer->SetEnabled(false);
    if (!FDisabled) return;
    const std::unique_ptr<TList> disabled = std::move(FDisabled);
    for (int i = 0; i < disabled->Count(); ++i) {
        auto* component = static_cast<TComponent*>(disabled->Get(i));
        RemoveFreeNotification(component);
        static_cast<TControl*>(component)->SetEnabled(true);
    }
    if (!FForm) return;
    FForm->SetEnabled(true);
    FForm->SetText(FCaption);
}

void TValWin::WaitTimer(TObject* Sender) {
    (void)Sender;
    EndWait();
}

// A removal is also reported for a component that only left its owner; only a destroyed
// one is forgotten, and the others are watched again.
void TValWin::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !component || component == this) return;
    const bool destroyed = component->ComponentState().Contains(csDestroying);
    const bool watched = component == FForm || (FDisabled && FDisabled->IndexOf(component) >= 0);
    if (!watched) return;
    if (!destroyed) {
        FreeNotification(component);
        return;
    }
    if (FDisabled) FDisabled->Remove(component);
    if (component == FForm) {
        FForm = nullptr;
        FOldOnShow = nullptr;
        FOldOnClose = nullptr;
        if (FTimer) FTimer->SetEnabled(false);
        FDisabled.reset();
    }
}

void TValWin::DeclareClass(TClassInfo& info) {
    TClassBuilder<TValWin> b(info);
    b.Bool("RestoreSize", &TValWin::FRestoreSize, &TValWin::FRestoreSize, kStartRestoreSize);
    b.Bool("OnScreen", &TValWin::FOnScreen, &TValWin::FOnScreen, kStartOnScreen);
    b.Bool("Delay", &TValWin::FDelay, &TValWin::FDelay, kStartDelay);
    b.Integer("Timeout", &TValWin::FTimeout, &TValWin::FTimeout, kStartTimeout);
}
