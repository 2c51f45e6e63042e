// TScreen (the desktop as the display backend measures it and the forms on it) and the
// desktop window calls that placement code uses.
#include "platform/vcl/Forms.h"

#include "platform/vcl/Backend.h"

#include <algorithm>

NV_IMPLEMENT_CLASS(TScreen, TComponent)

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

TRect TScreen::DesktopRect() const {
    TRect r;
    // When the backend cannot report the desktop, the result is an empty rectangle, so Width and
    // Height give 0.
    return DisplayBackend()->DesktopRect(r) ? r : TRect{};
}

TRect TScreen::WorkAreaRect() const {
    TRect r;
    return DisplayBackend()->WorkAreaRect(r) ? r : TRect{};
}

int TScreen::Width() const { return DesktopRect().Width(); }

int TScreen::Height() const { return DesktopRect().Height(); }

TForm* TScreen::Forms(int index) const {
    // Both negative indexes and those past the end throw, and the message names the index.
    if (index < 0 || index >= FormCount())
        throw EListError("Form index out of bounds (" + std::to_string(index) + ")");
    return FForms[std::size_t(index)];
}

int TScreen::IndexOf(const TForm* form) const {
    const auto it = std::find(FForms.begin(), FForms.end(), form);
    return it == FForms.end() ? -1 : int(it - FForms.begin());
}

void TScreen::AddForm(TForm* form) {
    // Duplicates are ignored, so each form is listed at most once.
    if (std::find(FForms.begin(), FForms.end(), form) == FForms.end()) FForms.push_back(form);
}

void TScreen::RemoveForm(TForm* form) {
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
}

// The list is kept with the most recently activated form first.
void TScreen::FormActivated(TForm* form) {
    // Removing before inserting keeps the form listed once. A form that was not listed gets added.
    RemoveForm(form);
    FForms.insert(FForms.begin(), form);
}

TForm* TScreen::ActiveForm() const {
    // This is the first visible form in most-recent order. The result is null when no form is
    // visible.
    for (TForm* f : FForms)
        if (f->Visible()) return f;
    return nullptr;
}

TWinControl* TScreen::ActiveControl() const {
    TForm* f = ActiveForm();
    return f ? f->ActiveControl() : nullptr;
}

HWND GetDesktopWindow() { return HWND(DisplayBackend()->DesktopHandle()); }

bool GetWindowRect(HWND handle, TRect* rect) {
    TRect r;
    bool ok = false;
    // Only the desktop handle gets an answer. Any other handle, including 0 and INVALID_HWND,
    // fails with an empty rectangle.
    if (handle != 0 && handle != INVALID_HWND && handle == GetDesktopWindow())
        ok = DisplayBackend()->DesktopRect(r);
    if (!ok) r = {};
    // rect may be null when the caller only wants the result.
    if (rect) *rect = r;
    return ok;
}
