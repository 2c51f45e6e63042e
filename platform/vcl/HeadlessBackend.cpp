// The headless display backend and the choice of backend: forms are kept as pictures, the
// desktop rectangle is whatever the program or test set.
#include "platform/vcl/HeadlessBackend.h"

#include <algorithm>

namespace {
// The function-local static is created with a headless backend on first use. SetDisplayBackend
// only ever swaps in a non-null backend, so DisplayBackend never returns null.
std::unique_ptr<TDisplayBackend>& Installed() {
    static std::unique_ptr<TDisplayBackend> backend = std::make_unique<THeadlessBackend>();
    return backend;
}
} // namespace

TDisplayBackend* DisplayBackend() { return Installed().get(); }

// A null argument installs a fresh headless backend. The previous backend is returned, and the
// caller owns it from then on.
std::unique_ptr<TDisplayBackend> SetDisplayBackend(std::unique_ptr<TDisplayBackend> backend) {
    if (!backend) backend = std::make_unique<THeadlessBackend>();
    std::swap(Installed(), backend);
    return backend;
}

THeadlessBackend::THeadlessBackend() = default;

// Returns null while a backend of another kind is installed.
THeadlessBackend* THeadlessBackend::Current() {
    return dynamic_cast<THeadlessBackend*>(DisplayBackend());
}

// A form is listed only once, but OnFormShown fires on every call, including for a form that is
// already shown.
void THeadlessBackend::ShowForm(TForm* form) {
    if (!IsShown(form)) FShown.push_back(form);
    if (OnFormShown) OnFormShown(form);
}

void THeadlessBackend::HideForm(TForm* form) {
    FShown.erase(std::remove(FShown.begin(), FShown.end(), form), FShown.end());
}

// Raising moves the form to the end of FShown, which is the top. A form that is not shown stays
// hidden.
void THeadlessBackend::RaiseForm(TForm* form) {
    if (!IsShown(form)) return;
    HideForm(form);
    FShown.push_back(form);
}

void THeadlessBackend::FormChanged(TForm*) {}

void THeadlessBackend::InvalidateForm(TForm*, const TRect&) {}

bool THeadlessBackend::ShowsPictures(const TForm* form) const {
    return OnFormPainted && IsShown(form);
}

void THeadlessBackend::FormPainted(TForm* form, const TRect& area) {
    if (OnFormPainted && IsShown(form)) OnFormPainted(form, area);
}

void THeadlessBackend::FormDestroyed(TForm* form) { HideForm(form); }

// When the desktop is unmeasurable, rect is zeroed and the call reports failure.
bool THeadlessBackend::DesktopRect(TRect& rect) const {
    if (!FMeasurable) {
        rect = {};
        return false;
    }
    rect = FDesktop;
    return true;
}

bool THeadlessBackend::IsShown(const TForm* form) const {
    return std::find(FShown.begin(), FShown.end(), form) != FShown.end();
}

// Printable codes also send a KeyPress with the same character: key 65 gives KeyDown(65), then
// KeyPress('A'). Return sends '\r'. Any other key sends only KeyDown.
void THeadlessBackend::PressKey(TForm* form, Word key, TShiftState shift) {
    form->DispatchKeyDown(key, shift);
    if (key >= 32 && key < 127) form->DispatchKeyPress(char(key));
    else if (key == VK_RETURN) form->DispatchKeyPress('\r');
}
