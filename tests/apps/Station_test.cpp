// The README's example is the station program, word for word, and the station logs every
// datagram on one line of its own: a sender cannot add a line that reads as another's. The
// station listens on its fixed port, so it runs in a network of the test's own.
#include "tests/apps/MonitorProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

using namespace monitortest;
namespace fs = std::filesystem;

namespace {

const int kStartMs = 15000;
const int kExitMs = 30000;

// The code block of the README that follows the sentence naming the file.
std::string ReadmeExample(const std::string& readme, const std::string& file) {
    const std::size_t named = readme.find("`" + file + "`");
    const std::string open = "```cpp\n";
    const std::size_t start = readme.find(open, named);
    if (named == std::string::npos || start == std::string::npos) return "";
    const std::size_t end = readme.find("```", start + open.size());
    if (end == std::string::npos) return "";
    return readme.substr(start + open.size(), end - start - open.size());
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
    return files;
}

} // namespace

TEST(Station, TheReadmeExampleIsTheStationProgram) {
    const std::string readme = ReadFile(SourceFile("README.md"));
    const std::string station = ReadFile(SourceFile("apps/station/main.cpp"));
    ASSERT_FALSE(station.empty());
    EXPECT_EQ(ReadmeExample(readme, "apps/station/main.cpp"), station);
}

TEST(Station, EveryDatagramIsOneLineOfItsSender) {
    TPrivateNetwork network;
    if (!network.Why().empty()) GTEST_SKIP() << network.Why();
    TTempFolder dir;
    TMonitorProcess station(StationProgram(), {}, dir.Path(), {{"DISPLAY", ""}});
    const unsigned short port = 7000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (!UdpPortBound(port) && std::chrono::steady_clock::now() < deadline)
        ASSERT_FALSE(station.WaitExit(10)) << "the station ended: " << station.Err();
    ASSERT_TRUE(UdpPortBound(port)) << "the station does not listen";

    struct Case {
        std::string payload;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"pump low\r\n12:00:00 127.0.0.9: forged\r\n", "pump low..12:00:00 127.0.0.9: forged"},
        {"tab\tbell\x07nul" + std::string(1, '\0') + "del\x7f", "tab.bell.nul.del."},
        {"quit", "quit"},
    };
    TUdpSocket sender;
    for (const Case& c : cases) ASSERT_TRUE(sender.SendTo(port, c.payload));
    ASSERT_TRUE(station.WaitExit(kExitMs)) << "the station did not end on quit";
    ASSERT_TRUE(WIFEXITED(station.WaitStatus())) << station.Err();
    EXPECT_EQ(WEXITSTATUS(station.WaitStatus()), 0) << station.Err();

    const std::vector<std::string> files = FilesBelow(fs::path(dir.Path()) / "log");
    ASSERT_EQ(files.size(), 1u);
    std::vector<std::string> lines;
    const std::regex stamp(R"(\d\d:\d\d:\d\d (.*))");
    for (const std::string& line : Lines(ReadFile(files[0]))) {
        std::smatch m;
        if (!line.empty()) lines.push_back(std::regex_match(line, m, stamp) ? m[1].str() : line);
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back("127.0.0.1: " + c.shown);
    EXPECT_EQ(lines, expected);

    // Headless, the same lines go to standard output, each with its time stamp.
    std::vector<std::string> printed;
    for (const std::string& line : Lines(station.Out())) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
        printed.push_back(m.size() > 1 ? m[1].str() : line);
    }
    EXPECT_EQ(printed, expected);
}
