// The previewer holds what it reads as a designer does: a UDP server set Active, a syslog
// forwarder set Active and a log with a folder of its own and a window set Visible are read as
// they are set, but none of them listens, connects, starts a thread, shows a window or makes a
// file or folder, and the form's picture is what it is without them.
#include "tests/apps/ViewSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace monitortest;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {

const int kExitMs = 30000;
const int kWindowMs = 20000;

// A TCP syslog collector on a free loopback port that only sees whether anyone connects.
class TCollector {
public:
    TCollector() {
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(FFd, 4) != 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("cannot listen on a loopback TCP port");
        FPort = ntohs(a.sin_port);
    }
    ~TCollector() { close(FFd); }
    unsigned short Port() const { return FPort; }
    bool Connected(int timeoutMs) const {
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }

private:
    int FFd = -1;
    unsigned short FPort = 0;
};

// A form with a caption and a label; with components, the three that would run in a program.
std::string Form(const std::string& caption, bool components, unsigned short udpPort = 0,
                 unsigned short syslogPort = 0) {
    std::string text = "object Designed: TDesigned\n  Caption = '" + caption + "'\n"
                       "  ClientWidth = 240\n  ClientHeight = 120\n"
                       "  object Label1: TLabel\n    Left = 16\n    Top = 16\n"
                       "    Caption = 'Nothing runs here'\n  end\n";
    if (components)
        text += "  object Udp1: TDralUdpSvr\n    Active = True\n    Bindings = <\n      item\n"
                "        IP = '127.0.0.1'\n        Port = " + std::to_string(udpPort) + "\n"
                "      end>\n  end\n"
                "  object Syslog1: TDralSyslog\n    Active = True\n    Host = '127.0.0.1'\n"
                "    Port = " + std::to_string(syslogPort) + "\n    Transport = stTcp\n  end\n"
                "  object Log1: TDralLog\n    Title = 'Designed'\n    FilePath = './logs/'\n"
                "    Visible = True\n  end\n";
    return text + "end\n";
}

const std::vector<std::string> kPackages{"--package", "DralSyslog"};

std::vector<std::string> Args(std::vector<std::string> args) {
    args.insert(args.end(), kPackages.begin(), kPackages.end());
    return args;
}

} // namespace

TEST(ViewDesigning, APngOfComponentsThatWouldRunMakesNoFileAndShowsWhatTheFormShowsWithout) {
    TTempFolder dir;
    TCollector collector;
    const std::string plain = dir.Path() + "/Plain.dfm", full = dir.Path() + "/Full.dfm";
    SaveForm(plain, Form("Designed", false));
    SaveForm(full, Form("Designed", true, FreePort(), collector.Port()));
    std::map<std::string, std::string> pictures;
    for (const std::string& form : {plain, full}) {
        SCOPED_TRACE(form);
        const std::string png = form + ".png";
        TMonitorProcess view = RunView(Args({form, "--png", png}), dir.Path());
        ASSERT_TRUE(view.WaitExit(kExitMs));
        EXPECT_EQ(view.WaitStatus(), 0) << view.Err();
        pictures[form] = ReadFile(png);
        ASSERT_FALSE(pictures[form].empty());
    }
    EXPECT_TRUE(pictures[plain] == pictures[full]) << "the components changed the picture";
    EXPECT_FALSE(fs::exists(dir.Path() + "/logs")) << "the log made its folder";
    EXPECT_FALSE(fs::exists(dir.Path() + "/norvanta_view.ini")) << "a placement was saved";
    EXPECT_FALSE(collector.Connected(200)) << "the forwarder connected";
}

TEST(ViewDesigning, AWindowOfComponentsThatWouldRunStartsNoThreadSocketWindowOrFile) {
    testsupport::TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir, plainDir;
    TCollector collector;
    const unsigned short udpPort = FreePort();
    const std::string form = dir.Path() + "/Designed.dfm", plain = plainDir.Path() + "/Plain.dfm";
    SaveForm(form, Form("Designed one", true, udpPort, collector.Port()));
    SaveForm(plain, Form("Plain", false));
    const std::map<std::string, std::string> env{{"DISPLAY", server.Name()}};
    TMonitorProcess view = RunView(Args({form, "--window"}), dir.Path(), env);
    TMonitorProcess plainView = RunView(Args({plain, "--window"}), plainDir.Path(), env);
    TObserver observer(server.Name());
    ASSERT_TRUE(observer.Open());
    ASSERT_TRUE(view.WaitForLine("Showing Designed.dfm as 'Designed one'", kWindowMs))
        << view.Err();
    ASSERT_TRUE(plainView.WaitForLine("Showing Plain.dfm as 'Plain'", kWindowMs)) << view.Err();
    EXPECT_TRUE(observer.Named("Designed one", true, kWindowMs));

    const std::string pid = std::to_string(view.Pid()), plainPid = std::to_string(plainView.Pid());
    EXPECT_EQ(ThreadCount(pid), ThreadCount(plainPid)) << "threads beyond a plain form's";
    EXPECT_FALSE(UdpPortBound(udpPort)) << "the server listens";
    auto logWindow = [](const std::string& name) { return name.rfind("Designed Log", 0) == 0; };
    EXPECT_FALSE(observer.Window(logWindow, true, 500)) << "the log window shows";
    // A reload frees the form read before, as closing the window does.
    SaveForm(form, Form("Designed two", true, udpPort, collector.Port()));
    ASSERT_TRUE(view.WaitForLine("Showing Designed.dfm as 'Designed two'", kWindowMs))
        << view.Err();
    EXPECT_EQ(ThreadCount(pid), ThreadCount(plainPid));
    EXPECT_FALSE(collector.Connected(200)) << "the forwarder connected";
    EXPECT_FALSE(fs::exists(dir.Path() + "/logs")) << "the log made its folder";
    EXPECT_FALSE(fs::exists(dir.Path() + "/norvanta_view.ini")) << "a placement was saved";

    view.Signal(SIGTERM);
    plainView.Signal(SIGTERM);
    EXPECT_TRUE(view.WaitExit(kExitMs));
    EXPECT_TRUE(plainView.WaitExit(kExitMs));
}
