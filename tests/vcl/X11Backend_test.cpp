// The X11 display on a private Xvfb server (1024 x 768): a form shows in a real window whose pixels match
// its headless rendering; clicks, keys and the close button sent to the window reach the form;
// moves and resizes go both ways; the desktop is the root window; a modal form runs its own
// loop. A second connection plays the user and the window manager.
#include "platform/vcl/X11Backend.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

// Xlib defines a macro named Screen, which would clash with the framework's global Screen object
// used further down; renaming it while the X headers are read and undefining it afterwards keeps
// that name for the framework.
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Screen

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::TXvfb;

// The size the test server is started with; the desktop and work-area cases expect exactly these
// numbers.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Counts what the handlers were told and can make a click fail or switch the display, so tests can
// check both delivery and recovery. One recorder serves a whole test, so tests compare counts
// before and after rather than from zero.
struct Recorder : TObject {
    int Clicks = 0, OkClicks = 0, Closes = 0, Resizes = 0;
    // Close writes this into the action it is handed, so each close case picks none, hide or free
    // by setting it first.
    TCloseAction NextAction = caHide;
    // Set, Click throws after counting, so a failing click still raises Clicks by one.
    bool ThrowOnClick = false;
    // Set, Click switches to the headless display from inside a handler the X display is running.
    bool HeadlessOnClick = false;
    // The message of each exception passed to Application's OnException, in order.
    std::vector<AnsiString> Reports;
    void Click(TObject*) {
        ++Clicks;
        if (ThrowOnClick) throw Exception("handler failed");
        if (HeadlessOnClick) Application->UseDisplay("headless");
    }
    void OkClick(TObject*) { ++OkClicks; }
    void Close(TObject*, TCloseAction& action) {
        ++Closes;
        action = NextAction;
    }
    void Resize(TObject*) { ++Resizes; }
    void Report(TObject*, Exception* e) { Reports.push_back(e->Message()); }
};

// A form with a few controls of each kind, the same on every display.
struct Sample {
    TForm* Form;
    TButton* Button;
    TButton* Ok;
    TLabel* Label;
    TEdit* Edit;
    TListBox* List;
};

// Builds the form unshown; every control is owned by the form, so deleting the form is all the
// cleanup needed. The list's second line is selected so the picture holds a selection colour.
Sample BuildSample(Recorder& recorder) {
    Sample s;
    s.Form = new TForm(nullptr, 0);
    s.Form->SetCaption("Display check");
    // These are the outer bounds; the X window has the client size, which is smaller by the border
    // and caption, as the move test works out.
    s.Form->SetBounds(40, 30, 330, 190);
    s.Form->OnClose = TCloseEvent(&recorder, &Recorder::Close);
    s.Form->OnResize = TNotifyEvent(&recorder, &Recorder::Resize);
    s.Button = new TButton(s.Form);
    s.Button->SetParent(s.Form);
    s.Button->SetBounds(12, 12, 90, 25);
    s.Button->SetCaption("Press");
    s.Button->SetTabStop(true);
    s.Button->OnClick = TNotifyEvent(&recorder, &Recorder::Click);
    s.Ok = new TButton(s.Form);
    s.Ok->SetParent(s.Form);
    s.Ok->SetBounds(12, 120, 90, 25);
    s.Ok->SetCaption("OK");
    // As the default button it is the one Enter presses.
    s.Ok->SetDefault(true);
    s.Ok->OnClick = TNotifyEvent(&recorder, &Recorder::OkClick);
    s.Label = new TLabel(s.Form);
    s.Label->SetParent(s.Form);
    s.Label->SetBounds(12, 50, 120, 13);
    s.Label->SetCaption("Heading 270 deg");
    s.Edit = new TEdit(s.Form);
    s.Edit->SetParent(s.Form);
    s.Edit->SetBounds(12, 75, 140, 21);
    s.Edit->SetTabStop(true);
    s.List = new TListBox(s.Form);
    s.List->SetParent(s.Form);
    s.List->SetBounds(170, 12, 140, 110);
    for (const char* line : {"127.0.0.1:5000", "10.0.0.7:5001", "192.168.1.20:4000"})
        s.List->Items()->Add(line);
    s.List->SetItemIndex(1);
    return s;
}

// Pixels that differ, or -1 when the sizes do.
int Differences(const TBitmap& a, const TBitmap& b) {
    // A size mismatch, including the empty bitmap Capture returns for an unviewable window, gives
    // -1 and never 0, so a wait on ShowsPicture goes on.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) count += a.ScanLine(y)[x] != b.ScanLine(y)[x];
    return count;
}

