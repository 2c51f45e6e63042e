// The headless display: forms live only as pictures in memory. Tests use it to set the
// desktop, to see which forms are shown, to click and to press keys, and to snapshot forms.
#pragma once

#include "platform/vcl/Backend.h"
#include "platform/vcl/Forms.h"

#include <functional>
#include <vector>

class THeadlessBackend : public TDisplayBackend {
public:
    THeadlessBackend();

    // The backend in use if it is the headless one, else null.
    static THeadlessBackend* Current();

    const char* Name() const override { return "headless"; }
    void ShowForm(TForm* form) override;
    void HideForm(TForm* form) override;
    void RaiseForm(TForm* form) override;
    void FormChanged(TForm* form) override;
    void InvalidateForm(TForm* form, const TRect& rect) override;
    bool ShowsPictures(const TForm* form) const override;
    void FormPainted(TForm* form, const TRect& area) override;
    void FormDestroyed(TForm* form) override;
    std::intptr_t DesktopHandle() const override { return FDesktopHandle; }
    bool DesktopRect(TRect& rect) const override;
    bool PumpEvents() override { return false; }

    // Default 1920 x 1080 at (0, 0). Unmeasurable: DesktopRect fails.
    void SetDesktopRect(const TRect& rect) { FDesktop = rect; }
    void SetDesktopMeasurable(bool value) { FMeasurable = value; }
    // 0 or -1 make GetDesktopWindow report an invalid handle.
    void SetDesktopHandle(std::intptr_t handle) { FDesktopHandle = handle; }

    // Visible top-level forms, bottom to top: in the order they were shown or raised.
    const std::vector<TForm*>& ShownForms() const { return FShown; }
    bool IsShown(const TForm* form) const;
    // Called whenever a form is shown (after OnShow), for example to answer a modal form.
    std::function<void(TForm*)> OnFormShown;
    // Watches the shown forms: called with each area of a client picture a shown form has
    // painted. While it is set, shown forms paint at the display's frame rate, as on a screen;
    // without it, nobody sees them and they paint only when their picture is asked for.
    std::function<void(TForm*, const TRect&)> OnFormPainted;

    // Input in the form's client coordinates, as a user would give it.
    void Click(TForm* form, int x, int y) { form->ClickAt(x, y); }
    void PressKey(TForm* form, Word key, TShiftState shift = 0);
    // Notches of the mouse wheel over the point: positive turns away from the user (up).
    void Wheel(TForm* form, int x, int y, int notches, TShiftState shift = 0) {
        form->DispatchMouseWheel(x, y, notches * 120, shift);
    }

private:
    TRect FDesktop{0, 0, 1920, 1080};
    bool FMeasurable = true;
    std::intptr_t FDesktopHandle = 1;
    std::vector<TForm*> FShown;
};
