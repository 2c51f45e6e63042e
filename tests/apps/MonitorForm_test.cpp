// The monitor's main form in process: read from its form file, it shows what the file gives
// it from the start; heading datagrams move the compass and nothing else does; a flood of
// senders shares one row of the peers table; the lamps follow the server.
#include "apps/monitor/Monitor.h"

#include "apps/monitor/Demo.h"
#include "displays/Compass.h"
#include "displays/Led.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/HeadlessBackend.h"
#include "rowview/Dralview.h"
#include "tests/apps/MonitorProcess.h"
#include "udp/Draludpsvr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

using namespace monitortest;

namespace {

const int kWaitMs = 10000;

// A monitor whose log files and placement file go to a folder of the test's own.
class MonitorForm : public ::testing::Test {
protected:
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        FOldDir = here;
        ASSERT_EQ(chdir(FDir.Path().c_str()), 0);
        Application->SetExeName(FDir.Path() + "/monitor");
        Form.reset(new TMonitor(nullptr));
    }
    void TearDown() override {
        if (Form) Form->Stop(kWaitMs);
        Form.reset();
        TMonitor::Pump([] { return TDralUdpListener::Running() == 0; }, kWaitMs);
        Application->SetExeName("");
        EXPECT_EQ(chdir(FOldDir.c_str()), 0);
    }
    void Listen() {
        At = TEndpoint{"127.0.0.1", FreePort()};
        Form->Listen(At);
        AnsiString error;
        ASSERT_TRUE(Form->WaitListening(kWaitMs, error)) << error;
    }
    // A datagram as the binding hands it on, from any sender, and the end of the loop's pass
    // it came in, where the form shows what the pass's datagrams left.
    void Deliver(const AnsiString& peerIP, unsigned short peerPort, const AnsiString& payload) {
        Form->UdpSvr1->Bindings()->Items(0)->Receive(peerIP, peerPort, payload.data(),
                                                     int(payload.size()));
        MainLoop().ProcessMessages();
    }

    TTempFolder FDir;
    std::string FOldDir;
    std::unique_ptr<TMonitor> Form;
    TEndpoint At;
};

// The pixels in which a form's picture, as its paints have left it, differs from the picture
// of the whole form painted again now.
int DifferencesFromWholeRepaint(TForm* form) {
    TBitmap coalesced, whole;
    form->RenderTo(coalesced);
    form->Invalidate();
    form->RenderTo(whole);
    if (coalesced.Width() != whole.Width() || coalesced.Height() != whole.Height()) return -1;
    int count = 0;
    for (int y = 0; y < whole.Height(); ++y)
        for (int x = 0; x < whole.Width(); ++x)
            count += coalesced.ScanLine(y)[x] != whole.ScanLine(y)[x];
    return count;
}

// Shows the forms on the headless display with somebody watching, and a clock on which every
// pass of the loop finds a frame due: the forms paint their invalid areas at every pass, the
// most piecemeal painting a screen can see.
class WatchedEveryPass {
public:
    WatchedEveryPass() {
        THeadlessBackend::Current()->OnFormPainted = [this](TForm*, const TRect&) { ++Paints; };
        Application->SetPaintClock([this] { return FNow += 2 * TPaintPacer::Frame; });
    }
    ~WatchedEveryPass() {
        THeadlessBackend::Current()->OnFormPainted = nullptr;
        Application->SetPaintClock(nullptr);
    }
    int Paints = 0;

private:
    TPaintPacer::Clock::time_point FNow = TPaintPacer::Clock::now() + std::chrono::hours(24 * 365);
};

} // namespace

