// The UDP server's lifetime under its own handlers: from each handler it raises around a stop
// (a datagram, a listener's event, a failed send, its destruction), the handler frees the
// server, switches it off and on, or frees another server. Nothing hangs or touches freed
// memory, no handler runs inside a stop (but event 6, which the destructor raises first), and
// every datagram sent is delivered or counted as dropped.
#include "udp/Draludpsvr.h"

#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace udptest;

namespace {

enum TTrigger { onRead, onListening, onSendError, onDestroyed };
enum TAction { acFree, acOffOn, acFreeOther };

const char* const kTriggerNames[] = {"OnUDPRead", "Listening", "SendError", "Destroyed"};
const char* const kActionNames[] = {"FreesTheServer", "SwitchesItOffAndOn", "FreesAnother"};

constexpr int kBurst = 20;

// Two servers on loopback bindings; the first's handlers act once, on the trigger.
class TScene : public TObject {
public:
    std::unique_ptr<TDralUdpSvr> Server, Other;
    TDralSocketHandle* Binding = nullptr;
    TTrigger Trigger;
    TAction Action;
    bool Acted = false;
    // Set while the action stops or frees a server: no handler may run then.
    bool Stopping = false;
    int HandlersInsideStop = 0;
    int Reads = 0, OtherReads = 0;
    int Listening = 0, OtherListening = 0;

    TScene(TTrigger trigger, TAction action) : Trigger(trigger), Action(action) {
        Server = std::make_unique<TDralUdpSvr>(nullptr);
        Server->SetOnUDPRead(TUDPReadEvent(this, &TScene::Read));
        Server->SetOnUDPEvent(TUDPEventEvent(this, &TScene::Event));
        Binding = AddLoopbackBinding(*Server);
        // A second binding, so that a send goes on after a handler's act.
        AddLoopbackBinding(*Server);
        Other = std::make_unique<TDralUdpSvr>(nullptr);
        Other->SetOnUDPRead(TUDPReadEvent(this, &TScene::OtherRead));
        Other->SetOnUDPEvent(TUDPEventEvent(this, &TScene::OtherEvent));
        AddLoopbackBinding(*Other);
    }

    void Read(TObject* Sender, TStream*, TDralSocketHandle*) {
        Watch(udpNoError);
        ++Reads;
        if (Trigger == onRead) Act(Sender);
    }
    void Event(TObject* Sender, TDralSocketHandle*, int iDralEvent, int) {
        Watch(iDralEvent);
        Listening += iDralEvent == udpListening;
        if ((Trigger == onListening && iDralEvent == udpListening) ||
            (Trigger == onSendError && iDralEvent == udpSendError) ||
            (Trigger == onDestroyed && iDralEvent == udpDestroyed))
            Act(Sender);
    }
    void OtherRead(TObject*, TStream*, TDralSocketHandle*) {
        Watch(udpNoError);
        ++OtherReads;
    }
    void OtherEvent(TObject*, TDralSocketHandle*, int iDralEvent, int) {
        Watch(iDralEvent);
        OtherListening += iDralEvent == udpListening;
    }

private:
    void Watch(int code) {
        if (Stopping && code != udpDestroyed) ++HandlersInsideStop;
    }
    void Act(TObject* Sender) {
        if (Acted) return;
        Acted = true;
        auto* server = static_cast<TDralUdpSvr*>(Sender); // also while it is being destroyed
        Stopping = true;
        switch (Action) {
        case acFree:
            Server.reset();
            break;
        case acOffOn:
            server->setActive(false);
            Stopping = false;
            server->setActive(true);
            break;
        case acFreeOther:
            Other.reset();
            break;
        }
        Stopping = false;
    }
};

// A server that is left answers a datagram sent to it now.
void ExpectAnswers(TDralUdpSvr* server, const int& reads) {
    TPlainSocket peer;
    const int before = reads;
    ASSERT_TRUE(peer.SendTo(server->Bindings()->Items(0)->Port(), "still here"));
    EXPECT_TRUE(Pump([&] { return reads > before; }));
}

class LifetimeTest : public ::testing::TestWithParam<std::tuple<TTrigger, TAction>> {
protected:
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

} // namespace

TEST_P(LifetimeTest, AHandlerMayFreeOrRestartAServerAndNothingIsLost) {
    const auto [trigger, action] = GetParam();
    const std::uint64_t droppedBefore = TDralUdpListener::DroppedTotal();
    TScene s(trigger, action);
    if (trigger != onListening) s.Other->setActive(true);
    s.Server->setActive(true);
    if (trigger == onListening) s.Other->setActive(true);
    ASSERT_TRUE(Pump([&] { return s.Acted || (s.Listening == 2 && s.OtherListening == 1); }));
    int sent = 0;
    switch (trigger) {
    case onRead: {
        TPlainSocket peer;
        // Sent before the loop runs again: all of them wait in the listeners' sockets.
        for (int i = 0; i < kBurst; ++i, sent += 2) {
            ASSERT_TRUE(peer.SendTo(s.Binding->Port(), "to the server"));
            ASSERT_TRUE(peer.SendTo(s.Other->Bindings()->Items(0)->Port(), "to the other"));
        }
        break;
    }
    case onListening:
        break;
    case onSendError:
        // Without BroadcastEnabled the system refuses a broadcast: event 11 inside Send.
        s.Server->Send(TDralUdpSvr::BroadcastAddress, 9, "x");
        break;
    case onDestroyed:
        s.Server.reset();
        break;
    }
    ASSERT_TRUE(Pump([&] { return s.Acted; }));
    ASSERT_TRUE(Pump([&] {
        const auto dropped = TDralUdpListener::DroppedTotal() - droppedBefore;
        return s.Reads + s.OtherReads + int(dropped) >= sent;
    }));
    EXPECT_EQ(s.Reads + s.OtherReads + int(TDralUdpListener::DroppedTotal() - droppedBefore),
              sent);
    EXPECT_EQ(s.HandlersInsideStop, 0);
    EXPECT_EQ(bool(s.Server), action != acFree && trigger != onDestroyed);
    EXPECT_EQ(bool(s.Other), action != acFreeOther);
    if (s.Server) {
        EXPECT_TRUE(s.Server->Active());
        ASSERT_TRUE(Pump([&] { return s.Server->Bindings()->Items(0)->getBoundPort() != 0; }));
        ExpectAnswers(s.Server.get(), s.Reads);
    }
    if (s.Other) {
        // Started after the server, it may still be starting when the server's handler acted.
        ASSERT_TRUE(Pump([&] { return s.OtherListening > 0; }));
        ExpectAnswers(s.Other.get(), s.OtherReads);
    }
    s.Server.reset();
    s.Other.reset();
}

// A handler of event 6 runs inside the destructor of the server it names: that one it may
// not free, so the row has two cases.
INSTANTIATE_TEST_SUITE_P(
    EveryHandler, LifetimeTest,
    ::testing::Values(std::tuple(onRead, acFree), std::tuple(onRead, acOffOn),
                      std::tuple(onRead, acFreeOther), std::tuple(onListening, acFree),
                      std::tuple(onListening, acOffOn), std::tuple(onListening, acFreeOther),
                      std::tuple(onSendError, acFree), std::tuple(onSendError, acOffOn),
                      std::tuple(onSendError, acFreeOther), std::tuple(onDestroyed, acOffOn),
                      std::tuple(onDestroyed, acFreeOther)),
    [](const auto& info) {
        return std::string(kTriggerNames[std::get<0>(info.param)]) + "_" +
               kActionNames[std::get<1>(info.param)];
    });
