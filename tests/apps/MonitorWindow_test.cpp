// The monitor with --window on a private Xvfb server: its main form is a real window whose
// pixels are those of the picture it saves of itself headless; its About button opens the About
// box, and a stop signal still ends the program while the box is open; on a small screen both
// of its windows lie inside it, and a real wheel turned over the log's lines scrolls them. A
// second connection finds the windows by their captions, reads their pixels, clicks and turns
// the wheel. Skipped where Xvfb is missing.
#include "logging/Drallog.h"
#include "platform/rtl/FormParser.h"
#include "platform/vcl/ScrollBar.h"
#include "tests/apps/MonitorProcess.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

extern char** environ;

using namespace monitortest;
using namespace testsupport;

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

namespace {

// A window's place on the screen and its size.
struct TScreenBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TScreenBox&) const = default;
};

TScreenBox ScreenBox(Display* display, Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    TScreenBox box{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &box.Left, &box.Top,
                          &child);
    return box;
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
}

// Waits, at most timeoutMs, until done() holds; whether it did.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        poll(nullptr, 0, 50);
    }
    return true;
}

// The log window is its list box alone: a two-pixel frame, rows of the form file's item
// height from the top, the vertical bar on the right.
struct TLogRows {
    int Left = 2, Top = 2, Right = 0, RowHeight = 0, Rows = 0;

    TLogRows(const TPixels& shot, int rowHeight)
        : Right(shot.Width - 2 - ScrollBar::Thickness), RowHeight(rowHeight), Rows((shot.Height - 4) / rowHeight) {}
    // The rightmost pixel of a row unlike the list's background, or -1 for an empty row.
    int InkRight(const TPixels& shot, int row) const {
        const std::uint32_t paper = shot.At(Right - 1, Top + row * RowHeight);
        for (int x = Right - 1; x >= Left; --x)
            for (int y = Top + row * RowHeight; y < Top + (row + 1) * RowHeight; ++y)
                if (shot.At(x, y) != paper) return x;
        return -1;
    }
    // The top row is longer than all the others, which are alike: no other window's pixels
    // and no line still to come.
    bool LongestOnTop(const TPixels& shot) const {
        const int line = InkRight(shot, 1);
        if (line < 0 || InkRight(shot, 0) < line + 40) return false;
        for (int row = 2; row < Rows; ++row)
            if (std::abs(InkRight(shot, row) - line) > 8) return false;
        return true;
    }
    // Pixels of the rows that differ from those `rows` rows further down in `before`.
    int ShiftDifferences(const TPixels& before, const TPixels& after, int rows) const {
        int differences = 0;
        for (int y = Top; y < Top + (Rows - rows) * RowHeight; ++y)
            for (int x = Left; x < Right; ++x)
                differences += after.At(x, y) != before.At(x, y + rows * RowHeight);
        return differences;
    }
};

// A whole-number property of a component of a form file, or fallback where the file leaves it
// at its default.
int FormValue(const std::string& file, const std::string& component, const std::string& property,
              int fallback) {
    const TFormObject parsed = ParseFormText(ReadFile(SourceFile(file)), file);
    for (const TFormObject& child : parsed.Children)
        for (const TFormProp& p : child.Props)
            if (child.Name == component && p.Name == property) return int(p.Value.Int);
    return fallback;
}

} // namespace

// The log window's own width in the monitor (TMonitor::LogWindowWidth).
const int TMonitorLogWidth = 520;