// The demo's script, with the forms painting bit by bit as it goes: the pictures it leaves
// are those of a whole repaint of the same state, the main form's and the log window's.
// On a first run both windows open at the desktop's corner: the log window goes beside the
// form where the desktop has room for it, on the right or else on the left; where it has not,
// it is sized to the largest room beside or below the form, never over it; only where no
// room is left at all, over the form, offset, and then above it; inside the desktop in every
// case.
TEST_F(MonitorForm, TheLogWindowOpensBesideTheFormWhereThereIsRoomAndInsideTheDesktop) {
    TForm* log = Form->LogWindow();
    ASSERT_NE(log, nullptr);
    const int height = log->Height();
    struct Case {
        const char* what;
        TRect desktop;
        int formLeft;
        const char* where;
        int formTop = 0;
    } cases[] = {
        {"wide desktop: on the right", Rect(0, 0, 1920, 1080), 0, "right"},
        {"form on the right: on the left", Rect(0, 0, 1920, 1080), 1200, "left"},
        {"1024 x 768: beside the form, narrower", Rect(0, 0, 1024, 768), 0, "room"},
        {"800 x 600: below the form, lower", Rect(0, 0, 800, 600), 100, "room"},
        {"no room: over the form, offset", Rect(0, 0, 700, 640), 0, "over", 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        THeadlessBackend::Current()->SetDesktopRect(c.desktop);
        // As the program does: the log window is up before the form.
        log->Show();
        Form->Show();
        Form->SetBounds(c.formLeft, c.formTop, Form->Width(), Form->Height());
        log->SetBounds(c.formLeft, c.formTop, log->Width(), log->Height());
        Form->ArrangeLogWindow();
        const TRect mine = Form->BoundsRect(), its = log->BoundsRect();
        EXPECT_EQ(IntersectRect(its, c.desktop), its) << "inside the desktop";
        if (std::string(c.where) == "right") {
            EXPECT_EQ(its.Left, mine.Right + 8);
        }
        if (std::string(c.where) == "left") {
            EXPECT_EQ(its.Right, mine.Left - 8);
        }
        if (std::string(c.where) == "room") {
            EXPECT_TRUE(IntersectRect(its, mine).IsEmpty()) << "not over the form";
            EXPECT_GE(its.Width(), 240);
            EXPECT_GE(its.Height(), 160);
            EXPECT_TRUE(its.Width() < TMonitor::LogWindowWidth || its.Height() < height)
                << "sized to the room";
        } else if (std::string(c.where) == "over") {
            EXPECT_GT(its.Left, mine.Left) << "its caption below and right of the form's";
            EXPECT_TRUE(its.Top > mine.Top || its.Bottom == c.desktop.Bottom) << "or pushed up";
            const auto& shown = THeadlessBackend::Current()->ShownForms();
            const auto at = [&](const TForm* f) { return std::find(shown.begin(), shown.end(), f); };
            EXPECT_GT(at(log), at(Form.get())) << "above the form, its caption in view";
        } else {
            EXPECT_EQ(its.Top, mine.Top);
        }
        // The next case starts from the log window's own size.
        log->SetBounds(0, 0, TMonitor::LogWindowWidth, height);
    }
    THeadlessBackend::Current()->SetDesktopRect(Rect(0, 0, 1920, 1080));
}

TEST_F(MonitorForm, DemoLeavesThePicturesOfAWholeRepaint) {
    WatchedEveryPass watched;
    Form->Show();
    if (TForm* log = Form->LogWindow()) log->Show();
    Listen();
    AnsiString error;
    ASSERT_TRUE(RunDemo(Form.get(), At, error)) << error;
    ASSERT_TRUE(Form->Drain(kWaitMs));
    // More datagrams between two paints than a frame shows, from more senders.
    for (int i = 0; i < 200; ++i) {
        const AnsiString heading = "HDG " + std::to_string(i) + " " + std::to_string(i * 10);
        Deliver("10.0.0." + std::to_string(i % 7), 4000, heading);
        if (i % 13 == 0) Application->ProcessMessages();
    }
    ASSERT_TRUE(Form->Drain(kWaitMs));
    EXPECT_GT(watched.Paints, 10);
    ASSERT_NE(Form->LogWindow(), nullptr);
    for (TForm* form : {static_cast<TForm*>(Form.get()), Form->LogWindow()}) {
        SCOPED_TRACE(form->Name());
        EXPECT_EQ(DifferencesFromWholeRepaint(form), 0);
    }
}

TEST_F(MonitorForm, CompassPictureIsCurrentFromTheStart) {
    ASSERT_NE(Form->Compass1, nullptr);
    EXPECT_EQ(Form->Compass1->GetTitleText(), "Heading");
    TBitmap shown;
    shown.Assign(const_cast<TBitmap*>(Form->Compass1->GetImage()));
    Form->Compass1->UpdateImage(false);
    const TBitmap& current = *Form->Compass1->GetImage();
    ASSERT_EQ(shown.Width(), current.Width());
    ASSERT_EQ(shown.Height(), current.Height());
    int differences = 0;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            differences += shown.ScanLine(y)[x] != current.ScanLine(y)[x];
    EXPECT_EQ(differences, 0);
}

TEST_F(MonitorForm, OnlyGoodHeadingsMoveTheCompass) {
    Listen();
    struct Case {
        const char* payload;
        double angle;
        int value;
        bool valid;
    } cases[] = {
        {"hello", 0, 0, false},
        {"HDG 90 900", 90, 900, true},
        {"HDG east 900", 90, 900, true},
        {"HDG 45.5", 90, 900, true},
        {"HDG 45.5 455", 45.5, 455, true},
        {"pump 2 off", 45.5, 455, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Deliver("10.0.0.7", 4000, c.payload);
        EXPECT_DOUBLE_EQ(Form->Compass1->GetAngle(), c.angle);
        EXPECT_EQ(Form->Compass1->GetValue(), c.value);
        EXPECT_EQ(Form->Compass1->GetValid(), c.valid);
    }
    EXPECT_EQ(Form->Datagrams(), int(std::size(cases)));
}

TEST_F(MonitorForm, SendersBeyondTheTableShareItsLastRow) {
    Listen();
    const int senders = TMonitor::MaxPeerRows + 10;
    for (int i = 0; i < senders; ++i) Deliver("10.0.0.1", Word(1000 + i), "x");
    Deliver("10.0.0.1", 1000, "again");
    TListItems* rows = Form->dvPeers->Items();
    ASSERT_EQ(rows->Count(), TMonitor::MaxPeerRows + 1);
    int counted = 0;
    for (int i = 0; i < rows->Count(); ++i) counted += std::stoi(rows->Item(i)->SubItems()->Strings(0));
    EXPECT_EQ(counted, senders + 1);
    EXPECT_EQ(rows->Item(0)->SubItems()->Strings(0), "2");
    EXPECT_EQ(Form->Datagrams(), senders + 1);
}

// While a display shows the form, the compass, the peers table and the status line show the
// latest datagrams at most once per display frame; figures held back show with the next frame,
// and at once when the monitor stops.
TEST_F(MonitorForm, ASeenFormShowsTheLatestDatagramsOncePerFrame) {
    TPaintPacer::Clock::time_point now = TPaintPacer::Clock::now() + std::chrono::hours(1);
    struct TWatched {
        explicit TWatched(TPaintPacer::Clock::time_point& now) {
            Application->SetPaintClock([&now] { return now; });
            THeadlessBackend::Current()->OnFormPainted = [](TForm*, const TRect&) {};
        }
        ~TWatched() {
            THeadlessBackend::Current()->OnFormPainted = nullptr;
            Application->SetPaintClock(nullptr);
        }
    } watched(now);
    Form->Show();
    Listen();
    const auto status = [&] { return std::string(Form->lbStatus->Caption()); };
    const auto count = [&] {
        return std::string(Form->dvPeers->Items()->Item(0)->SubItems()->Strings(0));
    };
    struct Case {
        const char* what;
        const char* payload;
        TPaintPacer::Clock::duration later;
        double angle;
        const char* datagrams;
    } cases[] = {
        {"the first shows at once", "HDG 10 100", {}, 10, "1"},
        {"within the frame: held back", "HDG 20 200", TPaintPacer::Frame / 3, 10, "1"},
        {"still within it", "HDG 30 300", TPaintPacer::Frame / 3, 10, "1"},
        {"the next frame shows the latest", "x", TPaintPacer::Frame / 2, 30, "4"},
        {"held back again", "HDG 50 500", {}, 30, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now += c.later;
        Deliver("10.0.0.9", 4000, c.payload);
        EXPECT_DOUBLE_EQ(Form->Compass1->GetAngle(), c.angle);
        EXPECT_EQ(count(), c.datagrams);
        EXPECT_NE(status().find(std::string("   ") + c.datagrams + " datagrams"),
                  std::string::npos) << status();
    }
    Form->Stop(kWaitMs);
    EXPECT_DOUBLE_EQ(Form->Compass1->GetAngle(), 50);
    EXPECT_EQ(count(), "5");
    EXPECT_NE(status().find("   5 datagrams"), std::string::npos) << status();
}

// The syslog link in the status line and the Link lamp: yellow while the collector is away,
// the lamp's own colour once it is reached. The collector is a TCP socket that refuses until
// it listens.
TEST_F(MonitorForm, TheSyslogLinkShowsInTheStatusLineAndTheLinkLamp) {
    const int collector = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(collector, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(collector, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(collector, reinterpret_cast<sockaddr*>(&at), &size), 0);
    Listen();
    const TLed::LedColour own = Form->ledLink->Colour();
    const auto status = [&] { return std::string(Form->lbStatus->Caption()); };

    Form->SetSyslog({"127.0.0.1", ntohs(at.sin_port)}, true);
    EXPECT_TRUE(TMonitor::Pump([&] { return status().find("syslog down (") != std::string::npos; },
                               kWaitMs))
        << status();
    EXPECT_TRUE(Form->ledLink->State());
    EXPECT_EQ(Form->ledLink->Colour(), TLed::Yellow);

    ASSERT_EQ(listen(collector, 4), 0);
    EXPECT_TRUE(TMonitor::Pump([&] { return status().find("syslog linked") != std::string::npos; },
                               3 * kWaitMs))
        << status();
    EXPECT_TRUE(Form->ledLink->State());
    EXPECT_EQ(Form->ledLink->Colour(), own);
    Form->StopSyslog();
    close(collector);
}

TEST_F(MonitorForm, LampsFollowTheServer) {
    EXPECT_FALSE(Form->ledLink->State());
    Listen();
    EXPECT_TRUE(Form->ledLink->State());
    EXPECT_FALSE(Form->ledError->State());
    Deliver("10.0.0.2", 5000, "x");
    EXPECT_TRUE(Form->ledReceive->State());
    // The flash ends by itself.
    EXPECT_TRUE(TMonitor::Pump([&] { return !Form->ledReceive->State(); }, kWaitMs));

    Form->Stop(kWaitMs);
    EXPECT_FALSE(Form->ledLink->State());
    // A send with no binding running is an error event.
    Form->UdpSvr1->Send("127.0.0.1", 9, "x");
    EXPECT_TRUE(Form->ledError->State());
    EXPECT_EQ(Form->Errors(), 1);
}

// Listening on IPv6 and IPv4 loopback at once: each address a binding of its own, and an IPv6
// sender's row names it whole, in brackets, as the log line does.
TEST_F(MonitorForm, ListensOnSeveralAddressesAndShowsIPv6PeersWhole) {
    const int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 self{};
    self.sin6_family = AF_INET6;
    self.sin6_addr = in6addr_loopback;
    if (v6 < 0 || bind(v6, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        if (v6 >= 0) close(v6);
        GTEST_SKIP() << "this system has no IPv6 loopback address (::1)";
    }
    socklen_t size = sizeof self;
    ASSERT_EQ(getsockname(v6, reinterpret_cast<sockaddr*>(&self), &size), 0);
    const std::vector<TEndpoint> at = {{"::1", FreePort()}, {"127.0.0.1", FreePort()}};
    Form->Listen(at, {});
    ASSERT_TRUE(TMonitor::Pump(
        [&] {
            return Form->UdpSvr1->Bindings()->Count() == 2 &&
                   Form->UdpSvr1->Bindings()->Items(0)->getBoundPort() != 0 &&
                   Form->UdpSvr1->Bindings()->Items(1)->getBoundPort() != 0;
        },
        kWaitMs));
    EXPECT_EQ(Form->UdpSvr1->Bindings()->Items(0)->IP(), "::1");

    sockaddr_in6 to = self;
    to.sin6_port = htons(at[0].Port);
    ASSERT_EQ(sendto(v6, "six", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    const int v4 = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to4{};
    to4.sin_family = AF_INET;
    to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to4.sin_port = htons(at[1].Port);
    ASSERT_EQ(sendto(v4, "four", 4, 0, reinterpret_cast<sockaddr*>(&to4), sizeof to4), 4);
    ASSERT_TRUE(TMonitor::Pump([&] { return Form->Datagrams() == 2; }, kWaitMs));
    MainLoop().ProcessMessages();

    TListItems* rows = Form->dvPeers->Items();
    std::vector<std::string> peers;
    for (int i = 0; i < rows->Count(); ++i) peers.push_back(rows->Item(i)->Caption());
    std::sort(peers.begin(), peers.end());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].rfind("127.0.0.1:", 0), 0u) << peers[0];
    EXPECT_EQ(peers[1], "[::1]:" + std::to_string(ntohs(self.sin6_port)));
    close(v4);
    close(v6);
}
