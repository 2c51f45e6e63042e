// The monitor program and the files it meets: a FIFO or a device where a day file belongs, a
// log folder it cannot write, a day file holding earlier runs, a picture folder it cannot
// write. It starts and ends whatever is there; every line it could not save is counted in its
// summary and named once on standard error, with a non-zero exit.
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/apps/MonitorProcess.h"
#include "tests/reliability/Reliability.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

using namespace monitortest;
namespace fs = std::filesystem;

namespace {

const int kStartMs = 15000;
const int kLineMs = 5000;
const int kExitMs = 30000;
const std::map<std::string, std::string> kHeadless{{"DISPLAY", ""}};
// Far more than the monitor takes; a read without end fails against it at once.
const unsigned long long kMemoryLimit = 4ull << 30;

// The day file the monitor names for the day `back` days ago, below its working folder.
fs::path DayFile(const std::string& folder, int back = 0) {
    const TDateTime day = Date() - back;
    return fs::path(folder) / "log" / FormatDateTime("yyyy", day) / FormatDateTime("mmm", day) /
           (FormatDateTime("dd", day) + ".Log");
}

struct TSaving {
    bool Parsed = false;
    std::string LogFile;
    int Logged = 0, Saved = 0, NotSaved = 0;
    std::vector<std::string> Shown;
};

TSaving ParseSaving(const std::string& out) {
    static const std::regex head(R"(^Monitor: .*, (\d+) lines? logged, .*$)");
    static const std::regex file(R"(^Log file: (.*) \((\d+) lines? saved, (\d+) not saved\)$)");
    TSaving s;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            s.Logged = std::stoi(m[1]);
        } else if (std::regex_match(line, m, file)) {
            s.Parsed = true;
            s.LogFile = m[1];
            s.Saved = std::stoi(m[2]);
            s.NotSaved = std::stoi(m[3]);
        } else if (line.rfind("  ", 0) == 0) {
            s.Shown.push_back(line.substr(2));
        }
    }
    return s;
}

// A monitor that listens, is sent one datagram, relays its line and is stopped by SIGTERM.
struct TShortRun {
    bool Listened = false, Relayed = false, Ended = false;
    int Status = -1;
    std::string Out, Err;
};

TShortRun RunOnce(const std::string& folder) {
    TShortRun run;
    TUdpSocket relay, sender;
    const std::string port = std::to_string(FreePort());
    TMonitorProcess monitor(
        {"--listen", "127.0.0.1:" + port, "--relay", "127.0.0.1:" + std::to_string(relay.Port())},
        folder, kHeadless);
    monitor.LimitMemory(kMemoryLimit);
    run.Listened = monitor.WaitForLine("Listening on", kStartMs);
    if (run.Listened && sender.SendTo(std::stoi(port), "fresh")) {
        const std::string from = "127.0.0.1:" + std::to_string(sender.Port()) + ": fresh";
        std::string stream;
        while (!run.Relayed && relay.Receive(stream, kLineMs))
            run.Relayed = stream.find(from) != std::string::npos;
    }
    monitor.Signal(SIGTERM);
    run.Ended = monitor.WaitExit(kExitMs);
    if (run.Ended && WIFEXITED(monitor.WaitStatus()))
        run.Status = WEXITSTATUS(monitor.WaitStatus());
    run.Out = monitor.Out();
    run.Err = monitor.Err();
    return run;
}

// Reads a file from an offset on, so that a large hole before it is never read.
std::string ReadFrom(const fs::path& file, std::streamoff offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the log cannot write, and the system's reason it gives; empty reason: lines are saved.
struct TLogPlace {
    const char* what;
    // Makes the place in the folder; returns the reason expected, or "skip: why".
    std::function<std::string(const std::string& folder)> make;
};

// The reason the monitor gives for today's file, which it names from its working folder.
std::string Refused(int error) {
    return "Cannot write log file \"./" + DayFile("").string() + "\". " + SysErrorMessage(error);
}

} // namespace

