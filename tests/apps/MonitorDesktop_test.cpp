// The monitor on a small screen (1024x768) under a real window manager (twm): its two windows lie
// side by side or one below the other, never one over the other; the About box gets a title bar
// with the product name and version, a dialog's window type and its owner; windows moved by the
// user come back where they were left at the next start. A second connection reads what the
// window manager made of the windows. Skipped where Xvfb or twm is missing.
#include "platform/rtl/FormParser.h"
#include "tests/apps/MonitorProcess.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

extern char** environ;

using namespace monitortest;
using namespace testsupport;

namespace {

const int kScreenWidth = 1024, kScreenHeight = 768;
const int kStartMs = 20000;
const int kWindowMs = 20000;
const int kExitMs = 30000;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        poll(nullptr, 0, 50);
    }
    return true;
}

// twm on the server, with a configuration that places windows where they ask to be and
// decorates dialogs as desktop window managers do. Stopped with the test.
class TWindowManager {
public:
    bool Start(const std::string& display, const std::string& folder, std::string& why) {
        const std::string rc = folder + "/twmrc";
        // The server's built-in font: no font package is needed.
        std::ofstream(rc) << "UsePPosition \"on\"\nDecorateTransients\nNoGrabServer\n"
                             "RandomPlacement\nTitleFont \"fixed\"\nMenuFont \"fixed\"\n"
                             "IconFont \"fixed\"\nResizeFont \"fixed\"\n"
                             "IconManagerFont \"fixed\"\n";
        const std::string program = "/usr/bin/twm";
        if (access(program.c_str(), X_OK) != 0) return why = "twm is not installed", false;
        std::vector<std::string> args{program, "-display", display, "-f", rc};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its complaints about fonts for other character sets are of no interest here.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawn(&FPid, program.c_str(), &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (failed != 0) return why = "twm does not start", false;
        return true;
    }
    ~TWindowManager() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }

private:
    pid_t FPid = 0;
};

// A window's box on the screen.
struct TBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool operator==(const TBox&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TBox& b) {
    return os << b.Width << "x" << b.Height << "+" << b.Left << "+" << b.Top;
}

bool Overlap(const TBox& a, const TBox& b) {
    return a.Left < b.Right() && b.Left < a.Right() && a.Top < b.Bottom() && b.Top < a.Bottom();
}

TBox BoxOf(Display* d, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    TBox box{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &box.Left, &box.Top, &child);
    return box;
}

// The window manager's frame around a client: its ancestor just below the root.
Window FrameOf(Display* d, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
}

bool Viewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

Atom AtomProperty(Display* d, Window w, const char* name, Atom type) {
    Atom actual = 0, value = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && count == 1)
        value = *reinterpret_cast<Atom*>(data);
    if (data) XFree(data);
    return value;
}

std::string NameOf(Display* d, Window w) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(d, w, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

// The centre of a control of the main form, in client coordinates, from the form file.
bool ControlCentre(const std::string& name, int& x, int& y) {
    const TFormObject form =
        ParseFormText(ReadFile(SourceFile("apps/monitor/Monitor.dfm")), "Monitor.dfm");
    for (const TFormObject& child : form.Children) {
        if (child.Name != name) continue;
        std::map<std::string, int> at;
        for (const TFormProp& p : child.Props) at[p.Name] = int(p.Value.Int);
        x = at["Left"] + at["Width"] / 2;
        y = at["Top"] + at["Height"] / 2;
        return true;
    }
    return false;
}

void Click(Display* d, Window w, int x, int y) {
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.window = w;
        ev.xbutton.root = DefaultRootWindow(d);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.button = Button1;
        ev.xbutton.same_screen = True;
        XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(d);
}

// One desktop: the server, its window manager, an observer's connection and a monitor folder
// that stays for every start of the monitor (its placements live there).
class MonitorDesktop : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!Server.Start(why) || !Manager.Start(Server.Name(), Folder.Path(), why))
            GTEST_SKIP() << why;
        Observer.reset(XOpenDisplay(Server.Name().c_str()));
        ASSERT_TRUE(Observer);
        Port = FreePort();
    }

    std::unique_ptr<TMonitorProcess> Start() {
        auto monitor = std::make_unique<TMonitorProcess>(
            std::vector<std::string>{"--window", "--listen", "127.0.0.1:" + std::to_string(Port)},
            Folder.Path(), std::map<std::string, std::string>{{"DISPLAY", Server.Name()}});
        EXPECT_TRUE(monitor->WaitForLine("Listening on", kStartMs)) << monitor->Err();
        return monitor;
    }

    static void Stop(TMonitorProcess& monitor) {
        monitor.Signal(SIGTERM);
        ASSERT_TRUE(monitor.WaitExit(kExitMs));
        EXPECT_TRUE(WIFEXITED(monitor.WaitStatus()) && WEXITSTATUS(monitor.WaitStatus()) == 0)
            << monitor.Err();
    }

    // The main window and the log window, once the window manager shows both.
    bool FindWindows(Window& main, Window& log) {
        Display* d = Observer.get();
        return WaitUntil(
            [&] {
                main = FindWindowNamed(d, "Norvanta Monitor");
                log = FindWindow(d, DefaultRootWindow(d), [](const std::string& title) {
                    return title.find(" Log - [ ") != std::string::npos;
                });
                return main && log && Viewable(d, main) && Viewable(d, log) &&
                       FrameOf(d, main) != main && FrameOf(d, log) != log;
            },
            kWindowMs);
    }

    // Waits until the window's frame stands still, and gives its box.
    TBox SettledFrame(Window w) {
        Display* d = Observer.get();
        TBox last{-1, -1, -1, -1};
        int still = 0;
        WaitUntil(
            [&] {
                const TBox now = BoxOf(d, FrameOf(d, w));
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 6;
            },
            kWindowMs);
        return last;
    }

    TXvfb Server{kScreenWidth, kScreenHeight};
    TTempFolder Folder;
    TWindowManager Manager;
    std::unique_ptr<Display, int (*)(Display*)> Observer{nullptr, XCloseDisplay};
    unsigned short Port = 0;
};