// One Xvfb server serves the whole suite; each test switches the application to it and opens a
// second Xlib connection, Observer, that reads pixels and properties and sends events as a user or
// window manager would.
class X11DisplayTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        Server = new TXvfb(kScreenWidth, kScreenHeight);
        // If the server cannot start, Server stays null and Why keeps the reason, so every test
        // skips with it instead of failing.
        if (!Server->Start(Why)) {
            delete Server;
            Server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override {
        if (!Server) GTEST_SKIP() << Why;
        // The application moves to the server before the observer connects.
        Application->UseDisplay("x11", Server->Name());
        Observer = XOpenDisplay(Server->Name().c_str());
        ASSERT_NE(Observer, nullptr);
        Root = DefaultRootWindow(Observer);
    }

    void TearDown() override {
        // Forms are deleted while the X display is still in use; forms freed by caFree have
        // already been taken out of Forms, so none is deleted twice.
        for (TForm* f : Forms) delete f;
        if (Observer) XCloseDisplay(Observer);
        // Only when the server started: a skipped test never left headless.
        if (Server) Application->UseDisplay("headless");
    }

    Sample Build() {
        // Each built form is registered for teardown and reports to the fixture's recorder.
        Sample s = BuildSample(recorder);
        Forms.push_back(s.Form);
        return s;
    }

    // Bounded: passes of the application (main loop, display, forms to free) until done.
    static bool Pump(const std::function<bool()>& done, int timeoutMs = 10000) {
        // Every pass of the bounded wait also runs Application->ProcessMessages, so X events,
        // repaints and pending frees are handled before the condition is checked.
        return MainLoop().PumpUntil(
            [&] {
                Application->ProcessMessages();
                return done();
            },
            timeoutMs);
    }

    static Window WindowOf(const TForm* form) { return TX11Backend::Current()->WindowOf(form); }

    // The window's pixels as the server holds them, read over the other connection.
    std::unique_ptr<TBitmap> Capture(Window window) {
        // Syncing first makes sure the backend's drawing has reached the server before it is read
        // back.
        TX11Backend::Current()->Sync();
        auto shot = std::make_unique<TBitmap>();
        XWindowAttributes a;
        // An unmapped or unviewable window yields an empty bitmap, which Differences answers with
        // -1.
        if (!XGetWindowAttributes(Observer, window, &a) || a.map_state != IsViewable) return shot;
        XImage* image = XGetImage(Observer, window, 0, 0, unsigned(a.width), unsigned(a.height),
                                  AllPlanes, ZPixmap);
        if (!image) return shot;
        shot->SetSize(a.width, a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                shot->ScanLine(y)[x] = std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return shot;
    }

    bool ShowsPicture(Window window, const TBitmap& expected) {
        return Differences(*Capture(window), expected) == 0;
    }

    // Carries out everything both connections have asked for and every event that came of it.
    static void Settle() {
        // The backend's requests reach the server, then the events they caused are handled in one
        // pass.
        SyncBackend();
        Application->ProcessMessages();
    }

    // Returns -1 when the window's attributes cannot be read; tests use that for a window that no
    // longer exists.
    int MapState(Window window) {
        SyncBackend();
        // The observer's query then sees everything both connections have sent.
        XSync(Observer, False);
        XWindowAttributes a;
        return XGetWindowAttributes(Observer, window, &a) ? a.map_state : -1;
    }

    // The window exists on the server before anybody acts on it, as it would for a user.
    static void SyncBackend() {
        // Current() is null while another display is in use, and then there is nothing to sync.
        if (TX11Backend* backend = TX11Backend::Current()) backend->Sync();
    }

    void SendButton(Window window, int x, int y, unsigned button = Button1) {
        SyncBackend();
        // A press and then a release at the same point, each sent on its own.
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.window = window;
            ev.xbutton.root = Root;
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            // A release of the first button reports that button held in its state, as a real one
            // does; a press carries no state.
            ev.xbutton.state = type == ButtonRelease && button == Button1 ? Button1Mask : 0;
            ev.xbutton.button = button;
            ev.xbutton.same_screen = True;
            // Without propagation and with the mask matching the type, the event goes to the
            // clients that select that mask on the window.
            XSendEvent(Observer, window, False,
                       type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        // Flushing sends the events now; Pump then waits for their effect.
        XFlush(Observer);
    }

    void ClickControl(const TControl* control) {
        // The control's centre in form client coordinates, which are window coordinates, since the
        // window has the client size.
        const TPoint p = control->ClientToForm({control->Width() / 2, control->Height() / 2});
        SendButton(WindowOf(GetParentForm(control)), p.x, p.y);
    }

    // Only a KeyPress is sent; the keycode comes from the observer's keymap and state carries
    // modifiers such as ShiftMask.
    void SendKey(Window window, KeySym sym, unsigned state = 0) {
        SyncBackend();
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.window = window;
        ev.xkey.root = Root;
        ev.xkey.state = state;
        ev.xkey.keycode = XKeysymToKeycode(Observer, sym);
        ev.xkey.same_screen = True;
        XSendEvent(Observer, window, False, KeyPressMask, &ev);
        XFlush(Observer);
    }

    // What a window manager sends when the user presses the close button.
    void SendClose(Window window) {
        // A WM_PROTOCOLS client message with WM_DELETE_WINDOW as its first long, format 32;
        // NoEventMask sends it to the client that created the window.
        SyncBackend();
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(Observer, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(Observer, "WM_DELETE_WINDOW", False));
        XSendEvent(Observer, window, False, NoEventMask, &ev);
        XFlush(Observer);
    }

    // Shared by the suite; null when the server did not start.
    static TXvfb* Server;
    static std::string Why;
    Display* Observer = nullptr;
    Window Root = 0;
    // A fresh recorder comes with each test's fixture instance.
    Recorder recorder;
    std::vector<TForm*> Forms;
};

TXvfb* X11DisplayTest::Server = nullptr;
std::string X11DisplayTest::Why;

TEST_F(X11DisplayTest, WindowShowsWhatTheHeadlessDisplayRenders) {
    // The same form rendered without any display, as the headless backend keeps it.
    TBitmap headless;
    {
        // A separate recorder keeps the reference form's handlers out of the test's counts.
        Recorder other;
        Sample reference = BuildSample(other);
        reference.Form->RenderTo(headless, false);
        delete reference.Form;
    }
    Sample s = Build();
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    ASSERT_NE(window, 0u);
    // Painting reaches the server asynchronously, so the picture is waited for; on failure the
    // count of differing pixels is reported.
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, headless); }))
        << "pixels that differ: " << Differences(*Capture(window), headless);

    // The picture is not trivially uniform: face, text, edit and selection colours are there.
    std::vector<std::uint32_t> colours;
    // Distinct colours by linear search; at least four rules out two blank pictures matching.
    for (int y = 0; y < headless.Height(); ++y)
        for (int x = 0; x < headless.Width(); ++x)
            if (std::find(colours.begin(), colours.end(), headless.ScanLine(y)[x]) == colours.end())
                colours.push_back(headless.ScanLine(y)[x]);
    EXPECT_GE(colours.size(), 4u);

    // Uncovered, the window is painted again from the picture.
    XSetWindowAttributes a{};
    // Override-redirect keeps it where it is put; black differs from the form's face.
    a.override_redirect = True;
    a.background_pixel = BlackPixel(Observer, DefaultScreen(Observer));
    const Window cover = XCreateWindow(Observer, Root, 0, 0, 300, 200, 0, CopyFromParent,
                                       InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &a);
    // The form's window is created first, so the cover is raised above it.
    SyncBackend();
    XMapRaised(Observer, cover);
    XSync(Observer, False);
    // While covered, the window is expected to read back differently from the picture.
    EXPECT_GT(Differences(*Capture(window), headless), 0) << "the cover hides part of the form";
    XDestroyWindow(Observer, cover);
    XSync(Observer, False);
    // Once the cover is gone, the exposed part must be painted again from the form's picture.
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, headless); }));
    // When the environment names a directory, the window's capture is saved there as a PNG for
    // inspection.
    if (const char* dir = std::getenv("NORVANTA_SNAPSHOT_DIR"))
        Capture(window)->SaveToPngFile(AnsiString(dir) + "/x11-window.png");

    // A control that paints again reaches the window.
    s.Label->SetCaption("Heading 90 deg");
    TBitmap changed;
    // Assign copies the client image, so the expected picture cannot change under the wait.
    changed.Assign(s.Form->ClientImage());
    EXPECT_GT(Differences(changed, headless), 0);
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, changed); }));

    // The caption is the window's title, in both title properties.
    s.Form->SetCaption("Monitor \xc3\xa9t\xc3\xa9");
    // The title properties must be on the server before the observer reads them.
    TX11Backend::Current()->Sync();
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(Observer, window, &name));
    // WM_NAME, read by XFetchName, is expected in a different byte encoding from the caption's own
    // bytes.
    EXPECT_STREQ(name, "Monitor \xe9t\xe9");
    XFree(name);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // _NET_WM_NAME is read raw, up to 64 longs, and must hold exactly the caption's bytes.
    XGetWindowProperty(Observer, window, XInternAtom(Observer, "_NET_WM_NAME", False), 0, 64,
                       False, AnyPropertyType, &type, &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), s.Form->Caption());
    XFree(data);
}

