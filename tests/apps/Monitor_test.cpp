// The monitor program end to end, headless: it listens on a free loopback port, logs what
// plain sockets send it, relays every line, stops cleanly on SIGTERM or SIGINT with every line
// saved, prints its summary and leaves pictures of its windows; its demo runs on its own; bad
// command-line input gives one line and a non-zero exit.
#include "apps/monitor/Monitor.h"
#include "apps/monitor/Options.h"
#include "platform/rtl/FormParser.h"
#include "platform/rtl/VersionInfo.h"
#include "tests/apps/MonitorProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/wait.h>

using namespace monitortest;

namespace {

const int kStartMs = 15000;
const int kLineMs = 5000;
const int kExitMs = 30000;
const int kDemoMs = 120000;
const std::map<std::string, std::string> kHeadless{{"DISPLAY", ""}};

// The size a form file gives its form: its own size and frame properties applied, in file
// order, to a plain form of the same kind.
void FormFileSize(const std::string& dfm, int& width, int& height) {
    const TFormObject root = ParseFormText(ReadFile(SourceFile(dfm)), dfm);
    TForm form(nullptr, 0);
    for (const TFormProp& p : root.Props) {
        const TPropInfo* info = TForm::StaticClass()->FindProperty(p.Name);
        if (!info || (p.Name.find("Width") == std::string::npos &&
                      p.Name.find("Height") == std::string::npos && p.Name != "BorderStyle"))
            continue;
        if (info->Kind == TPropKind::Integer) info->SetOrd(&form, p.Value.Int);
        if (info->Kind == TPropKind::Enum)
            for (std::size_t i = 0; i < info->ValueNames.size(); ++i)
                if (info->ValueNames[i] == p.Value.Str) info->SetOrd(&form, std::int64_t(i));
    }
    width = form.Width();
    height = form.Height();
}

struct TSummary {
    bool Parsed = false;
    int Datagrams = 0, Peers = 0, Lines = 0, Errors = 0;
    std::string LogFile;
    int Saved = -1, NotSaved = -1;
    std::vector<std::string> Shown; // the log file's last lines as printed
    std::vector<std::string> Pictures;
};

TSummary ParseSummary(const std::string& out) {
    static const std::regex head(
        R"(^(Demo|Monitor): (\d+) datagrams? received from (\d+) peers?, (\d+) lines? logged, (\d+) error events?$)");
    static const std::regex file(R"(^Log file: (.*) \((\d+) lines? saved, (\d+) not saved\)$)");
    TSummary s;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            s.Parsed = true;
            s.Datagrams = std::stoi(m[2]);
            s.Peers = std::stoi(m[3]);
            s.Lines = std::stoi(m[4]);
            s.Errors = std::stoi(m[5]);
        } else if (std::regex_match(line, m, file)) {
            s.LogFile = m[1];
            s.Saved = std::stoi(m[2]);
            s.NotSaved = std::stoi(m[3]);
        } else if (line.rfind("  ", 0) == 0) {
            s.Shown.push_back(line.substr(2));
        } else if (line.rfind("Picture: ", 0) == 0) {
            s.Pictures.push_back(line.substr(9));
        }
    }
    return s;
}

std::vector<std::string> NonEmpty(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& l : lines)
        if (!l.empty()) kept.push_back(l);
    return kept;
}

