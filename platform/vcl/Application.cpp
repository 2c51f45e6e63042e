// TApplication and the globals `Application` and `Screen`: the main form, passes of the main
// loop (display input, pending paints, forms to free), message boxes, exception reports.
#include "platform/vcl/Forms.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Backend.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/X11Backend.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <unistd.h>

// Keeps the process-wide application object, which is created with Screen and the display backend
// during static initialization and freed at exit. Run and HandleMessage drive each pass: the main
// loop blocks for work, then DisplayPass pumps display input, deletes forms queued by ReleaseForm
// and paints visible forms with pending paints. Painting is paced: when a frame is not yet due, a
// no-op timer wakes the loop in time. Notification removes a destroyed component from the main
// form and the released list. Message boxes print to standard error and return a queued answer or
// the default button's answer, and exceptions go to OnException or standard error.
NV_IMPLEMENT_CLASS(TApplication, TComponent)

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
// Creates the globals before main and frees the application's forms at exit.
struct TGlobals {
    TGlobals() {
        // DisplayBackend is reached before Screen and Application exist, so a backend is in place
        // before either is built.
        DisplayBackend();
        Screen = new TScreen(nullptr);
        Application = new TApplication(nullptr);
    }
    ~TGlobals() {
        // Freed in the reverse order of creation, so the application and its forms go while Screen
        // still exists.
        delete Application;
        Application = nullptr;
        delete Screen;
        Screen = nullptr;
    }
} GGlobals;
} // namespace

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
    FTitle = ExtractTitle();
}

TApplication::~TApplication() {
    StopFrameWake();
    FreeReleasedForms();
    DestroyComponents();
}

AnsiString TApplication::ExtractTitle() const {
    // A path like /opt/tools/editor.bin gives "editor"; a name such as ".hidden" keeps its dot
    // because the cut needs dot > 0.
    AnsiString name = ExeName();
    const auto slash = name.find_last_of('/');
    if (slash != AnsiString::npos) name = name.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != AnsiString::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

AnsiString TApplication::ExeName() const {
    if (!FExeName.empty()) return FExeName;
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned count; an error
    // (-1) gives an empty name.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? AnsiString(buffer, std::size_t(n)) : AnsiString();
}

// The thread that creates the application's forms is its main thread (see IsMainThread).
void TApplication::FormCreated(TForm* form) {
    MainLoop().ClaimMainThread();
    // Only the first form created becomes the main form; later forms never replace it.
    if (!FMainForm) FMainForm = form;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == FMainForm) FMainForm = nullptr;
    // Every copy of a destroyed form leaves the released list, so FreeReleasedForms never deletes
    // it a second time.
    FReleased.erase(std::remove(FReleased.begin(), FReleased.end(), component), FReleased.end());
}

void TApplication::Run() {
    // A main form already up keeps its place among the windows (Show would raise it).
    if (FMainForm && FShowMainForm && !FMainForm->Visible()) FMainForm->Show();
    while (!FTerminated) HandleMessage();
}

// Wakes the loop so that a Run waiting for input sees the request at once.
void TApplication::Terminate() {
    FTerminated = true;
    MainLoop().Wake();
}

bool TApplication::Terminated() const { return FTerminated; }

void TApplication::ProcessMessages() {
    MainLoop().ProcessMessages();
    // A display pass follows so input, released forms and paints are handled here too, not only
    // queued calls.
    DisplayPass();
}

// Blocks in the main loop until there is something to do (a queued call, a due timer, display
// input, a wake-up), so that a program at rest uses no processor time.
void TApplication::HandleMessage() {
    MainLoop().HandleMessage();
    DisplayPass();
    if (OnIdle) OnIdle(this);
}

void TApplication::DisplayPass() {
    // Input comes first so its handlers can release forms, and released forms are deleted before
    // painting so none of them is painted.
    DisplayBackend()->PumpEvents();
    FreeReleasedForms();
    PaintDue();
}

std::vector<TForm*> TApplication::FormsWaitingForPaint() const {
    std::vector<TForm*> waiting;
    if (!Screen) return waiting;
    TDisplayBackend* display = DisplayBackend();
    for (int i = 0; i < Screen->FormCount(); ++i)
        if (TForm* f = Screen->Forms(i);
            f->Visible() && display->ShowsPictures(f) && f->PaintPending())
            waiting.push_back(f);
    return waiting;
}

void TApplication::PaintDue() {
    // A paint handler that runs ProcessMessages would reach PaintDue again; the flag keeps that
    // inner pass from painting.
    if (FPaintingForms) return;
    const std::vector<TForm*> waiting = FormsWaitingForPaint();
    // With nothing to paint, any pending frame timer is cancelled so a program at rest is not
    // woken.
    if (waiting.empty()) return StopFrameWake();
    const TPaintPacer::Clock::time_point now = PaintClockNow();
    if (!FPacer.Due(now, MainLoop().HasQueuedWork()))
        return WakeForFrame(FPacer.NextDue() - now);
    FPacer.Painted(now);
    StopFrameWake();
    FPaintingForms = true;
    for (TForm* f : waiting) {
        // A paint handler may have freed another form.
        if (!Screen || Screen->IndexOf(f) < 0) continue;
        try {
            // An exception in one form's paint is reported and the remaining forms still paint.
            f->UpdatePaint();
        } catch (...) {
            HandleException(f);
        }
    }
    FPaintingForms = false;
}

