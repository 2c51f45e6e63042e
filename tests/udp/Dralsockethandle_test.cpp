// Bindings and their collection: repeat suppression, the collection's filter, new bindings on
// the default port, clearing, the datagram stream and the transmit result of idle bindings.
#include "udp/Dralsockethandle.h"

#include "tests/udp/UdpTestSupport.h"
#include "udp/Dralsockethandles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace udptest;

namespace {

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { r.Attach(svr); }
    // The server member outlives TearDown: its bindings are stopped here, before the wait.
    void TearDown() override {
        svr.Bindings()->Clear();
        EXPECT_TRUE(WaitAllListenersGone());
    }
    TRecorder r;
    TDralUdpSvr svr{nullptr};
};

} // namespace

TEST_F(BindingTest, RepeatedEventsAreCountedAndReportedBeforeTheNextDifferentOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> raised;
        std::vector<std::pair<int, int>> delivered;
    } cases[] = {
        {"three send errors then listening", {{11, 1}, {11, 1}, {11, 1}, {8, 0}},
         {{11, 1}, {18, 2}, {8, 0}}},
        {"same code, other error", {{14, 5}, {14, 6}, {9, 0}}, {{14, 5}, {18, 1}, {9, 0}}},
        {"no repeat, no count", {{7, 0}, {8, 0}, {7, 0}}, {{7, 0}, {8, 0}, {7, 0}}},
        {"code 0 is taken as a repeat at first", {{0, 0}, {8, 0}}, {{18, 1}, {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.Events.clear();
        TDralSocketHandle* b = svr.Bindings()->Add();
        b->setActive(false); // resets the suppression state, as every activation does
        // The binding reports to the collection it was last activated in.
        b->setBufferSize(-1);
        b->setActive(true);  // no buffer can be made: stays idle, but now knows its owner
        r.Events.clear();
        b->setActive(false);
        for (auto [code, error] : c.raised) b->Event(code, error);
        std::vector<std::pair<int, int>> got;
        for (const auto& e : r.Events) {
            EXPECT_EQ(e.Binding, b);
            got.emplace_back(e.Code, e.Error);
        }
        EXPECT_EQ(got, c.delivered);
        delete b;
    }
}

TEST_F(BindingTest, APendingCountIsDroppedByActivation) {
    TDralSocketHandle* b = svr.Bindings()->Add();
    b->setBufferSize(-1);
    b->setActive(true);
    EXPECT_EQ(r.Codes(b), std::vector<int>{udpNoMemory});
    EXPECT_FALSE(b->isActive());
    b->Event(11, 1);
    b->Event(11, 1);
    b->setActive(false);
    b->Event(8, 0);
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpNoMemory, 11, 8}));
}

TEST_F(BindingTest, EventsOfBindingsOutsideTheCollectionAreDiscarded) {
    TDralSocketHandles* c = svr.Bindings();
    TDralSocketHandle* b = c->Add();
    EXPECT_TRUE(c->isNoLongerIncluded(nullptr));
    EXPECT_FALSE(c->isNoLongerIncluded(b));
    c->Event(nullptr, udpReceiveError, 1);
    TDralSocketHandles other(nullptr);
    TDralSocketHandle* stranger = other.Add();
    EXPECT_TRUE(c->isNoLongerIncluded(stranger));
    c->Event(stranger, udpReceiveError, 1);
    EXPECT_TRUE(r.Events.empty());
    c->Event(b, udpReceiveError, 1);
    EXPECT_EQ(r.Events, std::vector<TEventRecord>({{b, udpReceiveError, 1}}));
}

TEST_F(BindingTest, AddTakesTheDefaultPortAndClearEmptiesTheCollection) {
    svr.setDefaultPort(5000);
    TDralSocketHandles* c = svr.Bindings();
    c->Clear(); // empty: nothing happens
    EXPECT_EQ(c->Add()->Port(), 5000);
    EXPECT_EQ(c->getDefaultPort(), 5000);
    TDralSocketHandles bare(nullptr);
    EXPECT_EQ(bare.Add()->Port(), 0);
    EXPECT_EQ(bare.getBufferSize(), 8192u);
    EXPECT_FALSE(bare.Broadcast());
    AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, c->Items(1)));
    c->Clear();
    EXPECT_EQ(c->Count(), 0);
}