// Both windows' pictures exist with the sizes of the windows, and so does their overview.
void ExpectPictures(const std::string& folder) {
    struct Case {
        const char* file;
        int width, height;
    } cases[2] = {{"monitor.png", 0, 0}, {"log.png", TMonitor::LogWindowWidth, 0}};
    FormFileSize("apps/monitor/Monitor.dfm", cases[0].width, cases[0].height);
    int ignored = 0;
    FormFileSize("logging/Log.dfm", ignored, cases[1].height);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int w = 0, h = 0;
        ASSERT_TRUE(PngSize(folder + "/" + c.file, w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // The overview holds both windows side by side.
    int w = 0, h = 0;
    ASSERT_TRUE(PngSize(folder + "/overview.png", w, h));
    EXPECT_GE(w, cases[0].width + cases[1].width);
    EXPECT_GE(h, std::max(cases[0].height, cases[1].height));
}

// The summary's last lines are the log file's, and the file is where the summary says.
void ExpectSummaryMatchesFile(const TSummary& s, const std::string& folder) {
    ASSERT_TRUE(s.Parsed);
    EXPECT_EQ(s.Saved, s.Lines);
    EXPECT_EQ(s.NotSaved, 0);
    const std::string logFolder = std::filesystem::canonical(folder).string() + "/log/";
    EXPECT_EQ(s.LogFile.rfind(logFolder, 0), 0u) << s.LogFile;
    const std::vector<std::string> file = NonEmpty(Lines(ReadFile(s.LogFile)));
    ASSERT_GE(file.size(), s.Shown.size());
    ASSERT_FALSE(s.Shown.empty());
    EXPECT_EQ(s.Shown, std::vector<std::string>(file.end() - long(s.Shown.size()), file.end()));
}

class MonitorStop : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(MonitorStop, LogsRelaysAndSavesEveryDatagramThenStopsCleanly) {
    TTempFolder dir;
    TUdpSocket relay, compass, console;
    const std::string port = std::to_string(FreePort());
    TMonitorProcess monitor({"--listen", "127.0.0.1:" + port, "--relay",
                             "127.0.0.1:" + std::to_string(relay.Port()), "--out", "out"},
                            dir.Path(), kHeadless);
    ASSERT_TRUE(monitor.WaitForLine("Listening on 127.0.0.1:" + port, kStartMs)) << monitor.Err();

    // What each sender sends, and the text the log shows for it after the sender's address.
    struct Case {
        TUdpSocket* sender;
        std::string payload;
        std::string shown;
    } cases[] = {
        {&compass, "HDG 45 450", "HDG 45 450"},
        {&console, "pump 2 pressure low\n", "pump 2 pressure low"},
        {&console, "two\r\nlines\tand\x01 controls", "two..lines.and. controls"},
        {&compass, "HDG north 10", "HDG north 10"},
        {&compass, std::string(3000, 'y') + "\n\n\n", ""},
    };
    const std::regex stamp(R"(\d\d:\d\d:\d\d )");
    std::vector<std::string> expectedLines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 40));
        ASSERT_TRUE(c.sender->SendTo(std::stoi(port), c.payload));
        const std::string from = "127.0.0.1:" + std::to_string(c.sender->Port()) + ": ";
        // Every line is relayed as the mark, title, stamp and text, each ended by CR LF: wait for
        // this one.
        std::string stream;
        bool seen = false;
        while (!seen && relay.Receive(stream, kLineMs)) {
            std::vector<std::string> parts = Lines(stream);
            ASSERT_EQ(parts.size(), 4u) << stream;
            EXPECT_EQ(parts[0], "RELAYED") << "marked as relayed";
            parts.erase(parts.begin());
            EXPECT_EQ(parts[0], "Monitor");
            EXPECT_TRUE(std::regex_match(parts[1], stamp)) << parts[1];
            seen = parts[2].rfind(from, 0) == 0;
            if (!seen) continue;
            if (!c.shown.empty()) {
                EXPECT_EQ(parts[2], from + c.shown);
            }
            expectedLines.push_back(parts[1] + parts[2]);
        }
        ASSERT_TRUE(seen) << "no relayed line for the datagram";
    }

    // A burst still on its way when the signal comes: whatever of it was received is shown,
    // counted and saved before the program ends.
    const int burst = 300;
    for (int i = 0; i < burst; ++i) ASSERT_TRUE(console.SendTo(std::stoi(port), "burst"));
    monitor.Signal(GetParam());
    ASSERT_TRUE(monitor.WaitExit(kExitMs));
    ASSERT_TRUE(WIFEXITED(monitor.WaitStatus())) << monitor.Err();
    EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), 0) << monitor.Err();
    EXPECT_EQ(monitor.Err(), "");

    const TSummary s = ParseSummary(monitor.Out());
    ExpectSummaryMatchesFile(s, dir.Path());
    EXPECT_GE(s.Datagrams, int(std::size(cases)));
    EXPECT_LE(s.Datagrams, int(std::size(cases)) + burst);
    EXPECT_EQ(s.Peers, 2);
    EXPECT_EQ(s.Errors, 0);
    // Every datagram's line is in the file once, whole; every datagram counted has its line,
    // and every line counted was saved.
    const std::vector<std::string> file = NonEmpty(Lines(ReadFile(s.LogFile)));
    for (const std::string& line : expectedLines)
        EXPECT_EQ(std::count(file.begin(), file.end(), line), 1) << line;
    const std::regex datagram(R"(\d\d:\d\d:\d\d 127\.0\.0\.1:\d+: .*)");
    EXPECT_EQ(std::count_if(file.begin(), file.end(),
                            [&](const std::string& l) { return std::regex_match(l, datagram); }),
              s.Datagrams);
    EXPECT_EQ(int(file.size()), s.Lines);
    ExpectPictures(dir.Path() + "/out");
}

