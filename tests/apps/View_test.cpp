// norvanta_view, the form previewer, run as a user runs it: every form file of the project
// rendered headless to PNG; broken files reported with the reader's line-numbered message and
// no picture; and with --window a real window on a private Xvfb server that follows the file
// as it is saved, showing a read error in place of the form until the file is fixed.
#include "tests/apps/ViewSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

using namespace monitortest;
using namespace testsupport;
using namespace viewtest;

namespace {

const int kExitMs = 30000;
const int kWindowMs = 20000;

// Each handler the preview reports, with how often it was reported.
std::map<std::string, int> ReportedHandlers(const std::string& err) {
    std::map<std::string, int> count;
    for (const std::string& line : Lines(err)) {
        const std::size_t at = line.find(": handler ");
        if (at == std::string::npos) continue;
        const std::size_t name = at + 10;
        ++count[line.substr(name, line.find(' ', name) - name)];
    }
    return count;
}

} // namespace

TEST(ViewPng, EveryFormOfTheProjectRendersHeadless) {
    const struct {
        const char* form;
        const char* handler; // one the file names, reported since the preview has none
    } cases[] = {
        {"apps/monitor/Monitor.dfm", "UdpRead"},
        {"logging/Log.dfm", "SaveLogsToFile"},
        {"about/About.dfm", "cbCloseClick"},
        {"examples/firstform/Station.dfm", "UdpEvent"},
    };
    TTempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string png = dir.Path() + "/form.png";
        std::remove(png.c_str());
        TMonitorProcess view = RunView({SourceFile(c.form), "--png", png, "--verbose"}, dir.Path());
        ASSERT_TRUE(view.WaitExit(kExitMs));
        ASSERT_TRUE(WIFEXITED(view.WaitStatus()));
        EXPECT_EQ(WEXITSTATUS(view.WaitStatus()), 0) << view.Err();
        int width = 0, height = 0;
        ASSERT_TRUE(PngSize(png, width, height));
        EXPECT_NE(view.Out().find("Saved " + png + " (" + std::to_string(width) + " x " +
                                  std::to_string(height) + ")"),
                  std::string::npos)
            << view.Out();
        const std::map<std::string, int> reported = ReportedHandlers(view.Err());
        EXPECT_EQ(reported.count(c.handler), 1u) << view.Err();
        for (const auto& [name, times] : reported) EXPECT_EQ(times, 1) << name;
    }
}

TEST(ViewPng, BrokenFilesGiveTheReadersLineAndNoPicture) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"object F: TForm\n  object X: TNoSuchThing\n  end\nend\n",
         "Error reading bad.dfm, line 2: Class TNoSuchThing not found"},
        {"object F: TForm\n  Caption = 'x'\n  Width = 2x0\n  Height = 100\nend\n",
         "Error reading bad.dfm, line 3: Invalid number '2x0'"},
        {"object F: TForm\n  object Led1: TLed\n    Colour = Purple\n  end\nend\n",
         "Error reading bad.dfm, line 3: Invalid property value for Led1.Colour: Purple is not "
         "one of Red, Yellow, Blue, Green, Orange, White, Off"},
        {"object F: TForm\n  Caption = 'open\nend\n",
         "Error reading bad.dfm, line 2: Unterminated string"},
    };
    TTempFolder dir;
    const std::string form = dir.Path() + "/bad.dfm", png = dir.Path() + "/bad.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SaveForm(form, c.text);
        TMonitorProcess view = RunView({form, "--png", png}, dir.Path());
        ASSERT_TRUE(view.WaitExit(kExitMs));
        ASSERT_TRUE(WIFEXITED(view.WaitStatus()));
        EXPECT_EQ(WEXITSTATUS(view.WaitStatus()), 1);
        const std::vector<std::string> err = Lines(view.Err());
        ASSERT_EQ(err.size(), 1u) << view.Err();
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
        EXPECT_FALSE(std::ifstream(png).good()) << "no picture of a form that was not read";
    }
}

