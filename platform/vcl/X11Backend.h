// Real windows on an X server through Xlib: every shown form is a top-level window that shows
// the form's client picture; mouse, keys, the close button, moves and resizes come back to the
// form. Like the forms, it is used from the main thread only.
#pragma once

#include "platform/vcl/Backend.h"
#include "platform/vcl/Forms.h"

#include <cstdint>
#include <memory>

class TX11Backend : public TDisplayBackend {
public:
    // Opens the display (empty: $DISPLAY) and listens to it from the main loop; raises
    // EDisplayError when it cannot be opened or has no true-colour visual.
    explicit TX11Backend(const AnsiString& displayName = "");
    ~TX11Backend() override;

    // The backend in use if it is this one, else null.
    static TX11Backend* Current();

    const char* Name() const override { return "x11"; }
    void ShowForm(TForm* form) override;
    void HideForm(TForm* form) override;
    void RaiseForm(TForm* form) override;
    void FormChanged(TForm* form) override;
    void InvalidateForm(TForm* form, const TRect& rect) override;
    // Forms with a window on the screen.
    bool ShowsPictures(const TForm* form) const override;
    void FormPainted(TForm* form, const TRect& area) override;
    void FormDestroyed(TForm* form) override;
    // The root window.
    std::intptr_t DesktopHandle() const override;
    bool DesktopRect(TRect& rect) const override;
    // The window manager's work area when it publishes one.
    bool WorkAreaRect(TRect& rect) const override;
    // Handles every event waiting on the connection, then sends what windows have to show
    // again; true if there was anything to do.
    bool PumpEvents() override;

    // The display's name as it was opened.
    AnsiString DisplayName() const;
    // The pixels of pictures sent to the server so far: what showing the forms has cost.
    std::uint64_t PixelsSent() const;
    // The X window that shows the form; 0 when it has none.
    unsigned long WindowOf(const TForm* form) const;
    // Paints what the shown forms have pending, sends it and waits until the server has
    // carried out every request, so that another connection sees the windows as they are now.
    void Sync();

private:
    struct Impl;
    // Shared with a pump in progress, which may outlive the backend when a handler it called
    // chose another display.
    std::shared_ptr<Impl> FImpl;
};