TEST(MonitorFiles, StartsAndEndsWhateverIsWhereTheLogWritesAndCountsEveryLineNotSaved) {
    std::unique_ptr<reliability::TScratchMount> mount;
    const TLogPlace places[] = {
        {"FIFO as today's file",
         [](const std::string& f) {
             fs::create_directories(DayFile(f).parent_path());
             mkfifo(DayFile(f).c_str(), 0644);
             return Refused(ENotRegularFile);
         }},
        {"FIFO as yesterday's file",
         [](const std::string& f) {
             fs::create_directories(DayFile(f, 1).parent_path());
             mkfifo(DayFile(f, 1).c_str(), 0644);
             return std::string();
         }},
        {"link to /dev/zero as today's file",
         [](const std::string& f) {
             fs::create_directories(DayFile(f).parent_path());
             (void)!symlink("/dev/zero", DayFile(f).c_str());
             return Refused(ENotRegularFile);
         }},
        {"file where the log folder should be",
         [](const std::string& f) {
             std::ofstream(fs::path(f) / "log") << "not a folder";
             return Refused(ENOTDIR);
         }},
        {"read-only log folder",
         [&mount](const std::string& f) {
             // The day's folder is there; only the file cannot be made.
             fs::create_directories(DayFile(f).parent_path());
             if (geteuid() != 0) {
                 chmod(DayFile(f).parent_path().c_str(), 0555);
                 return Refused(EACCES);
             }
             mount = std::make_unique<reliability::TScratchMount>(f + "/log", "1m");
             if (!mount->Mounted()) return "skip: " + mount->Why();
             fs::create_directories(DayFile(f).parent_path());
             if (!mount->SetReadOnly(true)) return std::string("skip: cannot remount read-only");
             return Refused(EROFS);
         }},
    };
    for (const TLogPlace& place : places) {
        SCOPED_TRACE(place.what);
        TTempFolder dir;
        const std::string reason = place.make(dir.Path());
        if (reason.rfind("skip: ", 0) == 0) {
            std::cout << place.what << ": " << reason << "\n";
            continue;
        }
        const TShortRun run = RunOnce(dir.Path());
        mount.reset();
        EXPECT_TRUE(run.Listened) << run.Err;
        EXPECT_TRUE(run.Relayed);
        EXPECT_TRUE(run.Ended) << "the monitor did not end";
        const TSaving s = ParseSaving(run.Out);
        EXPECT_TRUE(s.Parsed) << run.Out;
        if (!run.Listened || !run.Ended || !s.Parsed) continue;
        EXPECT_GE(s.Logged, 1);
        if (reason.empty()) {
            EXPECT_EQ(run.Status, 0) << run.Err;
            EXPECT_EQ(run.Err, "");
            EXPECT_EQ(s.Saved, s.Logged);
            EXPECT_EQ(s.NotSaved, 0);
            EXPECT_FALSE(s.Shown.empty());
        } else {
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(s.Saved, 0);
            EXPECT_EQ(s.NotSaved, s.Logged);
            EXPECT_TRUE(s.Shown.empty()) << s.Shown[0];
            const std::string lines =
                std::to_string(s.NotSaved) + (s.NotSaved == 1 ? " line" : " lines");
            EXPECT_EQ(run.Err, "monitor: " + lines + " not saved: " + reason + "\n");
        }
        EXPECT_FALSE(fs::is_regular_file(DayFile(dir.Path(), 1))) << "yesterday's file replaced";
    }
}

