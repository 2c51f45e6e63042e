// The README's example is the station program, word for word, and the station logs every
// datagram on one line of its own: a sender cannot add a line that reads as another's. The
// station listens on its fixed port, so it runs in a network of the test's own.
#include "tests/apps/MonitorProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

// While it lives, the calling thread, and every program it starts, has a network of its own
// with nothing but a loopback interface. Making one needs root: Why() says what kept it.
class TPrivateNetwork {
public:
    TPrivateNetwork() : FSaved(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        if (FSaved < 0 || unshare(CLONE_NEWNET) != 0) {
            FWhy = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        FActive = true;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (s < 0 || ioctl(s, SIOCGIFFLAGS, &request) != 0 ||
            (request.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &request) != 0))
            FWhy = std::string("cannot bring up the loopback interface: ") + std::strerror(errno);
        if (s >= 0) close(s);
    }
    ~TPrivateNetwork() {
        if (FActive) (void)!setns(FSaved, CLONE_NEWNET);
        if (FSaved >= 0) close(FSaved);
    }
    TPrivateNetwork(const TPrivateNetwork&) = delete;
    TPrivateNetwork& operator=(const TPrivateNetwork&) = delete;

    const std::string& Why() const { return FWhy; }

private:
    int FSaved;
    bool FActive = false;
    std::string FWhy;
};

// Whether a UDP socket of this network is bound to the port: /proc/net/udp lists each with its
// local address as hexadecimal IP:PORT.
bool UdpPortBound(unsigned short port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    return ReadFile("/proc/net/udp").find(wanted) != std::string::npos;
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
}
