// The monitor with --window on a private Xvfb server: its main form is a real window whose
// pixels are those of the picture it saves of itself headless; its About button opens the About
// box, and a stop signal still ends the program while the box is open. A second connection
// finds the windows by their captions, reads their pixels and clicks. Skipped where Xvfb is
// missing.
#include "platform/rtl/FormParser.h"
#include "tests/apps/MonitorProcess.h"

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

// A private X server on the first free display from :160, which reports its number on the
// -displayfd pipe once it accepts connections.
class TXvfb {
public:
    ~TXvfb() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }

    bool Start(std::string& why) {
        const std::string program = "/usr/bin/Xvfb";
        if (access(program.c_str(), X_OK) != 0) {
            why = "Xvfb is not installed";
            return false;
        }
        for (int display = 160; display < 192; ++display) {
            if (access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
                continue;
            if (TryDisplay(program, display)) return true;
        }
        why = "no free display for Xvfb";
        return false;
    }

    const std::string& Name() const { return FName; }

private:
    bool TryDisplay(const std::string& program, int display) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string name = ":" + std::to_string(display);
        std::vector<std::string> args{program, name, "-displayfd", "3", "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string reported;
        pollfd p{fds[0], POLLIN, 0};
        while (rc == 0 && reported.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            reported.append(buffer, std::size_t(n));
        }
        close(fds[0]);
        if (rc != 0) return false;
        if (reported.find('\n') == std::string::npos) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return false;
        }
        FPid = pid;
        FName = name;
        return true;
    }

    pid_t FPid = 0;
    std::string FName;
};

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

// The first window below parent whose name the predicate accepts, or 0.
template <typename P> Window FindWindow(Display* display, Window parent, const P& accept) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (accept(std::string(title))) found = children[i];
            XFree(title);
        }
        if (!found) found = FindWindow(display, children[i], accept);
    }
    if (children) XFree(children);
    return found;
}

Window FindWindowNamed(Display* display, const std::string& name) {
    return FindWindow(display, DefaultRootWindow(display),
                      [&](const std::string& title) { return title == name; });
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
    TTempDir dir;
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
    TTempDir dir;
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