// A flood while today's file is refused (a folder in its place): the summary counts every
// line the monitor took as not saved, and with --syslog each of them as forwarded or dropped,
// also the lines its drain left pending when it stopped waiting for the log.
TEST(MonitorFiles, AFloodWhileTheDayFileIsRefusedIsCountedWhole) {
    const int kBursts = 100, kBurst = 200;
    static const std::regex received(R"(^Monitor: (\d+) datagrams? received.*$)");
    static const std::regex forwarded(R"(^Syslog: (\d+) lines? forwarded to \S+, (\d+) dropped.*$)");
    for (const bool syslog : {false, true}) {
        SCOPED_TRACE(syslog ? "with --syslog" : "alone");
        TTempFolder dir;
        fs::create_directories(DayFile(dir.Path()));
        TUdpSocket sender, collector;
        const int port = FreePort();
        std::vector<std::string> args = {"--listen", "127.0.0.1:" + std::to_string(port)};
        if (syslog) {
            args.push_back("--syslog");
            args.push_back("udp://127.0.0.1:" + std::to_string(collector.Port()));
        }
        TMonitorProcess monitor(args, dir.Path(), kHeadless);
        monitor.LimitMemory(kMemoryLimit);
        ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
        for (int b = 0; b < kBursts; ++b) {
            for (int i = 0; i < kBurst; ++i) sender.SendTo(port, "flood " + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        monitor.Signal(SIGTERM);
        ASSERT_TRUE(monitor.WaitExit(kExitMs * 4)) << "the monitor did not end";
        const TSaving s = ParseSaving(monitor.Out());
        ASSERT_TRUE(s.Parsed) << monitor.Out();
        int datagrams = -1, sent = -1, dropped = -1;
        for (const std::string& line : Lines(monitor.Out())) {
            std::smatch m;
            if (std::regex_match(line, m, received)) datagrams = std::stoi(m[1].str());
            if (std::regex_match(line, m, forwarded)) {
                sent = std::stoi(m[1].str());
                dropped = std::stoi(m[2].str());
            }
        }
        EXPECT_GE(s.Logged, datagrams) << "each datagram taken is one line";
        EXPECT_EQ(s.Saved, 0);
        EXPECT_EQ(s.NotSaved, s.Logged);
        if (syslog) {
            EXPECT_EQ(sent + dropped, s.Logged) << monitor.Out();
        }
    }
}

// The summary's last lines are this run's, read from the day file's end: neither the lines of
// an earlier run in the same file nor the large file before them are read.
TEST(MonitorFiles, TheSummaryShowsTheLastLinesOfThisRunOnly) {
    TTempFolder dir;
    const fs::path file = DayFile(dir.Path());
    fs::create_directories(file.parent_path());
    {
        std::ofstream earlier(file, std::ios::binary);
        earlier.seekp((1ll << 30) - 1);
        earlier << '\n';
        for (int i = 0; i < 10; ++i) earlier << "12:00:0" << i << " an earlier run\n";
    }
    const std::streamoff before = std::streamoff(fs::file_size(file));

    const TShortRun run = RunOnce(dir.Path());
    ASSERT_TRUE(run.Listened) << run.Err;
    ASSERT_TRUE(run.Ended) << "the monitor did not end";
    EXPECT_EQ(run.Status, 0) << run.Err;
    const TSaving s = ParseSaving(run.Out);
    ASSERT_TRUE(s.Parsed) << run.Out;
    std::vector<std::string> thisRun;
    for (const std::string& line : Lines(ReadFrom(file, before)))
        if (!line.empty()) thisRun.push_back(line);
    ASSERT_FALSE(thisRun.empty());
    const std::size_t shown = std::min<std::size_t>(thisRun.size(), 5);
    EXPECT_EQ(s.Shown, std::vector<std::string>(thisRun.end() - long(shown), thisRun.end()));
}

// The pictures are saved at the end: a folder that cannot take them is refused before the
// monitor listens, with one line on standard error.
TEST(MonitorFiles, AnOutFolderThatCannotBeWrittenIsRefusedBeforeListening) {
    std::unique_ptr<reliability::TScratchMount> mount;
    const TLogPlace places[] = {
        {"below a file",
         [](const std::string& f) {
             std::ofstream(fs::path(f) / "taken") << "not a folder";
             return std::string("taken/pictures");
         }},
        {"read-only folder",
         [&mount](const std::string& f) {
             fs::create_directories(fs::path(f) / "pictures");
             if (geteuid() != 0) {
                 chmod((fs::path(f) / "pictures").c_str(), 0555);
                 return std::string("pictures");
             }
             mount = std::make_unique<reliability::TScratchMount>(f + "/pictures", "1m");
             if (!mount->Mounted()) return "skip: " + mount->Why();
             if (!mount->SetReadOnly(true)) return std::string("skip: cannot remount read-only");
             return std::string("pictures");
         }},
    };
    for (const TLogPlace& place : places) {
        SCOPED_TRACE(place.what);
        TTempFolder dir;
        const std::string out = place.make(dir.Path());
        if (out.rfind("skip: ", 0) == 0) {
            std::cout << place.what << ": " << out << "\n";
            continue;
        }
        TMonitorProcess monitor({"--demo", "--out", out}, dir.Path(), kHeadless);
        ASSERT_TRUE(monitor.WaitExit(kExitMs * 4));
        mount.reset();
        ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()));
        EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), 1);
        EXPECT_EQ(monitor.Out().find("Listening"), std::string::npos) << monitor.Out();
        const std::vector<std::string> err = Lines(monitor.Err());
        ASSERT_EQ(err.size(), 1u) << monitor.Err();
        EXPECT_EQ(err[0].rfind("monitor: --out: cannot ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(out), std::string::npos) << err[0];
    }
}

// A FIFO where a picture goes is refused when the pictures are saved, and the run ends with it
// named on standard error.
TEST(MonitorFiles, APictureThatIsAFifoIsRefusedAndTheRunEnds) {
    TTempFolder dir;
    const fs::path picture = fs::path(dir.Path()) / "out" / "monitor.png";
    fs::create_directories(picture.parent_path());
    ASSERT_EQ(mkfifo(picture.c_str(), 0644), 0);
    TMonitorProcess monitor({"--demo", "--out", "out"}, dir.Path(), kHeadless);
    ASSERT_TRUE(monitor.WaitExit(kExitMs * 4)) << "the monitor waited on the picture";
    ASSERT_TRUE(WIFEXITED(monitor.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), 1);
    EXPECT_EQ(monitor.Err(), "monitor: Cannot create out/monitor.png: " +
                                 SysErrorMessage(ENotRegularFile) + "\n");
    EXPECT_FALSE(fs::is_regular_file(picture));
}
