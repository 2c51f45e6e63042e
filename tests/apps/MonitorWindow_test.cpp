// The monitor with --window on a private Xvfb server: its main form is a real window whose
// pixels are those of the picture it saves of itself headless; its About button opens the About
// box, and a stop signal still ends the program while the box is open. A second connection
// finds the windows by their captions, reads their pixels and clicks. Skipped where Xvfb is
// missing.
#include "platform/rtl/FormParser.h"
#include "tests/apps/MonitorProcess.h"
#include "tests/apps/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

extern char** environ;

using namespace monitortest;

namespace {

const int kStartMs = 20000;
const int kWindowMs = 20000;
const int kExitMs = 30000;

// Pixels as 0xRRGGBB, row by row.
struct TPixels {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Data;
    std::uint32_t At(int x, int y) const { return Data[std::size_t(y) * Width + x]; }
};

bool ReadPng(const std::string& file, TPixels& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    pixels.Width = int(image.width);
    pixels.Height = int(image.height);
    pixels.Data.resize(std::size_t(pixels.Width) * pixels.Height);
    for (std::size_t i = 0; i < pixels.Data.size(); ++i)
        pixels.Data[i] = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
    return true;
}

// The centre of a control of the main form, in the form's client coordinates, as its form
// file places it.
bool ControlCentre(const std::string& name, int& x, int& y) {
    const TFormObject form = ParseFormText(ReadFile(SourceFile("apps/monitor/Monitor.dfm")), name);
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

void Click(Display* display, Window window, int x, int y) {
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.window = window;
        ev.xbutton.root = DefaultRootWindow(display);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.button = Button1;
        ev.xbutton.same_screen = True;
        XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                   &ev);
    }
    XFlush(display);
}

bool Capture(Display* display, Window window, TPixels& pixels) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    pixels.Width = a.width;
    pixels.Height = a.height;
    pixels.Data.resize(std::size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            pixels.Data[std::size_t(y) * a.width + x] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

bool Uniform(const TPixels& p) {
    for (std::uint32_t v : p.Data)
        if (v != p.Data.front()) return false;
    return true;
}

} // namespace

TEST(MonitorWindow, MainFormShowsInARealWindowAsItsHeadlessPicture) {
    TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    const std::string port = std::to_string(FreePort());
    TMonitorProcess monitor({"--window", "--listen", "127.0.0.1:" + port, "--out", "out"},
                            dir.Path(), {{"DISPLAY", server.Name()}});
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();

    std::unique_ptr<Display, int (*)(Display*)> observer(XOpenDisplay(server.Name().c_str()),
                                                         XCloseDisplay);
    ASSERT_TRUE(observer);
    // Nothing changes once the monitor listens: wait for a painted window that stays the same.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowMs);
    TPixels shown, previous;
    int sameInARow = 0;
    while (sameInARow < 3 && Clock::now() < deadline) {
        poll(nullptr, 0, 100);
        const Window w = FindWindowNamed(observer.get(), "Norvanta Monitor");
        if (!w || !Capture(observer.get(), w, shown) || Uniform(shown)) continue;
        sameInARow = shown.Data == previous.Data ? sameInARow + 1 : 0;
        previous = shown;
    }
    ASSERT_EQ(sameInARow, 3) << "no steady window named Norvanta Monitor";

    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitExit(kExitMs));
    ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()) && WEXITSTATUS(monitor.WaitStatus()) == 0) << monitor.Err();

    TPixels saved;
    ASSERT_TRUE(ReadPng(dir.Path() + "/out/monitor.png", saved));
    // The saved picture is the client area in its frame: borders of one width around it and
    // the caption bar above it.
    const int border = (saved.Width - shown.Width) / 2;
    const int caption = saved.Height - shown.Height - 2 * border;
    ASSERT_GE(border, 0);
    ASSERT_EQ(saved.Width, shown.Width + 2 * border);
    ASSERT_GT(caption, 0);
    int differences = 0;
    for (int y = 0; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x)
            differences += shown.At(x, y) != saved.At(x + border, y + border + caption);
    EXPECT_EQ(differences, 0);
}

TEST(MonitorWindow, AboutButtonOpensTheBoxAndAStopStillEndsTheProgram) {
    TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    TMonitorProcess monitor({"--window", "--listen", "127.0.0.1:" + std::to_string(FreePort())},
                            dir.Path(), {{"DISPLAY", server.Name()}});
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
    std::unique_ptr<Display, int (*)(Display*)> observer(XOpenDisplay(server.Name().c_str()),
                                                         XCloseDisplay);
    ASSERT_TRUE(observer);
    int x = 0, y = 0;
    ASSERT_TRUE(ControlCentre("btAbout", x, y));

    // The box is titled with the program's product name and version.
    const auto isAbout = [](const std::string& title) {
        return title.rfind("Norvanta Monitor ", 0) == 0 && title.size() > 17;
    };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowMs);
    Window main = 0, about = 0;
    while (!main && Clock::now() < deadline) {
        poll(nullptr, 0, 50);
        main = FindWindowNamed(observer.get(), "Norvanta Monitor");
    }
    ASSERT_NE(main, 0u) << "no main window";
    Click(observer.get(), main, x, y);
    while (!about && Clock::now() < deadline) {
        poll(nullptr, 0, 50);
        about = FindWindow(observer.get(), DefaultRootWindow(observer.get()), isAbout);
    }
    ASSERT_NE(about, 0u) << "no About box";

    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitExit(kExitMs));
    ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()) && WEXITSTATUS(monitor.WaitStatus()) == 0)
        << monitor.Err();
    EXPECT_NE(monitor.Out().find("Monitor: 0 datagrams"), std::string::npos) << monitor.Out();
}