// A timer that does nothing: its firing is a pass of the loop, whose end paints.
void TApplication::WakeForFrame(TPaintPacer::Clock::duration wait) {
    // Only one frame timer is kept; a later call while it is pending changes nothing.
    if (FFrameTimer) return;
    // Rounded up and at least 1 ms, so 0.4 ms waits 1 ms and a due time already past still waits 1
    // ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    FFrameTimer = MainLoop().Timer(unsigned(std::max<long long>(ms, 1)), [] {});
}

void TApplication::StopFrameWake() {
    FFrameTimer.Reset();
}

TPaintPacer::Clock::time_point TApplication::PaintClockNow() const {
    // A clock set through SetPaintClock replaces the steady clock for pacing.
    return FPaintClock ? FPaintClock() : TPaintPacer::Clock::now();
}

void TApplication::SetPaintClock(std::function<TPaintPacer::Clock::time_point()> clock) {
    FPaintClock = std::move(clock);
}

void TApplication::UseDisplay(const AnsiString& kind, const AnsiString& displayName) {
    std::unique_ptr<TDisplayBackend> next;
    if (kind == "headless") {
        next = std::make_unique<THeadlessBackend>();
    } else if (kind == "x11") {
#ifdef NORVANTA_HAVE_X11
        next = std::make_unique<TX11Backend>(displayName);
#else
        throw EDisplayError("This build has no X11 display support");
#endif
    } else {
        throw EDisplayError("Unknown display kind \"" + kind + "\"");
    }
    // Visible forms are hidden on the old backend and shown on the new one; the old backend is
    // kept in previous until the function returns, so it still exists while the forms move.
    std::vector<TForm*> shown;
    if (Screen)
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (Screen->Forms(i)->Visible()) shown.push_back(Screen->Forms(i));
    for (TForm* f : shown) DisplayBackend()->HideForm(f);
    const std::unique_ptr<TDisplayBackend> previous = SetDisplayBackend(std::move(next));
    for (TForm* f : shown) DisplayBackend()->ShowForm(f);
}

void TApplication::ReleaseForm(TForm* form) {
    // A form released twice is queued once.
    if (std::find(FReleased.begin(), FReleased.end(), form) == FReleased.end()) {
        FReleased.push_back(form);
        // Registering for its freeing lets Notification drop the form if it is destroyed before
        // the queue is emptied.
        form->FreeNotification(this);
        // Wakes a blocked loop so the form is deleted on the next pass.
        MainLoop().Wake();
    }
}

void TApplication::FreeReleasedForms() {
    while (!FReleased.empty()) {
        TForm* form = FReleased.back();
        // Each form is taken off the list before it is deleted, so the list does not hold it while
        // its destructor runs.
        FReleased.pop_back();
        delete form;
    }
}

static int DefaultAnswer(int flags) {
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    // Kinds above 5 are treated as 5; kind 4 with the second-button flag gives second[4], IDNO.
    const int kind = std::clamp(flags & 0xF, 0, 5);
    switch (flags & 0xF00) {
    case MB_DEFBUTTON2: return second[kind];
    case MB_DEFBUTTON3: return third[kind];
    default: return first[kind];
    }
}

int TApplication::MessageBox(const AnsiString& Text, const AnsiString& Caption, int Flags) {
    TMessageBoxRecord record{Text, Caption, Flags, DefaultAnswer(Flags)};
    // Queued answers are used in order, one per box, before falling back to the default.
    if (!FAnswers.empty()) {
        record.Result = FAnswers.front();
        FAnswers.erase(FAnswers.begin());
    }
    std::cerr << "[" << (Caption.empty() ? FTitle : Caption) << "] " << Text << std::endl;
    FMessageBoxes.push_back(record);
    return record.Result;
}

void TApplication::HandleException(TObject* Sender) {
    try {
        // Rethrows the exception being handled, so this must be called from inside a catch
        // handler.
        throw;
    } catch (Exception& e) {
        if (OnException) OnException(Sender, &e);
        else ShowException(&e);
    } catch (std::exception& e) {
        Exception wrapped(e.what());
        if (OnException) OnException(Sender, &wrapped);
        else ShowException(&wrapped);
    } catch (...) {
        Exception unknown("Unknown exception");
        if (OnException) OnException(Sender, &unknown);
        else ShowException(&unknown);
    }
}

void TApplication::ShowException(Exception* E) {
    std::cerr << (FTitle.empty() ? "Exception" : FTitle) << ": " << E->Message() << std::endl;
}

void TApplication::Minimize() {
    FMinimized = true;
    if (FMainForm) FMainForm->SetWindowState(wsMinimized);
}

void TApplication::Restore() {
    FMinimized = false;
    if (FMainForm) FMainForm->SetWindowState(wsNormal);
}