TEST_F(BindingTest, DatagramsArriveAsStreamsAtPositionZeroWithTheSender) {
    TDralSocketHandle* b = svr.Bindings()->Add();
    b->setBufferSize(-1);
    b->setActive(true); // learns its collection
    b->Receive("10.1.2.3", 4321, "abc", 3);
    b->Receive("10.1.2.4", 7, "", 0);
    ASSERT_EQ(r.Data.size(), 2u);
    EXPECT_EQ(r.Data[0].Bytes, "abc");
    EXPECT_EQ(r.Data[0].StartPosition, 0);
    EXPECT_EQ(r.Data[0].PeerIP, "10.1.2.3");
    EXPECT_EQ(r.Data[0].PeerPort, 4321);
    EXPECT_EQ(r.Data[0].Binding, b);
    EXPECT_EQ(r.Data[1].Bytes, "");
    EXPECT_EQ(b->PeerIP(), "10.1.2.4");
}

// However the binding came to have no listener, a send through it is reported, not lost.
TEST_F(BindingTest, IdleBindingsReportNotActiveAndTransmitResultTen) {
    struct Case {
        const char* name;
        std::function<void(TDralSocketHandle*)> makeIdle;
    } cases[] = {
        {"never activated", [](TDralSocketHandle*) {}},
        {"no buffer could be made",
         [](TDralSocketHandle* b) {
             b->setBufferSize(-1);
             b->setActive(true);
         }},
        {"stopped after listening",
         [this](TDralSocketHandle* b) {
             b->SetIP("127.0.0.1");
             b->setBufferSize(64);
             b->setActive(true);
             ASSERT_TRUE(WaitListening(r, b));
             b->setActive(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDralSocketHandle* b = svr.Bindings()->Add();
        c.makeIdle(b);
        r.Events.clear();
        EXPECT_EQ(b->getTxError(), 10);
        b->Transmit("127.0.0.1", 9, "x", 1);
        EXPECT_EQ(r.Events, std::vector<TEventRecord>({{b, udpNotActive, 0}}));
        delete b;
    }
}

TEST_F(BindingTest, BufferIsKeptFromTheFirstActivation) {
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setBufferSize(16);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    svr.setActive(false);
    svr.setBufferSize(4096);
    svr.setActive(true);
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpListening) == 2; }));
    TPlainSocket peer;
    ASSERT_TRUE(peer.SendTo(b->Port(), std::string(100, 'y')));
    ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
    EXPECT_EQ(r.Data[0].Bytes.size(), 16u);
}

// However a binding is started, through the server or on its own, its slots have the server's
// BufferSize, unless the binding was given a size of its own.
TEST_F(BindingTest, ABindingStartedOnItsOwnTakesTheServersBufferSize) {
    struct Case {
        const char* name;
        unsigned short serverSize;
        int ownSize; // 0: none given
        size_t delivered;
    } cases[] = {
        {"the server's default", TDralUdpSvr::DefaultBufferSize, 0, 100},
        {"a smaller server size", 16, 0, 16},
        {"a size of its own", 16, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.Data.clear();
        r.Events.clear(); // a new binding may take the place of the one deleted before
        svr.setBufferSize(c.serverSize);
        TDralSocketHandle* b = AddLoopbackBinding(svr);
        if (c.ownSize) b->setBufferSize(c.ownSize);
        b->setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        TPlainSocket peer;
        ASSERT_TRUE(peer.SendTo(b->Port(), std::string(100, 'z')));
        ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
        EXPECT_EQ(r.Data[0].Bytes, std::string(c.delivered, 'z'));
        delete b;
    }
}