INSTANTIATE_TEST_SUITE_P(Signals, MonitorStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// A burst paced by the relay: the sender keeps at most a window of datagrams on their way, so
// that no socket queue overflows, and each datagram must come back as its own relayed line and
// stand in the day file once, in the order it was sent.
TEST(MonitorBurst, EveryDatagramOfAPacedBurstHasItsLine) {
    TTempFolder dir;
    TUdpSocket relay, sender;
    const int port = FreePort();
    TMonitorProcess monitor({"--listen", "127.0.0.1:" + std::to_string(port), "--relay",
                             "127.0.0.1:" + std::to_string(relay.Port())},
                            dir.Path(), kHeadless);
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();

    const int total = 3000, window = 64;
    const auto payload = [](int i) {
        switch (i % 3) {
        case 0: return "HDG " + std::to_string(i % 360) + " " + std::to_string(i);
        case 1: return "pump " + std::to_string(i) + " running";
        default: return "HDG bad " + std::to_string(i);
        }
    };
    const std::string from = "127.0.0.1:" + std::to_string(sender.Port()) + ": ";
    int sent = 0, relayed = 0;
    while (relayed < total) {
        while (sent < total && sent - relayed < window)
            ASSERT_TRUE(sender.SendTo(port, payload(sent++)));
        std::string stream;
        ASSERT_TRUE(relay.Receive(stream, kLineMs)) << relayed << " of " << total << " relayed";
        // The mark, the title, the stamp and the text.
        const std::vector<std::string> parts = Lines(stream);
        if (parts.size() == 4 && parts[3].rfind(from, 0) == 0) {
            ASSERT_EQ(parts[3], from + payload(relayed)) << "relayed out of order or twice";
            ++relayed;
        }
    }
    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.WaitExit(kExitMs));
    ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()) && WEXITSTATUS(monitor.WaitStatus()) == 0)
        << monitor.Err();
    const TSummary s = ParseSummary(monitor.Out());
    ASSERT_TRUE(s.Parsed) << monitor.Out();
    EXPECT_EQ(s.Datagrams, total);
    std::vector<std::string> texts;
    for (const std::string& line : NonEmpty(Lines(ReadFile(s.LogFile))))
        if (line.size() > 9 && line.compare(9, from.size(), from) == 0)
            texts.push_back(line.substr(9));
    ASSERT_EQ(int(texts.size()), total);
    for (int i = 0; i < total; ++i) ASSERT_EQ(texts[std::size_t(i)], from + payload(i)) << i;
}

TEST(MonitorDemo, RunsHeadlessAndLeavesItsLogSummaryAndPictures) {
    TTempFolder dir;
    TMonitorProcess demo({"--demo"}, dir.Path(), kHeadless);
    ASSERT_TRUE(demo.WaitExit(kDemoMs));
    ASSERT_TRUE(WIFEXITED(demo.WaitStatus())) << demo.Err();
    ASSERT_EQ(WEXITSTATUS(demo.WaitStatus()), 0) << demo.Err();

    const TSummary s = ParseSummary(demo.Out());
    ExpectSummaryMatchesFile(s, dir.Path());
    EXPECT_GT(s.Datagrams, 0);
    EXPECT_EQ(s.Errors, 0);
    // A fresh folder: the file holds this run's lines only, one per datagram from a sender
    // plus the server's own events.
    const std::vector<std::string> file = NonEmpty(Lines(ReadFile(s.LogFile)));
    const std::regex datagram(R"(\d\d:\d\d:\d\d 127\.0\.0\.1:\d+: .*)");
    EXPECT_EQ(std::count_if(file.begin(), file.end(),
                            [&](const std::string& l) { return std::regex_match(l, datagram); }),
              s.Datagrams);
    EXPECT_EQ(int(file.size()), s.Lines);
    EXPECT_EQ(s.Pictures.size(), 3u);
    ExpectPictures(dir.Path() + "/out");
}