TEST(ViewPng, HandlersAreReportedOnceAndTheRootClassNeedNotExist) {
    TTempFolder dir;
    const std::string form = dir.Path() + "/Mine.dfm", png = dir.Path() + "/mine.png";
    SaveForm(form, "object Mine: TMyOwnForm\n  Caption = 'Mine'\n  OnShow = FormShow\n"
                   "  object B1: TButton\n    OnClick = Pressed\n  end\n"
                   "  object B2: TButton\n    Top = 40\n    OnClick = Pressed\n  end\nend\n");
    TMonitorProcess view = RunView({form, "--png", png, "--verbose"}, dir.Path());
    ASSERT_TRUE(view.WaitExit(kExitMs));
    ASSERT_TRUE(WIFEXITED(view.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(view.WaitStatus()), 0) << view.Err();
    EXPECT_EQ(ReportedHandlers(view.Err()),
              (std::map<std::string, int>{{"FormShow", 1}, {"Pressed", 1}}))
        << view.Err();
    EXPECT_NE(view.Err().find("Mine.dfm, line 5: handler Pressed (B1.OnClick)"), std::string::npos)
        << view.Err();

    TMonitorProcess quiet = RunView({form, "--png", png}, dir.Path());
    ASSERT_TRUE(quiet.WaitExit(kExitMs));
    EXPECT_EQ(quiet.WaitStatus(), 0) << quiet.Err();
    EXPECT_EQ(quiet.Err(), "") << "handlers are told of only with --verbose";
}

// A class the preview does not know, held by a package of the install that it does not load
// unless asked: the error names the option that loads it, and with it the form is read.
TEST(ViewPng, AClassOfAPackageNotLoadedNamesThePackageOption) {
    TTempFolder dir;
    const std::string form = dir.Path() + "/Forward.dfm", png = dir.Path() + "/forward.png";
    SaveForm(form, "object F: TForm\n  Caption = 'Forward'\n  object Syslog1: TDralSyslog\n"
                   "    Host = '127.0.0.1'\n  end\nend\n");
    TMonitorProcess view = RunView({form, "--png", png}, dir.Path());
    ASSERT_TRUE(view.WaitExit(kExitMs));
    EXPECT_EQ(view.WaitStatus(), 1 << 8);
    EXPECT_EQ(view.Err(), "norvanta_view: Error reading Forward.dfm, line 3: Class TDralSyslog not "
                          "found; it is in the package DralSyslog, which the preview has not "
                          "loaded: add --package DralSyslog\n");
    TMonitorProcess loaded = RunView({form, "--png", png, "--package", "DralSyslog"}, dir.Path());
    ASSERT_TRUE(loaded.WaitExit(kExitMs));
    EXPECT_EQ(loaded.WaitStatus(), 0) << loaded.Err();
}

TEST(ViewWindow, FollowsTheFileAndShowsAReadErrorUntilTheFileIsFixed) {
    TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    const std::string form = dir.Path() + "/Probe.dfm";
    auto probe = [](const char* caption, const char* width) {
        return std::string("object Probe: TProbe\n  Caption = '") + caption +
               "'\n  ClientWidth = " + width + "\n  ClientHeight = 90\nend\n";
    };
    SaveForm(form, probe("Probe one", "200"));
    TMonitorProcess view = RunView({form, "--window"}, dir.Path(), {{"DISPLAY", server.Name()}});
    std::unique_ptr<Display, int (*)(Display*)> observer(XOpenDisplay(server.Name().c_str()),
                                                         XCloseDisplay);
    ASSERT_TRUE(observer);
    // The viewer replaces its window as the file changes: a window that goes away between
    // listing the tree and reading its name is an error Xlib would otherwise end the test on.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Windows come and go at the server's pace, which may trail the viewer's own lines.
    auto windowIs = [&](const std::string& name, bool present) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowMs);
        while (Clock::now() < deadline) {
            if (bool(FindWindowNamed(observer.get(), name)) == present) return true;
            poll(nullptr, 0, 50);
        }
        return false;
    };
    auto windowNamed = [&](const std::string& name) { return windowIs(name, true); };

    ASSERT_TRUE(view.WaitForLine("Showing Probe.dfm as 'Probe one'", kWindowMs)) << view.Err();
    EXPECT_TRUE(windowNamed("Probe one"));

    SaveForm(form, probe("Probe two", "2x0"));
    ASSERT_TRUE(view.WaitForLine("Showing the read error of Probe.dfm", kWindowMs)) << view.Err();
    EXPECT_TRUE(windowNamed("Probe.dfm: read error"));
    EXPECT_NE(view.Err().find("Error reading Probe.dfm, line 3: Invalid number '2x0'"),
              std::string::npos)
        << view.Err();

    SaveForm(form, probe("Probe two", "240"));
    ASSERT_TRUE(view.WaitForLine("Showing Probe.dfm as 'Probe two'", kWindowMs)) << view.Err();
    EXPECT_TRUE(windowNamed("Probe two"));
    EXPECT_TRUE(windowIs("Probe.dfm: read error", false)) << "the error's window stayed";

    view.Signal(SIGTERM);
    ASSERT_TRUE(view.WaitExit(kExitMs));
}
