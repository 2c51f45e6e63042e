// The display backend: what forms need from a window system. The headless backend (the
// default) keeps every form as a picture in memory; a real window system plugs in behind the
// same interface. Controls and components never include a backend header.
#pragma once

#include "platform/rtl/System.h"
#include "platform/vcl/Geometry.h"

#include <cstdint>
#include <memory>

class TForm;

// A display that cannot be opened or used.
class EDisplayError : public Exception {
    using Exception::Exception;
};

class TDisplayBackend {
public:
    virtual ~TDisplayBackend() = default;

    virtual const char* Name() const = 0;
    // A top-level form became visible or hidden; called on the main thread.
    virtual void ShowForm(TForm* form) = 0;
    virtual void HideForm(TForm* form) = 0;
    // A visible top-level form goes above the others.
    virtual void RaiseForm(TForm* form) = 0;
    // The form's caption, bounds or border changed.
    virtual void FormChanged(TForm* form) = 0;
    // The form has an area waiting to be painted again, where it had none (client
    // coordinates). The paint itself comes with the next frame; see ShowsPictures.
    virtual void InvalidateForm(TForm* form, const TRect& rect) = 0;
    // Whether someone sees the form's pictures as they change (a window on a screen). Forms
    // that nobody sees are painted only when their picture is asked for.
    virtual bool ShowsPictures(const TForm* form) const = 0;
    // The form has painted this area of its client picture (client coordinates).
    virtual void FormPainted(TForm* form, const TRect& area) = 0;
    // The form is being destroyed: forget it.
    virtual void FormDestroyed(TForm* form) = 0;
    // The desktop window's handle: 0 when the display has none.
    virtual std::intptr_t DesktopHandle() const { return 1; }
    // The desktop's rectangle; false when it cannot be measured.
    virtual bool DesktopRect(TRect& rect) const = 0;
    // The area not covered by task bars; the desktop by default.
    virtual bool WorkAreaRect(TRect& rect) const { return DesktopRect(rect); }
    // Delivers pending window-system input to the forms; returns true if it did anything.
    virtual bool PumpEvents() = 0;
};

// The backend in use; the headless backend unless another one was installed.
TDisplayBackend* DisplayBackend();
// Installs a backend (null: back to the headless one) and returns the previous one.
std::unique_ptr<TDisplayBackend> SetDisplayBackend(std::unique_ptr<TDisplayBackend> backend);