TEST(MonitorWindow, OnASmallScreenBothWindowsFitAndTheWheelScrollsTheLog) {
    const int screenWidth = 1024, screenHeight = 768;
    TXvfb server(screenWidth, screenHeight);
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    const unsigned short port = FreePort();
    TMonitorProcess monitor({"--window", "--listen", "127.0.0.1:" + std::to_string(port)},
                            dir.Path(), {{"DISPLAY", server.Name()}});
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
    std::unique_ptr<Display, int (*)(Display*)> observer(XOpenDisplay(server.Name().c_str()),
                                                         XCloseDisplay);
    ASSERT_TRUE(observer);
    Display* d = observer.get();
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(d, &event, &error, &major, &minor));

    Window main = 0, log = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            main = FindWindowNamed(d, "Norvanta Monitor");
            log = FindWindow(d, DefaultRootWindow(d), [](const std::string& title) {
                return title.find(" Log - [ ") != std::string::npos;
            });
            return main && log && Viewable(d, main) && Viewable(d, log);
        },
        kWindowMs))
        << "no main window and log window";
    for (const Window w : {main, log}) {
        SCOPED_TRACE(w == main ? "main window" : "log window");
        const TScreenBox box = ScreenBox(d, w);
        EXPECT_GE(box.Left, 0);
        EXPECT_GE(box.Top, 0);
        EXPECT_LE(box.Left + box.Width, screenWidth);
        EXPECT_LE(box.Top + box.Height, screenHeight);
    }
    // Too narrow for the two side by side at the log's own width: the log is sized to the room
    // beside the main window, not laid over it.
    const TScreenBox mainBox = ScreenBox(d, main), logBox = ScreenBox(d, log);
    EXPECT_GT(mainBox.Width + TMonitorLogWidth, screenWidth);
    EXPECT_TRUE(logBox.Left >= mainBox.Left + mainBox.Width ||
                logBox.Top >= mainBox.Top + mainBox.Height)
        << "the log lies beside or below the main window";
    // The picture below tells the longest line only where no line is cut: the log is widened
    // again, as a user would drag it, over the main window.
    XMoveResizeWindow(d, log, screenWidth - TMonitorLogWidth, logBox.Top,
                      unsigned(TMonitorLogWidth), unsigned(logBox.Height));
    XSync(d, False);
    ASSERT_TRUE(WaitUntil([&] { return ScreenBox(d, log).Width == TMonitorLogWidth; }, kWindowMs));

    // More lines than the log shows or holds, the last one longer than the others, so that the
    // picture tells when every line is in: it is then the top row, above lines all alike.
    TUdpSocket sender;
    for (int i = 10; i < 70; ++i) ASSERT_TRUE(sender.SendTo(port, "datagram " + std::to_string(i)));
    ASSERT_TRUE(sender.SendTo(port, "datagram 70 is last"));
    // Nothing raises a window that is pointed at without a window manager; the log may lie
    // under the main window, and its hidden pixels would be the main window's.
    XRaiseWindow(d, log);
    XSync(d, False);
    const int itemHeight = FormValue("logging/Log.dfm", "lbEventList", "ItemHeight", 0);
    ASSERT_GT(itemHeight, 0);
    // The log keeps its CacheLines newest lines.
    const int held = FormValue("apps/monitor/Monitor.dfm", "DralLog1", "CacheLines",
                               TDralLog::DefaultCacheLines);
    TPixels before, previous;
    const bool allIn = WaitUntil(
        [&] {
            if (!Capture(d, log, before)) return false;
            const bool steady = before.Data == previous.Data;
            previous = before;
            return steady && TLogRows(before, itemHeight).LongestOnTop(before);
        },
        kWindowMs);
    ASSERT_TRUE(allIn) << "the last line never showed on top of the log";
    const TLogRows rows(before, itemHeight);
    // A notch is three lines, as far as the oldest line goes.
    const int shift = std::min(3, held - rows.Rows);
    ASSERT_GT(shift, 0) << "the log shows every line it holds";
    const TScreenBox place = ScreenBox(d, log);

    // A notch down over the middle of the lines: the view moves towards the older lines.
    XTestFakeMotionEvent(d, -1, place.Left + place.Width / 2, place.Top + place.Height / 2,
                         CurrentTime);
    XTestFakeButtonEvent(d, 5, True, CurrentTime);
    XTestFakeButtonEvent(d, 5, False, CurrentTime);
    XSync(d, False);
    TPixels after;
    const bool scrolled = WaitUntil(
        [&] {
            return Capture(d, log, after) && after.Width == before.Width &&
                   after.Height == before.Height && after.Data != before.Data &&
                   rows.ShiftDifferences(before, after, shift) == 0;
        },
        kWindowMs);
    EXPECT_EQ(ScreenBox(d, log), place);
    ASSERT_EQ(after.Data.size(), before.Data.size());
    EXPECT_TRUE(scrolled) << rows.ShiftDifferences(before, after, shift)
                          << " pixels of the rows are not those " << shift
                          << " rows further down before";
    // The thumb left the top of the bar.
    int barDifferences = 0;
    for (int y = 0; y < before.Height; ++y)
        for (int x = rows.Right; x < before.Width; ++x)
            barDifferences += before.At(x, y) != after.At(x, y);
    EXPECT_GT(barDifferences, 0);

    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitExit(kExitMs));
    EXPECT_TRUE(WIFEXITED(monitor.WaitStatus()) && WEXITSTATUS(monitor.WaitStatus()) == 0)
        << monitor.Err();
    EXPECT_NE(monitor.Out().find("Monitor: 61 datagrams"), std::string::npos) << monitor.Out();
}