// A paint sends the window the areas it changed, each on its own, not the box around them;
// what rows only moved goes with them. The window shows the form's picture afterwards.
TEST_F(X11DisplayTest, APaintSendsOnlyTheAreasItChanged) {
    Sample s = Build();
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    TBitmap first;
    first.Assign(s.Form->ClientImage());
    ASSERT_TRUE(Pump([&] { return ShowsPicture(window, first); }));
    struct Case {
        const char* what;
        std::function<void(Sample&)> change;
        bool moves;
    } cases[] = {
        {"three controls apart",
         [](Sample& s) {
             s.Label->SetCaption("Heading 90 deg");
             s.Ok->SetCaption("Done");
             s.List->Items()->Put(2, "10.9.9.9:7000");
         },
         false},
        {"a line in at the top of the list",
         [](Sample& s) { s.List->Items()->Insert(0, "10.0.0.1:1"); }, true},
    };
    TX11Backend* display = TX11Backend::Current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        // Read after Settle, so only the pixels of this change are counted.
        const std::uint64_t sentBefore = display->PixelsSent();
        const std::uint64_t paintedBefore = s.Form->PaintedPixels();
        c.change(s);
        TBitmap now;
        now.Assign(s.Form->ClientImage());
        const std::uint64_t sent = display->PixelsSent() - sentBefore;
        const std::uint64_t painted = s.Form->PaintedPixels() - paintedBefore;
        EXPECT_GT(painted, 0u);
        // Rows that only moved may be sent beyond what was painted, but no more than the list's
        // whole area; with no move, exactly the painted pixels go, with no bounding box around
        // separate areas.
        if (c.moves)
            EXPECT_LE(sent, painted + std::uint64_t(s.List->Width() * s.List->Height()));
        else
            EXPECT_EQ(sent, painted);
        EXPECT_TRUE(Pump([&] { return ShowsPicture(window, now); }))
            << "pixels that differ: " << Differences(*Capture(window), now);
    }
}

