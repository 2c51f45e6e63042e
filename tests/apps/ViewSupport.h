// What the previewer's tests share: the previewer run in a folder of the test's own, form
// files saved as editors save them, and a second X connection that waits for windows by name.
#pragma once

#include "tests/apps/MonitorProcess.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace viewtest {

using monitortest::TMonitorProcess;

inline const std::map<std::string, std::string> kHeadless{{"DISPLAY", ""}};

inline TMonitorProcess RunView(const std::vector<std::string>& args, const std::string& folder,
                               const std::map<std::string, std::string>& env = kHeadless) {
    return TMonitorProcess(VIEW_PROGRAM, args, folder, env);
}

// Saved the way editors save: a new file renamed over the old one.
inline void SaveForm(const std::string& file, const std::string& text) {
    const std::string next = file + ".new";
    std::ofstream(next) << text;
    ASSERT_EQ(std::rename(next.c_str(), file.c_str()), 0);
}

// A second connection to the X server, which sees the windows the programs show.
class TObserver {
public:
    explicit TObserver(const std::string& display)
        : FDisplay(XOpenDisplay(display.c_str()), XCloseDisplay) {
        // Programs replace their windows as files change: a window that goes away between
        // listing the tree and reading its name is an error Xlib would otherwise end on.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    bool Open() const { return bool(FDisplay); }

    // Waits, within the time, until a window whose name the predicate accepts is there (or,
    // with present false, until none is); windows come at the server's pace.
    bool Window(const std::function<bool(const std::string&)>& accept, bool present,
                int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const ::Window root = DefaultRootWindow(FDisplay.get());
            if (bool(testsupport::FindWindow(FDisplay.get(), root, accept)) == present)
                return true;
            if (Clock::now() >= deadline) return false;
            poll(nullptr, 0, 50);
        }
    }
    bool Named(const std::string& name, bool present, int timeoutMs) {
        return Window([&](const std::string& n) { return n == name; }, present, timeoutMs);
    }

private:
    std::unique_ptr<Display, int (*)(Display*)> FDisplay;
};

} // namespace viewtest
