// The window placement keeper: a component on a form that restores the form's position (and,
// if asked, its size) from the program's INI file each time the form is shown, saves it each
// time the form is closed, keeps a restored form on the desktop and can give the form a short
// wait after each show. Everything runs on the main thread.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/vcl/Forms.h"

#include <memory>

class TIniFile;
class TList;
class TTimer;

// What the first keeper of the process measured of the desktop; shared by every keeper.
struct TValWinDesktop {
    bool Pending = true; // not measured yet: no keeper has had a desktop window handle
    bool Valid = false;  // the measurement succeeded
    int Width = 0;
    int Height = 0;
};

class TValWin : public TComponent {
    NV_CLASS(TValWin, TComponent)
public:
    // The owner must be the form whose placement the keeper looks after; raises
    // EComponentError when it is not a form.
    explicit TValWin(TComponent* AOwner);
    // Ends a pending wait and gives the form back the handlers Attach replaced, where they
    // are still the keeper's.
    ~TValWin() override;

    // Takes over the form's OnShow and OnClose, keeping the handlers found there to call after
    // its own work. Call it once the form's own handlers are in place.
    void Attach();
    void OwnerShow(TObject* Sender);
    void OwnerClose(TObject* Sender, TCloseAction& Action);

    // The INI file beside the executable, a file of that name, or an open INI object.
    void RestorePlacement();
    void RestorePlacement(AnsiString FileName);
    void RestorePlacement(TIniFile* Ini);
    void SavePlacement();
    void SavePlacement(AnsiString FileName);
    void SavePlacement(TIniFile* Ini);

    // The wait timer's handler: ends the wait.
    void WaitTimer(TObject* Sender);

    bool RestoreSize() const { return FRestoreSize; }
    void SetRestoreSize(bool value) { FRestoreSize = value; }
    bool OnScreen() const { return FOnScreen; }
    void SetOnScreen(bool value) { FOnScreen = value; }
    bool Delay() const { return FDelay; }
    void SetDelay(bool value) { FDelay = value; }
    // Becomes the wait timer's interval when the first wait creates the timer, and only then.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int value) { FTimeout = value; }

    // The form looked after; null once it is gone.
    TForm* Form() const { return FForm; }
    // True while a wait is pending.
    bool Waiting() const { return FDisabled != nullptr; }

    static const TValWinDesktop& Desktop();
    // Forgets the measurement, so that the next keeper constructed measures the desktop again
    // (for a program whose display changed, and for tests).
    static void ForgetDesktop();

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void MeasureDesktop();
    void StartWait();
    void EndWait();
    void ClampToDesktop();
    AnsiString IniFileName() const;

    TRect FDesktopRect{};
    bool FRestoreSize = false;
    bool FDelay = false;
    bool FOnScreen = false;
    int FTimeout = 0;
    TNotifyEvent FOldOnShow;
    TCloseEvent FOldOnClose;
    TForm* FForm = nullptr;
    TTimer* FTimer = nullptr;
    std::unique_ptr<TList> FDisabled;
    AnsiString FCaption;
};
