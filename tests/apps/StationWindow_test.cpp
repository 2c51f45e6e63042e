// The README's station with --window shows its form and, beside it, its log window with every
// datagram's line. It listens on its fixed port, so it runs, with its X server, in a network
// of the test's own.
#include "tests/apps/ViewSupport.h"

#include <signal.h>
#include <sys/wait.h>

using namespace monitortest;
using namespace viewtest;

namespace {
const int kStartMs = 15000;
const int kExitMs = 30000;
} // namespace

TEST(StationWindow, ShowsItsLogWindowBesideItsForm) {
    TPrivateNetwork network;
    if (!network.Why().empty()) GTEST_SKIP() << network.Why();
    testsupport::TXvfb server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    TTempFolder dir;
    TMonitorProcess station(STATION_PROGRAM, {"--window"}, dir.Path(),
                            {{"DISPLAY", server.Name()}});
    TObserver observer(server.Name());
    ASSERT_TRUE(observer.Open());
    EXPECT_TRUE(observer.Named("Station", true, kStartMs)) << station.Err();
    auto logWindow = [](const std::string& name) { return name.rfind("Station Log - [", 0) == 0; };
    EXPECT_TRUE(observer.Window(logWindow, true, kStartMs)) << "no log window";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (!UdpPortBound(7000) && std::chrono::steady_clock::now() < deadline)
        ASSERT_FALSE(station.WaitExit(10)) << "the station ended: " << station.Err();
    TUdpSocket sender;
    ASSERT_TRUE(sender.SendTo(7000, "quit"));
    ASSERT_TRUE(station.WaitExit(kExitMs));
    EXPECT_EQ(station.WaitStatus(), 0) << station.Err();
    EXPECT_EQ(station.Out(), "") << "with a window the lines are read there";
}