TEST_F(MonitorDesktop, TheTwoWindowsFitTheSmallScreenWithoutOverlapping) {
    auto monitor = Start();
    Window main = 0, log = 0;
    ASSERT_TRUE(FindWindows(main, log)) << "no main window and log window";
    const TBox mainFrame = SettledFrame(main), logFrame = SettledFrame(log);
    SCOPED_TRACE(::testing::Message() << "main " << mainFrame << ", log " << logFrame);
    EXPECT_FALSE(Overlap(mainFrame, logFrame));
    for (const TBox& b : {mainFrame, logFrame}) {
        EXPECT_GE(b.Left, 0);
        EXPECT_GE(b.Top, 0);
        EXPECT_LE(b.Right(), kScreenWidth);
        EXPECT_LE(b.Bottom(), kScreenHeight);
    }
    // The log is still of use: a fair share of the room the form leaves.
    EXPECT_GE(BoxOf(Observer.get(), log).Width, 240);
    EXPECT_GE(BoxOf(Observer.get(), log).Height, 160);
    Stop(*monitor);
}

TEST_F(MonitorDesktop, TheAboutBoxIsADecoratedDialogOverTheMainWindow) {
    auto monitor = Start();
    Display* d = Observer.get();
    Window main = 0, log = 0, about = 0;
    ASSERT_TRUE(FindWindows(main, log));
    int x = 0, y = 0;
    ASSERT_TRUE(ControlCentre("btAbout", x, y));
    Click(d, main, x, y);
    ASSERT_TRUE(WaitUntil(
        [&] {
            about = FindWindow(d, DefaultRootWindow(d), [](const std::string& title) {
                return title.rfind("Norvanta Monitor ", 0) == 0;
            });
            return about && Viewable(d, about) && FrameOf(d, about) != about;
        },
        kWindowMs))
        << "no About box in a frame of the window manager";
    const TBox frame = SettledFrame(about), client = BoxOf(d, about);
    SCOPED_TRACE(::testing::Message() << "frame " << frame << ", client " << client);
    // The title: the product name and version, on a title bar above the client.
    EXPECT_EQ(NameOf(d, about), "Norvanta Monitor 1.0.0");
    EXPECT_GE(client.Top - frame.Top, 10) << "no title bar";
    EXPECT_EQ(AtomProperty(d, about, "_NET_WM_WINDOW_TYPE", XA_ATOM),
              XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(d, about, &owner));
    EXPECT_EQ(owner, main);
    EXPECT_GE(frame.Left, 0);
    EXPECT_GE(frame.Top, 0);
    EXPECT_LE(frame.Right(), kScreenWidth);
    EXPECT_LE(frame.Bottom(), kScreenHeight);
    Stop(*monitor);
}

TEST_F(MonitorDesktop, WindowsMovedByTheUserComeBackWhereTheyWereLeft) {
    Window main = 0, log = 0;
    TBox mainWas, logWas;
    {
        auto monitor = Start();
        ASSERT_TRUE(FindWindows(main, log));
        Display* d = Observer.get();
        SettledFrame(main);
        SettledFrame(log);
        // As a user drags them, towards opposite corners: the window manager moves each frame
        // to the place the client asks for.
        const int margin = 24;
        const TBox mainFrame = BoxOf(d, FrameOf(d, main)), logFrame = BoxOf(d, FrameOf(d, log));
        XMoveWindow(d, main, margin, kScreenHeight - mainFrame.Height - margin);
        XMoveWindow(d, log, kScreenWidth - logFrame.Width - margin, margin);
        XSync(d, False);
        EXPECT_EQ(SettledFrame(main).Top, kScreenHeight - mainFrame.Height - margin);
        EXPECT_EQ(SettledFrame(log).Left, kScreenWidth - logFrame.Width - margin);
        mainWas = BoxOf(d, main);
        logWas = BoxOf(d, log);
        Stop(*monitor);
    }
    auto monitor = Start();
    ASSERT_TRUE(FindWindows(main, log));
    SettledFrame(main);
    SettledFrame(log);
    EXPECT_EQ(BoxOf(Observer.get(), main), mainWas);
    EXPECT_EQ(BoxOf(Observer.get(), log), logWas);
    Stop(*monitor);
}

} // namespace
