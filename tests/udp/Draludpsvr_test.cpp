// The UDP server component: texts of codes, system errors and events; properties and their
// effect on the bindings; sends without a running binding; loading from a form; destruction.
#include "udp/Draludpsvr.h"

#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace udptest;

namespace {

// The system's own text for an errno value, to compare the server's texts against.
std::string SysText(int error) { return std::strerror(error); }

class ServerTest : public ::testing::Test {
protected:
    // Fails a test that leaves any listener running.
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

} // namespace

// Code 18 keeps its %d unfilled here; 22 and -1 lie outside the defined codes and get a text that
// names the number.
TEST_F(ServerTest, ResultTextsCoverEveryCodeAndNameTheUndefinedOnes) {
    TDralUdpSvr svr(nullptr);
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "No Error"},
        {1, "Object created"},
        {3, "Error in WSAStartup call for"},
        {13, "Exception while sending on"},
        {15, "Error in 'select' call on"},
        {18, "Last message repeated %d times for"},
        {21, "Report from discarded binding"},
        {22, "Undefined result code 22 on"},
        {-1, "Undefined result code -1 on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(svr.getDralResult(c.code), c.text);
    }
}

// Beyond matching strerror, every value from -2 to 139, including ones no errno has, must give a
// non-empty single-line text with no trailing space.
TEST_F(ServerTest, SystemErrorTextsComeOnOneLine) {
    TDralUdpSvr svr(nullptr);
    EXPECT_EQ(svr.getWinResult(EADDRINUSE), SysText(EADDRINUSE));
    for (int e = -2; e < 140; ++e) {
        const AnsiString text = svr.getWinResult(e);
        EXPECT_EQ(text.find_first_of("\r\n"), AnsiString::npos) << e;
        EXPECT_FALSE(text.empty()) << e;
        EXPECT_NE(text.back(), ' ') << e;
    }
}

// Each line is the server's name and the code's text. For some codes the binding's IP:port
// follows, and for some a nonzero error adds " - " and its system text. Code 18 puts the error in
// as the count; codes 2, 17, 1 and 6 leave the error out. A null binding ends the line at "on" or
// "for", and an empty IP gives ":4000".
TEST_F(ServerTest, EventLinesFollowTheRulesOfEachCode) {
    TDralUdpSvr svr(nullptr);
    svr.SetName("UdpSvr1");
    TDralSocketHandle* b = svr.Bindings()->Add();
    b->SetIP("10.0.0.5");
    b->SetPort(4000);
    TDralSocketHandle* blank = svr.Bindings()->Add();
    blank->SetPort(4000);
    const std::string acces = SysText(EACCES);
    struct Case {
        TDralSocketHandle* binding;
        int code;
        int error;
        std::string line;
    } cases[] = {
        {b, 8, 0, "UdpSvr1: Thread listening on 10.0.0.5:4000"},
        {b, 5, EACCES, "UdpSvr1: Error binding socket to 10.0.0.5:4000 - " + acces},
        {b, 18, 3, "UdpSvr1: Last message repeated 3 times for"},
        {b, 2, 7, "UdpSvr1: Cannot allocate memory for 10.0.0.5:4000"},
        {b, 17, EACCES, "UdpSvr1: Handle not active on 10.0.0.5:4000"},
        {b, 21, 0, "UdpSvr1: Report from discarded binding"},
        {b, 21, EACCES, "UdpSvr1: Report from discarded binding - " + acces},
        {b, 99, 0, "UdpSvr1: Undefined result code 99 on 10.0.0.5:4000"},
        {b, 1, EACCES, "UdpSvr1: Object created"},
        {b, 6, 0, "UdpSvr1: Object Destroyed"},
        {nullptr, 20, 0, "UdpSvr1: No active bindings"},
        {nullptr, 14, 0, "UdpSvr1: Receive error on"},
        {nullptr, 14, EACCES, "UdpSvr1: Receive error on - " + acces},
        {nullptr, 2, 0, "UdpSvr1: Cannot allocate memory for"},
        {blank, 8, 0, "UdpSvr1: Thread listening on :4000"},
        {b, 9, 0, "UdpSvr1: Closing socket for 10.0.0.5:4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(svr.DralUdpEvent(c.binding, c.code, c.error), c.line);
    }
}

// Creating the server, setting a property and adding a binding raise no event; udpCreated comes
// only from loading a form.
TEST_F(ServerTest, StartsInactiveWithDeclaredDefaultsAndNoEvent) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    EXPECT_FALSE(svr.Active());
    EXPECT_FALSE(svr.BroadcastEnabled());
    EXPECT_EQ(svr.BufferSize(), 8192);
    EXPECT_EQ(svr.DefaultPort(), 0);
    EXPECT_EQ(svr.Bindings()->Count(), 0);
    svr.setDefaultPort(5000);
    EXPECT_EQ(svr.Bindings()->Add()->Port(), 5000);
    EXPECT_TRUE(r.Events.empty());
    std::vector<AnsiString> names;
    // Collected in the order the class lists them, so the comparison also fixes that order.
    for (const TPropInfo& p : TDralUdpSvr::StaticClass()->OwnProperties()) names.push_back(p.Name);
    const std::vector<AnsiString> expected = {"Active",   "BroadcastEnabled", "BufferSize",
                                              "DefaultPort", "Bindings",      "OnUDPRead",
                                              "OnUDPEvent",  "LastTxError"};
    EXPECT_EQ(names, expected);
}