TEST_F(X11DisplayTest, ClicksAndKeysSentToTheWindowReachTheControls) {
    Sample s = Build();
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    ClickControl(s.Button);
    EXPECT_TRUE(Pump([&] { return recorder.Clicks == 1; }));
    // Clicking the button through the window also focuses it.
    EXPECT_TRUE(s.Button->Focused());

    // A click elsewhere on the form reaches no button.
    SendButton(window, 250, 150);
    ClickControl(s.Edit);
    EXPECT_TRUE(Pump([&] { return s.Edit->Focused(); }));
    // Still one click after the empty spot and the edit: the click on bare form reached no button.
    EXPECT_EQ(recorder.Clicks, 1);

    struct Case {
        const char* name;
        // Each key is a KeySym with the modifier state it is sent with.
        std::vector<std::pair<KeySym, unsigned>> keys;
        const char* text;
    };
    const Case cases[] = {
        {"letters", {{XK_h, 0}, {XK_i, 0}}, "hi"},
        {"shift gives capitals", {{XK_a, ShiftMask}, {XK_b, 0}}, "Ab"},
        {"digits and space", {{XK_2, 0}, {XK_space, 0}, {XK_7, 0}}, "2 7"},
        {"backspace removes the last", {{XK_x, 0}, {XK_y, 0}, {XK_BackSpace, 0}}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, so the text holds only this case's keys.
        s.Edit->SetText("");
        for (auto [sym, state] : c.keys) SendKey(window, sym, state);
        EXPECT_TRUE(Pump([&] { return s.Edit->Text() == c.text; })) << s.Edit->Text();
    }
    // Enter presses the default button; Tab moves the focus on.
    SendKey(window, XK_Return);
    // Ok is the default button, so Enter clicks it.
    EXPECT_TRUE(Pump([&] { return recorder.OkClicks == 1; }));
    SendKey(window, XK_Tab);
    EXPECT_TRUE(Pump([&] { return !s.Edit->Focused(); }));
}

// The wheel on a real window: buttons 5 and 4 turn it down and up over the list under the
// pointer, three lines a notch.
TEST_F(X11DisplayTest, WheelButtonsScrollTheListUnderThePointer) {
    Sample s = Build();
    // Forty more lines beyond the three, so the list can scroll.
    for (int i = 0; i < 40; ++i) s.List->Items()->Add("line " + std::to_string(i));
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    const TPoint p = s.List->ClientToForm({s.List->Width() / 2, s.List->Height() / 2});
    SendButton(window, p.x, p.y, Button5);
    SendButton(window, p.x, p.y, Button5);
    // Two notches down at three lines each: 6; one up then gives 3.
    EXPECT_TRUE(Pump([&] { return s.List->TopIndex() == 6; })) << s.List->TopIndex();
    SendButton(window, p.x, p.y, Button4);
    EXPECT_TRUE(Pump([&] { return s.List->TopIndex() == 3; })) << s.List->TopIndex();
    // Over the button beside the list the wheel scrolls nothing.
    ClickControl(s.Button);
    // The click puts the focus on the button, away from the list.
    EXPECT_TRUE(Pump([&] { return recorder.Clicks == 1; }));
    const TPoint b = s.Button->ClientToForm({5, 5});
    SendButton(window, b.x, b.y, Button5);
    SendButton(window, p.x, p.y, Button4);
    // From 3, a scroll over the button would make 6 and the notch up 3; reaching 0 shows only the
    // notch over the list counted.
    EXPECT_TRUE(Pump([&] { return s.List->TopIndex() == 0; })) << s.List->TopIndex();
}

TEST_F(X11DisplayTest, AHandlerThatFailsIsReportedAndInputGoesOn) {
    // Set before the failing click so the exception is reported, not passed on; it is reset before
    // the ASSERT so a failed assertion cannot leave it set.
    Application->OnException = TExceptionEvent(&recorder, &Recorder::Report);
    Sample s = Build();
    s.Form->Show();
    recorder.ThrowOnClick = true;
    ClickControl(s.Button);
    EXPECT_TRUE(Pump([&] { return recorder.Reports.size() == 1; }));
    recorder.ThrowOnClick = false;
    ClickControl(s.Button);
    // The failing click was counted too, hence 2.
    EXPECT_TRUE(Pump([&] { return recorder.Clicks == 2; }));
    Application->OnException = nullptr;
    ASSERT_EQ(recorder.Reports.size(), 1u);
    EXPECT_EQ(recorder.Reports[0], "handler failed");
}

TEST_F(X11DisplayTest, CloseButtonClosesTheFormThroughOnClose) {
    struct Case {
        TCloseAction action;
        bool visible;
        bool freed;
    };
    // caNone keeps the form shown, caHide unmaps it, caFree frees it.
    const Case cases[] = {{caNone, true, false}, {caHide, false, false}, {caFree, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        recorder.Closes = 0;
        recorder.NextAction = c.action;
        Sample s = Build();
        s.Form->Show();
        const Window window = WindowOf(s.Form);
        // The close message is sent only to a viewable window, as a user could press it.
        ASSERT_TRUE(Pump([&] { return MapState(window) == IsViewable; }));
        bool freed = false;
        // Registered through FreeNotification, it sets the flag when the watched form is removed,
        // proving it was freed.
        struct Watch : TComponent {
            using TComponent::TComponent;
            TComponent* watched = nullptr;
            bool* flag = nullptr;
            void Notification(TComponent* component, TOperation operation) override {
                if (component == watched && operation == opRemove) *flag = true;
            }
        } watch(nullptr);
        watch.watched = s.Form;
        watch.flag = &freed;
        s.Form->FreeNotification(&watch);
        SendClose(window);
        EXPECT_TRUE(Pump([&] { return recorder.Closes == 1 && freed == c.freed; }));
        if (c.freed) {
            // The freed form was the last built, so it leaves Forms and TearDown does not delete
            // it again.
            Forms.pop_back();
            EXPECT_EQ(MapState(window), -1) << "the window goes with its form";
            continue;
        }
        // Unregistered before the watch leaves scope while the form lives on.
        s.Form->RemoveFreeNotification(&watch);
        EXPECT_EQ(s.Form->Visible(), c.visible);
        EXPECT_EQ(MapState(window), c.visible ? IsViewable : IsUnmapped);
    }
}

TEST_F(X11DisplayTest, MovesAndResizesGoBothWays) {
    Sample s = Build();
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    // Read before the resize; they turn the client size into outer bounds.
    const int border = s.Form->BorderWidth(), caption = s.Form->CaptionHeight();

    // Moved and resized from outside, as a user with a window manager would.
    SyncBackend();
    // The window is the client area, so its new size becomes the form's client size.
    XMoveResizeWindow(Observer, window, 200, 150, 260, 140);
    XFlush(Observer);
    EXPECT_TRUE(Pump([&] { return s.Form->Left() == 200 && s.Form->Top() == 150 &&
                                  s.Form->ClientWidth() == 260 &&
                                  s.Form->ClientHeight() == 140; }));
    // With border b, the outer width is 260 + 2b and the height adds the caption.
    EXPECT_EQ(s.Form->Width(), 260 + 2 * border);
    EXPECT_EQ(s.Form->Height(), 140 + 2 * border + caption);
    EXPECT_GE(recorder.Resizes, 1);
    // The picture follows the new size.
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, *s.Form->ClientImage()); }));

    // Moved and resized by the program.
    s.Form->SetBounds(60, 70, 400, 300);
    TX11Backend::Current()->Sync();
    Window child;
    int x = 0, y = 0;
    // With no window manager, the client window's root position equals the form's Left and Top.
    XTranslateCoordinates(Observer, window, Root, 0, 0, &x, &y, &child);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(Observer, window, &a));
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 70);
    EXPECT_EQ(a.width, s.Form->ClientWidth());
    EXPECT_EQ(a.height, s.Form->ClientHeight());
    // The server's answer to the program's own move changes nothing.
    Settle();
    EXPECT_EQ(s.Form->BoundsRect(), Bounds(60, 70, 400, 300));
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, *s.Form->ClientImage()); }));
}

