// Every program of the project behaves as a command-line tool: --help prints the usage on
// standard output and exits 0, --version prints the product name and the project's version
// and exits 0, a mistyped option is named on standard error with exit 2, and with no argument
// each does what its usage says (the previewer asks for a form file; the palette lists the
// default packages; the monitor and the station run until they are stopped).
#include "tests/apps/MonitorProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>

using namespace monitortest;

namespace {

const int kExitMs = 30000;
const int kStartMs = 15000;

struct TProgram {
    std::string Name;
    std::string Path;
};

const std::vector<TProgram>& Programs() {
    static const std::vector<TProgram> programs{
        {"monitor", MONITOR_PROGRAM},
        {"station", STATION_PROGRAM},
        {"norvanta_view", VIEW_PROGRAM},
        {"norvanta_palette", PALETTE_PROGRAM},
    };
    return programs;
}

struct TOutcome {
    int Status;
    std::string Out, Err;
};

// Runs the program in a fresh folder, headless; drive, when given, stops a program that runs
// until it is stopped.
TOutcome RunProgram(const TProgram& p, const std::vector<std::string>& args,
             const std::function<void(TMonitorProcess&)>& drive = nullptr) {
    TTempFolder dir;
    TMonitorProcess process(p.Path, args, dir.Path(), {{"DISPLAY", ""}});
    if (drive) drive(process);
    if (!process.WaitExit(kExitMs)) return {-1, process.Out(), process.Err()};
    const int status = process.WaitStatus();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), process.Out(),
            process.Err()};
}

} // namespace

TEST(Programs, HelpVersionAndAMistypedOptionAsACommandLineToolAnswersThem) {
    for (const TProgram& p : Programs()) {
        SCOPED_TRACE(p.Name);
        const TOutcome help = RunProgram(p, {"--help"});
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Out.rfind("usage: " + p.Name, 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find("--version"), std::string::npos) << help.Out;
        EXPECT_EQ(help.Err, "");

        const TOutcome version = RunProgram(p, {"--version"});
        EXPECT_EQ(version.Status, 0);
        const std::vector<std::string> lines = Lines(version.Out);
        ASSERT_EQ(lines.size(), 1u) << version.Out;
        EXPECT_EQ(lines[0].rfind("Norvanta ", 0), 0u) << lines[0];
        const std::string suffix = std::string(" ") + NORVANTA_VERSION;
        EXPECT_TRUE(lines[0].size() > suffix.size() &&
                    lines[0].compare(lines[0].size() - suffix.size(), suffix.size(), suffix) == 0)
            << lines[0] << " does not end in the project's version " << NORVANTA_VERSION;
        EXPECT_EQ(version.Err, "");

        const TOutcome mistyped = RunProgram(p, {"--windwo"});
        EXPECT_EQ(mistyped.Status, 2);
        EXPECT_EQ(mistyped.Out, "");
        EXPECT_EQ(mistyped.Err,
                  p.Name + ": unknown option \"--windwo\" (see " + p.Name + " --help)\n");
    }
}

TEST(Programs, WithNoArgumentEachDoesWhatItsUsageSays) {
    const TOutcome view = RunProgram(Programs()[2], {});
    EXPECT_EQ(view.Status, 2);
    EXPECT_EQ(view.Out, "");
    EXPECT_EQ(view.Err, "norvanta_view: no form file given (see norvanta_view --help)\n");

    const TOutcome palette = RunProgram(Programs()[3], {});
    EXPECT_EQ(palette.Status, 0) << palette.Err;
    EXPECT_NE(palette.Out.find("Installed norvanta"), std::string::npos) << palette.Out;
    EXPECT_NE(palette.Out.find("Palette page \"Norvanta\"\n"), std::string::npos) << palette.Out;
    EXPECT_NE(palette.Out.find("  TLed "), std::string::npos) << palette.Out;

    // The monitor and the station listen on fixed ports: in a network of the test's own.
    TPrivateNetwork network;
    if (!network.Why().empty()) GTEST_SKIP() << network.Why();
    const TOutcome monitor = RunProgram(Programs()[0], {}, [](TMonitorProcess& m) {
        ASSERT_TRUE(m.WaitForLine("Listening on 127.0.0.1:47800", kStartMs)) << m.Err();
        m.Signal(SIGTERM);
    });
    EXPECT_EQ(monitor.Status, 0) << monitor.Err;
    EXPECT_NE(monitor.Out.find("Monitor: 0 datagrams received"), std::string::npos)
        << monitor.Out;

    const TOutcome station = RunProgram(Programs()[1], {}, [](TMonitorProcess& s) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        while (!UdpPortBound(7000) && std::chrono::steady_clock::now() < deadline)
            if (s.WaitExit(10)) return;
        TUdpSocket sender;
        sender.SendTo(7000, "quit");
    });
    EXPECT_EQ(station.Status, 0) << station.Err;
    // Headless, each line the log shows goes to standard output as the day file has it.
    const std::vector<std::string> lines = Lines(station.Out);
    ASSERT_EQ(lines.size(), 1u) << station.Out;
    EXPECT_EQ(lines[0].substr(8), " 127.0.0.1: quit") << lines[0];
}