// Each of the four calls, Broadcast included, raises udpNoBindings once with no binding, and a
// binding that is present but not started counts as none.
TEST_F(ServerTest, SendWithoutRunningBindingReportsNoActiveBindingsOncePerCall) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    svr.Send("127.0.0.1", 9, AnsiString("a"));
    svr.Send("127.0.0.1", 9, "b", 1);
    svr.Broadcast("c");
    AddLoopbackBinding(svr); // present but not active
    svr.Send("127.0.0.1", 9, AnsiString("d"));
    const TEventRecord none{nullptr, udpNoBindings, 0};
    EXPECT_EQ(r.Events, std::vector<TEventRecord>(4, none));
    EXPECT_EQ(r.LastSender, &svr);
}

// With no bindings the result is 0; with one it is that binding's result, 10 for an unstarted
// binding.
TEST_F(ServerTest, LastTxErrorIsTheLastBindingsResult) {
    TDralUdpSvr svr(nullptr);
    EXPECT_EQ(svr.LastTxError(), 0);
    AddLoopbackBinding(svr);
    EXPECT_EQ(svr.LastTxError(), 10);
}

// The replaced collection is freed, setting the same pointer again keeps it, and nullptr throws
// EListError while leaving the current collection in place.
TEST_F(ServerTest, ReplacingBindingsFreesTheOldCollectionAndRefusesNone) {
    TDralUdpSvr svr(nullptr);
    AddLoopbackBinding(svr);
    auto* fresh = new TDralSocketHandles(&svr);
    fresh->Add()->SetPort(7);
    svr.setBindings(fresh);
    EXPECT_EQ(svr.Bindings(), fresh);
    svr.setBindings(fresh); // the same: kept, not freed
    EXPECT_EQ(svr.Bindings()->Items(0)->Port(), 7);
    EXPECT_THROW(svr.setBindings(nullptr), EListError);
    EXPECT_EQ(svr.Bindings(), fresh);
}

TEST_F(ServerTest, DestroyingAnActiveServerReportsDestroyedAndNothingMore) {
    TRecorder r;
    auto* svr = new TDralUdpSvr(nullptr);
    r.Attach(*svr);
    TDralSocketHandle* b1 = AddLoopbackBinding(*svr);
    TDralSocketHandle* b2 = AddLoopbackBinding(*svr);
    svr->setActive(true);
    ASSERT_TRUE(WaitListening(r, b1));
    ASSERT_TRUE(WaitListening(r, b2));
    // Cleared so that only what the destruction raises is compared.
    r.Events.clear();
    delete svr;
    ASSERT_TRUE(WaitAllListenersGone());
    // Pumped after the listeners are gone, so any report still queued from them would show up as
    // an extra event.
    Pump([] { return false; }, 50); // anything still queued would arrive now
    EXPECT_EQ(r.Events, std::vector<TEventRecord>({{nullptr, udpDestroyed, 0}}));
}