TEST_F(X11DisplayTest, MinimisedOrMaximisedByTheWindowManagerReachesTheForm) {
    Sample s = Build();
    s.Form->Show();
    const Window window = WindowOf(s.Form);
    const Atom wmState = XInternAtom(Observer, "WM_STATE", False);
    const Atom netState = XInternAtom(Observer, "_NET_WM_STATE", False);
    const Atom maxVert = XInternAtom(Observer, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom maxHorz = XInternAtom(Observer, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    struct Case {
        const char* name;
        long wmState;
        std::vector<Atom> netStates;
        TWindowState expected;
    };
    // WM_STATE decides minimised; maximised needs both the vertical and horizontal net states.
    const Case cases[] = {
        {"iconified", IconicState, {}, wsMinimized},
        {"restored", NormalState, {}, wsNormal},
        {"maximised", NormalState, {maxVert, maxHorz}, wsMaximized},
        {"iconified while maximised", IconicState, {maxVert, maxHorz}, wsMinimized},
        {"only taller is not maximised", NormalState, {maxVert}, wsNormal},
    };
    SyncBackend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a window manager writes them: the net state first, WM_STATE last.
        XChangeProperty(Observer, window, netState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.netStates.data()),
                        int(c.netStates.size()));
        // WM_STATE holds the state and an icon window, here none.
        const long state[2] = {c.wmState, 0};
        // The property's type is the WM_STATE atom itself.
        XChangeProperty(Observer, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XSync(Observer, False);
        EXPECT_TRUE(Pump([&] { return s.Form->WindowState() == c.expected; }));
    }
}

TEST_F(X11DisplayTest, DesktopIsTheRootWindow) {
    // Screen here is the framework's object; the X macro of that name was undefined.
    EXPECT_EQ(Screen->DesktopRect(), Rect(0, 0, kScreenWidth, kScreenHeight));
    // The desktop's handle is the root window's ID.
    EXPECT_EQ(GetDesktopWindow(), HWND(Root));
    TRect r;
    EXPECT_TRUE(GetWindowRect(GetDesktopWindow(), &r));
    EXPECT_EQ(r, Rect(0, 0, kScreenWidth, kScreenHeight));

    // A window manager's work area when there is one, kept on the screen.
    const Atom workArea = XInternAtom(Observer, "_NET_WORKAREA", False);
    struct Case {
        const char* name;
        std::vector<long> property;
        TRect expected;
    };
    // The property is x, y, width, height; 0, 24, 1024, 744 gives a rect from 0, 24 to 1024, 768,
    // and 100, 0, 5000, 5000 is cut to the screen's right and bottom.
    const Case cases[] = {
        {"none", {}, Rect(0, 0, kScreenWidth, kScreenHeight)},
        {"below a top panel", {0, 24, kScreenWidth, kScreenHeight - 24}, Rect(0, 24, kScreenWidth, kScreenHeight)},
        {"beyond the screen", {100, 0, 5000, 5000}, Rect(100, 0, kScreenWidth, kScreenHeight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.property.empty()) {
            // No property: the whole screen.
            XDeleteProperty(Observer, Root, workArea);
        } else {
            // Four CARDINALs, as format 32 takes them: longs on the client side.
            XChangeProperty(Observer, Root, workArea, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.property.data()), 4);
        }
        XSync(Observer, False);
        EXPECT_EQ(Screen->WorkAreaRect(), c.expected);
    }
    // The server lives across the suite, so the property is removed for the tests after.
    XDeleteProperty(Observer, Root, workArea);
    XSync(Observer, False);

    // Placement measures the real screen.
    Sample s = Build();
    s.Form->SetPosition(poScreenCenter);
    s.Form->Show();
    // For the sample's outer 330 by 190: (1024 - 330) / 2 = 347 and (768 - 190) / 2 = 289.
    EXPECT_EQ(s.Form->Left(), (kScreenWidth - s.Form->Width()) / 2);
    EXPECT_EQ(s.Form->Top(), (kScreenHeight - s.Form->Height()) / 2);
}

TEST_F(X11DisplayTest, ShowModalRunsANestedLoopThatOnlyTheModalFormAnswers) {
    Sample owner = Build();
    owner.Form->Show();
    struct Case {
        const char* name;
        std::function<void(X11DisplayTest*, const Sample&)> answer;
        TModalResult expected;
    };
    // The OK button's modal result gives mrOk; the close button and Escape end in mrCancel.
    const Case cases[] = {
        {"OK button", [](X11DisplayTest* t, const Sample& d) { t->ClickControl(d.Ok); }, mrOk},
        {"close button", [](X11DisplayTest* t, const Sample& d) { t->SendClose(WindowOf(d.Form)); },
         mrCancel},
        {"Escape key", [](X11DisplayTest* t, const Sample& d) { t->SendKey(WindowOf(d.Form), XK_Escape); },
         mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample dialog = Build();
        dialog.Ok->SetModalResult(mrOk);
        // Button becomes the Cancel button, so Escape presses it; without its OnClick, the
        // dialog's presses do not touch Clicks.
        dialog.Button->SetCancel(true);
        dialog.Button->SetModalResult(mrCancel);
        dialog.Button->OnClick = nullptr;
        const int ownerClicks = recorder.Clicks;
        // Once the loop runs: a click on the owner, which must be ignored, then the answer.
        MainLoop().Queue([&] {
            // Queued, this runs only once ShowModal's loop is going: first a click on the owner,
            // then the answer.
            ClickControl(owner.Button);
            c.answer(this, dialog);
        });
        // Ends the loop should the answer never arrive, so that a fault fails, not hangs.
        const int guard = MainLoop().AddTimer(20000, [&] { dialog.Form->SetModalResult(mrAbort); });
        const TModalResult result = dialog.Form->ShowModal();
        // Removed so it cannot fire later on a finished dialog.
        MainLoop().RemoveTimer(guard);
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(dialog.Form->Visible());
        EXPECT_EQ(MapState(WindowOf(dialog.Form)), IsUnmapped);
        // The owner's click came before the answer and was ignored; it answers again now.
        EXPECT_EQ(recorder.Clicks, ownerClicks);
        ClickControl(owner.Button);
        EXPECT_TRUE(Pump([&] { return recorder.Clicks == ownerClicks + 1; }));
    }
}

// Without a window manager the top-level windows are the root's children, bottom to top.
TEST_F(X11DisplayTest, BringToFrontOrShowAgainPutsAFormAboveTheOthers) {
    Sample a = Build(), b = Build();
    a.Form->Show();
    b.Form->Show();
    const auto above = [&](const TForm* upper, const TForm* lower) {
        SyncBackend();
        XSync(Observer, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // XQueryTree lists the root's children from bottom to top.
        if (!XQueryTree(Observer, Root, &root, &parent, &children, &count)) return false;
        const std::vector<Window> order(children, children + count);
        XFree(children);
        const auto at = [&](const TForm* f) {
            return std::find(order.begin(), order.end(), WindowOf(f)) - order.begin();
        };
        // find yields the vector's size for a missing window, so a missing upper fails the last
        // test and a missing lower fails the first.
        return at(upper) > at(lower) && at(upper) < std::ptrdiff_t(order.size());
    };
    EXPECT_TRUE(above(b.Form, a.Form)) << "the form shown last is on top";
    a.Form->BringToFront();
    EXPECT_TRUE(above(a.Form, b.Form));
    // Show on a form already visible raises it again.
    b.Form->Show();
    EXPECT_TRUE(above(b.Form, a.Form)) << "a visible form shown again comes to the front";
}

// A dialog (bsDialog) shown without a modal loop still asks the window manager for a title
// bar and a dialog's window type, and is transient for the form that owns it, so that it is
// decorated and kept over that form; a plain form owned by another is not transient.
TEST_F(X11DisplayTest, ADialogIsTransientForItsOwnerAndTypedAsADialog) {
    Sample owner = Build();
    owner.Form->Show();
    // Both new forms are given the owner form as owner and are not listed in Forms.
    auto* dialog = new TForm(owner.Form, 0);
    dialog->SetCaption("Dialog");
    dialog->SetBorderStyle(bsDialog);
    auto* plain = new TForm(owner.Form, 0);
    plain->SetCaption("Plain");
    dialog->Show();
    plain->Show();
    SyncBackend();
    XSync(Observer, False);
    // Reads up to five longs of the named property of the given type, stores one element in value
    // and returns whether any data was found.
    const auto atom = [&](Window w, const char* name, Atom type, long& value) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(Observer, w, XInternAtom(Observer, name, False), 0,
                                              5, False, type, &actual, &format, &count, &after,
                                              &data) == Success && data && count > 0;
        // In _MOTIF_WM_HINTS the decorations are the third long, after the flags and functions;
        // other properties use the first.
        const long index = std::string(name) == "_MOTIF_WM_HINTS" ? 2 : 0; // its decorations
        // Format 32 data arrives as longs.
        value = found && count > std::size_t(index) ? reinterpret_cast<long*>(data)[index] : 0;
        if (data) XFree(data);
        return found;
    };
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(Observer, WindowOf(dialog), &transientFor));
    EXPECT_EQ(transientFor, WindowOf(owner.Form));
    long type = 0, decorations = 0;
    ASSERT_TRUE(atom(WindowOf(dialog), "_NET_WM_WINDOW_TYPE", XA_ATOM, type));
    EXPECT_EQ(Atom(type), XInternAtom(Observer, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    const Atom motif = XInternAtom(Observer, "_MOTIF_WM_HINTS", False);
    ASSERT_TRUE(atom(WindowOf(dialog), "_MOTIF_WM_HINTS", motif, decorations));
    EXPECT_NE(decorations, 0) << "a title bar and a border";
    // The plain form has no transient hint at all.
    EXPECT_FALSE(XGetTransientForHint(Observer, WindowOf(plain), &transientFor));
}

TEST_F(X11DisplayTest, ShownFormsMoveBetweenDisplays) {
    // Built and shown without X, so the form exists before the switch.
    Application->UseDisplay("headless");
    Sample s = Build();
    s.Form->Show();
    // Switching to X shows the forms already shown, each in a window.
    Application->UseDisplay("x11", Server->Name());
    const Window window = WindowOf(s.Form);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(Pump([&] { return ShowsPicture(window, *s.Form->ClientImage()); }));
    // Switching back closes the X display with its windows; the form stays shown headless.
    Application->UseDisplay("headless");
    ASSERT_NE(THeadlessBackend::Current(), nullptr);
    EXPECT_TRUE(THeadlessBackend::Current()->IsShown(s.Form));
    EXPECT_TRUE(Pump([&] { return MapState(window) == -1; }))
        << "the X display was closed with its windows";

    // Chosen from a handler that the X display is running: the form moves and input goes on.
    Application->UseDisplay("x11", Server->Name());
    // The click handler switches to headless while the X display is dispatching that very click.
    recorder.HeadlessOnClick = true;
    ClickControl(s.Button);
    EXPECT_TRUE(Pump([&] { return THeadlessBackend::Current() != nullptr; }));
    recorder.HeadlessOnClick = false;
    ASSERT_NE(THeadlessBackend::Current(), nullptr);
    EXPECT_TRUE(THeadlessBackend::Current()->IsShown(s.Form));
    // Clicks reaches 2: the X click that switched display, then this headless one.
    THeadlessBackend::Current()->Click(s.Form, s.Button->Left() + 5, s.Button->Top() + 5);
    EXPECT_EQ(recorder.Clicks, 2);
}

} // namespace

TEST(DisplayChoiceTest, AnUnusableChoiceRaisesAndKeepsTheDisplay) {
    // A display expected to be absent; the test skips when its local socket exists.
    const char* const missing = ":997";
    if (access("/tmp/.X11-unix/X997", F_OK) == 0) GTEST_SKIP() << "display :997 exists here";
    struct Case {
        const char* kind;
        const char* display;
    };
    // An absent X display, an unknown kind and an empty kind must each throw EDisplayError and
    // keep the display in use.
    for (const Case& c : {Case{"x11", missing}, Case{"wayland", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.kind);
        TDisplayBackend* before = DisplayBackend();
        EXPECT_THROW(Application->UseDisplay(c.kind, c.display), EDisplayError);
        EXPECT_EQ(DisplayBackend(), before);
    }
}

// The message names the display that was meant, says when none was, and that headless
// output would have needed none.
TEST(DisplayChoiceTest, ADisplayThatCannotBeOpenedIsNamedInTheMessage) {
    const char* const missing = ":997";
    if (access("/tmp/.X11-unix/X997", F_OK) == 0) GTEST_SKIP() << "display :997 exists here";
    // DISPLAY is changed for the whole process, so its value is kept and restored afterwards.
    const char* const inherited = std::getenv("DISPLAY");
    // Copied, since setenv may invalidate the pointer getenv returned.
    const std::string saved = inherited ? inherited : "";
    struct Case {
        const char* environment; // DISPLAY, or null for none
        const char* display;     // the name asked for
        const char* named;
    };
    // With no name, DISPLAY unset or empty says so and DISPLAY set to the absent display names it;
    // a name given is named whatever DISPLAY says.
    const Case cases[] = {
        {nullptr, "", "Cannot open display: DISPLAY is not set"},
        {"", "", "Cannot open display: DISPLAY is not set"},
        {missing, "", "Cannot open display \":997\""},
        {nullptr, missing, "Cannot open display \":997\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + " / " + c.display);
        c.environment ? setenv("DISPLAY", c.environment, 1) : unsetenv("DISPLAY");
        try {
            // Constructing the backend directly must throw; reaching the next line is a failure.
            TX11Backend backend(c.display);
            ADD_FAILURE() << "the display opened";
        } catch (const EDisplayError& e) {
            // Each message must name the display meant and say headless output needs none.
            EXPECT_NE(e.Message().find(c.named), AnsiString::npos) << e.Message();
            EXPECT_NE(e.Message().find("headless output needs no display"), AnsiString::npos)
                << e.Message();
        }
    }
    inherited ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
}
