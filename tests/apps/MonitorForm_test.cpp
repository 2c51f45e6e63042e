// The monitor's main form in process: read from its form file, it shows what the file gives
// it from the start; heading datagrams move the compass and nothing else does; a flood of
// senders shares one row of the peers table; the lamps follow the server.
#include "apps/monitor/Monitor.h"

#include "displays/Compass.h"
#include "displays/Led.h"
#include "platform/rtl/MainLoop.h"
#include "rowview/Dralview.h"
#include "tests/apps/MonitorProcess.h"
#include "udp/Draludpsvr.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
        Form->Listen(TEndpoint{"127.0.0.1", FreePort()});
        AnsiString error;
        ASSERT_TRUE(Form->WaitListening(kWaitMs, error)) << error;
    }
    // A datagram as the binding hands it on, from any sender.
    void Deliver(const AnsiString& peerIP, unsigned short peerPort, const AnsiString& payload) {
        Form->UdpSvr1->Bindings()->Items(0)->Receive(peerIP, peerPort, payload.data(),
                                                     int(payload.size()));
    }

    TTempDir FDir;
    std::string FOldDir;
    std::unique_ptr<TMonitor> Form;
};

} // namespace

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