// The blocker holds the port without address reuse, so the binding's bind fails.
TEST_F(ServerTest, ABindingThatCannotStartStallsAloneAndTheLastBindingGivesLastTxError) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TPlainSocket blocker, peer;
    TDralSocketHandle* good = AddLoopbackBinding(svr);
    TDralSocketHandle* bad = AddLoopbackBinding(svr, blocker.Port());
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, good));
    // The bad binding gives starting, a bind error with EADDRINUSE, then closing, while the server
    // stays Active with the good one running.
    ASSERT_TRUE(Pump([&] { return r.Count(bad, udpThreadClosing) == 1; }));
    EXPECT_EQ(r.Codes(bad), (std::vector<int>{udpThreadStarting, udpBindError, udpThreadClosing}));
    for (const auto& e : r.Events) {
        if (e.Code == udpBindError) {
            EXPECT_EQ(e.Error, EADDRINUSE);
        }
    }
    EXPECT_TRUE(svr.Active());
    EXPECT_FALSE(bad->isActive());

    svr.Send("127.0.0.1", peer.Port(), AnsiString("one"));
    std::string bytes;
    unsigned short port = 0;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    // The datagram leaves through the good binding: the sender port the peer sees is good's port.
    EXPECT_EQ(port, good->Port());
    EXPECT_EQ(svr.LastTxError(), 10); // the stalled binding is the last one
    // Moving good to the end makes it the last binding, so LastTxError reads its 0.
    good->SetIndex(1);
    EXPECT_EQ(svr.LastTxError(), 0);

    // Setting the present value does nothing. Only a switch off and on starts the bad binding
    // again, and it fails again, giving a second closing.
    svr.setActive(true); // the present value: the stalled binding is not started again
    EXPECT_FALSE(bad->isActive());
    svr.setActive(false);
    svr.setActive(true);
    EXPECT_TRUE(bad->isActive());
    ASSERT_TRUE(Pump([&] { return r.Count(bad, udpThreadClosing) == 2; }));
    // Switched off so that TearDown finds no listener.
    svr.setActive(false);
}

TEST_F(ServerTest, DatagramsUpToTheLimitLeaveWholeAndLongerOnesAreRefused) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    // The largest IPv4 UDP payload leaves whole; one byte more is the system's send error.
    const std::string largest(65507, 'a');
    svr.Send("127.0.0.1", peer.Port(), AnsiString(largest));
    std::string bytes;
    unsigned short port = 0;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    EXPECT_EQ(bytes, largest);
    svr.Send("127.0.0.1", peer.Port(), AnsiString(65508, 'b'));
    EXPECT_EQ(svr.LastTxError(), EMSGSIZE);
    // The send error is reported both through LastTxError and as a udpSendError event on the
    // binding used.
    EXPECT_EQ(r.Events.back(), (TEventRecord{b, udpSendError, EMSGSIZE}));
    // A text or stream over 65535 bytes would be cut to its length modulo 65536: refused.
    const size_t events = r.Events.size();
    TMemoryStream stream;
    // 65539 bytes would become 65539 mod 65536 = 3 bytes, so Send throws EStreamError for both the
    // text and the stream and raises no event.
    const std::string tooLong(65536 + 3, 'c');
    stream.WriteBuffer(tooLong.data(), int(tooLong.size()));
    EXPECT_THROW(svr.Send("127.0.0.1", peer.Port(), AnsiString(tooLong)), EStreamError);
    EXPECT_THROW(svr.Send("127.0.0.1", peer.Port(), &stream), EStreamError);
    EXPECT_EQ(r.Events.size(), events);
    svr.Send("127.0.0.1", peer.Port(), AnsiString("after"));
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    EXPECT_EQ(bytes, "after"); // nothing of the refused ones arrived before it
}