TEST(MonitorInput, BadInputGivesOneLineAndNonZeroExit) {
    TUdpSocket busy;
    const std::string busyAt = "127.0.0.1:" + std::to_string(busy.Port());
    const std::string free = std::to_string(FreePort());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart = "";
    } cases[] = {
        {{"--bogus"}, 2},
        {{"--listen"}, 2},
        {{"--demo=yes"}, 2},
        {{"--listen", "127.0.0.1"}, 2},
        {{"--listen", "256.0.0.1:5000"}, 2},
        {{"--listen", "127.0.0.1:65536"}, 2},
        {{"--listen", "127.0.0.1:0"}, 2},
        {{"--relay", "127.0.0.1:x"}, 2},
        {{"--listen", "127.0.0.1:" + free, "--relay", "127.0.0.1:" + free}, 2},
        {{"--syslog"}, 2},
        {{"--syslog", "ftp://127.0.0.1:514"}, 2},
        {{"--syslog", "127.0.0.1:514"}, 2},
        {{"--syslog", "udp://256.1.1.1"}, 2},
        {{"--syslog", "tcp://127.0.0.1:0"}, 2},
        {{"--listen", "127.0.0.1:" + free, "--syslog", "udp://127.0.0.1:" + free}, 2},
        {{"--http"}, 2},
        {{"--http", "127.0.0.1"}, 2},
        {{"--http-token", "t0k"}, 2, "--http-token needs --http"},
        {{"--http", "127.0.0.1:0", "--http-token="}, 2},
        {{"--http", "192.0.2.1:0"}, 2, "needs --http-token"},
        {{"--listen", busyAt}, 1},
        {{"--demo", "--listen", busyAt}, 1},
        {{"--window", "--listen", "127.0.0.1:" + free}, 1,
         "Cannot open display: DISPLAY is not set (headless output needs no display)"},
    };
    TTempFolder dir;
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        TMonitorProcess monitor(c.args, dir.Path(), kHeadless);
        ASSERT_TRUE(monitor.WaitExit(kExitMs));
        ASSERT_TRUE(WIFEXITED(monitor.WaitStatus())) << "ended by signal " << WTERMSIG(monitor.WaitStatus());
        EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), c.exitCode);
        const std::vector<std::string> err = Lines(monitor.Err());
        ASSERT_EQ(err.size(), 1u) << monitor.Err();
        EXPECT_EQ(err[0].rfind("monitor: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.errPart), std::string::npos) << err[0];
        EXPECT_EQ(monitor.Out().find("Listening"), std::string::npos) << monitor.Out();
    }
}

// --version reads the program's own version block, so that it says what the build stamped.
TEST(MonitorInput, HelpAndVersionPrintOnStandardOutputAndExitZero) {
    const AnsiString name = FileVersionString(MONITOR_PROGRAM, "ProductName");
    const AnsiString version = FileVersionString(MONITOR_PROGRAM, "ProductVersion");
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(version.empty());
    const struct {
        const char* arg;
        std::string out;
    } cases[] = {
        {"--version", name + " " + version + "\n"},
        {"--help", UsageText()},
    };
    TTempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        TMonitorProcess monitor({c.arg}, dir.Path(), kHeadless);
        ASSERT_TRUE(monitor.WaitExit(kExitMs));
        ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()));
        EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), 0);
        EXPECT_EQ(monitor.Out(), c.out);
        EXPECT_EQ(monitor.Err(), "");
    }
}
