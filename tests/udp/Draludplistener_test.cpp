// Listener threads on real loopback sockets: address conversion, round trips between servers
// and with a plain socket, cut datagrams, sends while starting, broadcast permission, receive
// failures, and stopping listeners while datagrams keep arriving.
#include "udp/Draludplistener.h"

#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

using namespace udptest;

namespace {

class ListenerTest : public ::testing::Test {
protected:
    void TearDown() override {
        TDralUdpListener::SetReceiveCall(nullptr);
        EXPECT_TRUE(WaitAllListenersGone());
    }
};

std::atomic<int> gFailuresLeft{0};

int FailingReceive(int s, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
    if (gFailuresLeft.load() > 0) {
        if (gFailuresLeft.load() < 1000) --gFailuresLeft;
        errno = EIO;
        return -1;
    }
    return ::recvmmsg(s, messages, count, flags, timeout);
}

// A receive that never sees the wake-up datagram, as when it is dropped on a full queue.
int LosingWakeUps(int s, mmsghdr* messages, unsigned, int flags, timespec* timeout) {
    for (;;) {
        const int n = ::recvmmsg(s, messages, 1, flags, timeout);
        if (n != 1 || messages[0].msg_len != 8 ||
            std::memcmp(messages[0].msg_hdr.msg_iov->iov_base, "ShutDown", 8) != 0)
            return n;
    }
}

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name)) names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

} // namespace

TEST(AddressTest, DottedQuadsConvertWithoutRangeTest) {
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"10.0.0.5", "10.0.0.5"},
        {"1.2.4.300", "1.2.5.44"},
        {"10.0.0.-1", "255.255.255.255"},
        {"", "0.0.0.0"},
        {"192.168.1", "0.0.0.0"},
        {"1.2.3.4.5", "0.0.0.0"},
        {"1.2.3.4.", "0.0.0.0"},
        {"localhost", "0.0.0.0"},
        {"a.b.c.d", "0.0.0.0"},
        {" 1.2.3.4 ", "1.2.3.4"},
        {"1..3.4", "1.0.3.4"},
        {"255.255.255.255", "255.255.255.255"},
        {"100.99.9.0", "100.99.9.0"},
        {"001.002.003.004", "1.2.3.4"},
        {"1.2.3.0004", "1.2.3.4"},
        {"1.2.3.256", "1.2.3.0"},
        {"1.2.3.4x", "1.2.3.0"},
        {"1.2.3.-0", "1.2.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetToAnsi(AnsiToNet(c.text)), c.address);
    }
    const unsigned char loop[4] = {127, 0, 0, 1};
    unsigned int raw;
    std::memcpy(&raw, loop, 4);
    EXPECT_EQ(NetToAnsi(raw), "127.0.0.1");
    EXPECT_EQ(AnsiToNet("127.0.0.1"), raw);
}

TEST_F(ListenerTest, TextsStreamsBuffersAndEmptyDatagramsTravelBetweenServers) {
    TRecorder ra, rb;
    TDralUdpSvr a(nullptr), b(nullptr);
    a.SetName("UdpSvr1");
    ra.Attach(a);
    rb.Attach(b);
    TDralSocketHandle* ba = AddLoopbackBinding(a);
    TDralSocketHandle* bb = AddLoopbackBinding(b);
    a.setActive(true);
    b.setActive(true);
    ASSERT_TRUE(WaitListening(ra, ba));
    ASSERT_TRUE(WaitListening(rb, bb));

    TMemoryStream stream;
    stream.WriteBuffer("stream\0body", 11); // left at its end: still sent whole
    const std::string binary("\x00\xff\x01ShutDown", 11);
    a.Send("127.0.0.1", bb->Port(), AnsiString("hello"));
    a.Send("127.0.0.1", bb->Port(), &stream);
    a.Send("127.0.0.1", bb->Port(), binary.data(), static_cast<unsigned short>(binary.size()));
    a.Send("127.0.0.1", bb->Port(), AnsiString());
    // Without a stop request the wake-up text is ordinary data.
    a.Send("127.0.0.1", bb->Port(), AnsiString("ShutDown"));
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(a.LastTxError(), 0);
    ASSERT_TRUE(Pump([&] { return rb.Data.size() == 5; }));
    const std::vector<std::string> expected = {"hello", std::string("stream\0body", 11), binary,
                                               "", "ShutDown"};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rb.Data[i].Bytes, expected[i]);
        EXPECT_EQ(rb.Data[i].Binding, bb);
        EXPECT_EQ(rb.Data[i].PeerIP, "127.0.0.1");
        EXPECT_EQ(rb.Data[i].PeerPort, ba->Port());
        EXPECT_EQ(rb.Data[i].StartPosition, 0);
    }
    EXPECT_EQ(rb.LastSender, &b);
    const std::string cut = "UdpSvr1_127.0.0.1:" + std::to_string(ba->Port());
    const auto names = ThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), cut.substr(0, 15)), names.end());
}

TEST_F(ListenerTest, APlainSocketSendsToAndReceivesFromTheServer) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b1 = AddLoopbackBinding(svr);
    TDralSocketHandle* b2 = AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b1));
    ASSERT_TRUE(WaitListening(r, b2));
    TPlainSocket peer;
    ASSERT_TRUE(peer.SendTo(b2->Port(), "ping"));
    ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
    EXPECT_EQ(r.Data[0].Bytes, "ping");
    EXPECT_EQ(r.Data[0].Binding, b2);
    EXPECT_EQ(r.Data[0].PeerPort, peer.Port());

    // Every running binding sends its own copy, from its own port.
    svr.Send("127.0.0.1", peer.Port(), AnsiString("pong"));
    std::set<unsigned short> from;
    for (int i = 0; i < 2; ++i) {
        std::string bytes;
        unsigned short port = 0;
        ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
        EXPECT_EQ(bytes, "pong");
        from.insert(port);
    }
    EXPECT_EQ(from, (std::set<unsigned short>{b1->Port(), b2->Port()}));
    EXPECT_EQ(svr.LastTxError(), 0);
}

TEST_F(ListenerTest, ABindingStillStartingSendsNothingAndReportsNothing) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setActive(true);
    // The listener waits for the main thread to take its event 7: it cannot be listening yet.
    TPlainSocket peer;
    svr.Send("127.0.0.1", peer.Port(), AnsiString("early"));
    EXPECT_TRUE(r.Events.empty());
    EXPECT_EQ(svr.LastTxError(), 0);
    ASSERT_TRUE(WaitListening(r, b));
    svr.Send("127.0.0.1", peer.Port(), AnsiString("late"));
    std::string bytes;
    unsigned short port = 0;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    EXPECT_EQ(bytes, "late"); // the early one never left
}

// Bound to the loopback address, so that the broadcast goes out on the loopback device only.
TEST_F(ListenerTest, BroadcastNeedsBroadcastEnabled) {
    // A send-error handler may send again from the same thread: the socket lock is re-entrant.
    struct TRetry : TObject {
        TRecorder* Recorder;
        unsigned short Port;
        void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int iWinError) {
            Recorder->UdpEvent(Sender, ABinding, iDralEvent, iWinError);
            if (iDralEvent == udpSendError)
                static_cast<TDralUdpSvr*>(Sender)->Send("127.0.0.1", Port, AnsiString("retry"));
        }
    } retry;
    TRecorder r;
    TPlainSocket peer;
    retry.Recorder = &r;
    retry.Port = peer.Port();
    TDralUdpSvr svr(nullptr); // goes first: it reports its destruction to the handler
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.SetOnUDPEvent(TUDPEventEvent(&retry, &TRetry::UdpEvent));
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    svr.Broadcast(FreePort(), "to all");
    EXPECT_EQ(r.Events.back(), (TEventRecord{b, udpSendError, EACCES}));
    EXPECT_EQ(svr.LastTxError(), 0); // the retry's result
    std::string bytes;
    unsigned short port = 0;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    EXPECT_EQ(bytes, "retry");
    svr.setBroadcast(true);
    svr.Broadcast(FreePort(), "to all");
    EXPECT_EQ(svr.LastTxError(), 0);
    EXPECT_EQ(r.Count(b, udpSockOptError), 0);
    EXPECT_EQ(r.Count(b, udpSendError), 1);
}

TEST_F(ListenerTest, AFailingReceiveReopensTheSocketAndGoesOn) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    gFailuresLeft = 4; // enough to reach the pause between reopenings
    TDralUdpListener::SetReceiveCall(&FailingReceive);
    svr.setActive(true);
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpListening) == 5; }));
    TPlainSocket peer;
    ASSERT_TRUE(peer.SendTo(b->Port(), "after"));
    ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
    std::vector<int> expected = {udpThreadStarting, udpListening};
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {udpReceiveError, udpSocketClosed, udpListening});
    EXPECT_EQ(r.Codes(b), expected);
    for (const auto& e : r.Events) {
        if (e.Code == udpReceiveError) {
            EXPECT_EQ(e.Error, EIO);
        }
    }
    EXPECT_EQ(r.Data[0].Bytes, "after");
}

TEST_F(ListenerTest, AListenerThatKeepsFailingStillStopsAtOnce) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    gFailuresLeft = 1000000; // never succeeds
    TDralUdpListener::SetReceiveCall(&FailingReceive);
    svr.setActive(true);
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpReceiveError) >= 4; }));
    svr.setActive(false); // the listener is pausing between reopenings: the request wakes it
    ASSERT_TRUE(WaitAllListenersGone());
    const size_t seen = r.Events.size();
    Pump([] { return false; }, 20);
    EXPECT_EQ(r.Events.size(), seen);
}

TEST_F(ListenerTest, StoppingWhileAnotherThreadFloodsThePortEndsTheListener) {
    TRecorder r;
    auto svr = std::make_unique<TDralUdpSvr>(nullptr);
    r.Attach(*svr);
    TDralSocketHandle* b = AddLoopbackBinding(*svr);
    const unsigned short port = b->Port();
    svr->setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        TPlainSocket s;
        for (int i = 0; i < 2000000 && !stop; ++i) s.SendTo(port, std::string(512, 'f'));
    });
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= 20; }));
    svr->setActive(false);
    const bool ended = WaitAllListenersGone();
    EXPECT_TRUE(ended);
    const size_t seen = r.Data.size() + r.Events.size();
    Pump([] { return false; }, 20);
    EXPECT_EQ(r.Data.size() + r.Events.size(), seen);
    stop = true;
    flood.join();
}

TEST_F(ListenerTest, ReactivatingRepeatedlyWhileDatagramsArriveIsSafe) {
    TRecorder r;
    auto svr = std::make_unique<TDralUdpSvr>(nullptr);
    r.Attach(*svr);
    TDralSocketHandle* b = AddLoopbackBinding(*svr);
    AddLoopbackBinding(*svr);
    const unsigned short port = b->Port();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        TPlainSocket s;
        for (int i = 0; i < 2000000 && !stop; ++i) s.SendTo(port, "tick");
    });
    for (int round = 0; round < 30; ++round) {
        svr->setActive(true);
        const int listening = r.Count(b, udpListening);
        if (round % 3 == 0) ASSERT_TRUE(Pump([&] { return r.Count(b, udpListening) > listening; }));
        else
            Pump([] { return false; }, 1);
        svr->setActive(false);
    }
    svr.reset();
    stop = true;
    sender.join();
    ASSERT_TRUE(WaitAllListenersGone());
    const size_t seen = r.Data.size() + r.Events.size();
    Pump([] { return false; }, 20);
    EXPECT_EQ(r.Data.size() + r.Events.size(), seen);
    for (const auto& d : r.Data) EXPECT_EQ(d.Bytes, "tick");
}

// Two bindings may share an address and port. A stop wakes its own listener with a datagram to
// that address, which the system may hand to the other socket: that one must not take it as data.
TEST_F(ListenerTest, AStopsWakeUpIsNoDataForABindingOnTheSameAddress) {
    for (int stopped = 0; stopped < 2; ++stopped) {
        SCOPED_TRACE(stopped == 0 ? "first bound stops" : "last bound stops");
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* first = AddLoopbackBinding(svr);
        TDralSocketHandle* second = AddLoopbackBinding(svr, first->Port());
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, first));
        ASSERT_TRUE(WaitListening(r, second));
        (stopped == 0 ? first : second)->setActive(false);
        // A peer's datagram shows that the other listener goes on receiving. Until the stopped
        // socket is closed the system may still hand it that one, so the peer sends again.
        TPlainSocket peer;
        ASSERT_TRUE(Pump([&] {
            peer.SendTo(first->Port(), "after");
            return !r.Data.empty() && r.Data.back().Bytes == "after";
        }));
        for (const auto& d : r.Data) EXPECT_EQ(d.Bytes, "after");
    }
}

// Port 0 lets the system choose; an empty address binds every local address. Such a listener
// still answers, and still stops.
TEST_F(ListenerTest, ListenersOnAnyPortOrAddressAnswerAndStop) {
    struct Case {
        const char* ip;
        bool freePort;
    } cases[] = {{"127.0.0.1", false}, {"", true}, {"", false}, {"192.168.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + (c.freePort ? " on a free port" : " on port 0"));
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* b = svr.Bindings()->Add();
        b->SetIP(c.ip);
        b->SetPort(c.freePort ? FreePort() : 0);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        TPlainSocket peer;
        svr.Send("127.0.0.1", peer.Port(), AnsiString("hi"));
        std::string bytes;
        unsigned short port = 0;
        ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
        EXPECT_NE(port, 0);
        if (c.freePort) {
            EXPECT_EQ(port, b->Port());
        }
        ASSERT_TRUE(peer.SendTo(port, "back"));
        ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
        EXPECT_EQ(r.Data[0].Bytes, "back");
        svr.setActive(false);
        EXPECT_TRUE(WaitAllListenersGone());
    }
}

// The address and port a binding really got can be read while it listens, so that a program
// can tell its peers the port the system chose.
TEST_F(ListenerTest, TheBoundAddressIsTheOneTheSocketGot) {
    struct Case {
        const char* ip;
        bool freePort;
        const char* boundIP;
    } cases[] = {
        {"127.0.0.1", false, "127.0.0.1"},
        {"", false, "0.0.0.0"},
        {"127.0.0.1", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + (c.freePort ? " on a free port" : " on port 0"));
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* b = svr.Bindings()->Add();
        b->SetIP(c.ip);
        b->SetPort(c.freePort ? FreePort() : 0);
        EXPECT_EQ(b->getBoundIP(), "");
        EXPECT_EQ(b->getBoundPort(), 0);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        EXPECT_EQ(b->getBoundIP(), c.boundIP);
        ASSERT_NE(b->getBoundPort(), 0);
        if (c.freePort) {
            EXPECT_EQ(b->getBoundPort(), b->Port());
        }
        TPlainSocket peer;
        ASSERT_TRUE(peer.SendTo(b->getBoundPort(), "to the port told"));
        ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
        EXPECT_EQ(r.Data[0].Bytes, "to the port told");
        svr.setActive(false);
        EXPECT_EQ(b->getBoundIP(), "");
        EXPECT_EQ(b->getBoundPort(), 0);
        EXPECT_TRUE(WaitAllListenersGone());
    }
}

// With address reuse, which the listener asks for, another program's socket may take the port
// of a binding on all addresses for one address of its own. Stopping the binding must send
// that socket nothing: the first datagram it receives is the marker sent after the stop.
TEST_F(ListenerTest, StoppingABindingOnAllAddressesSendsNothingToASocketSharingItsPort) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = svr.Bindings()->Add(); // all local addresses, a port the system picks
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    const unsigned short port = b->getBoundPort();
    const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int reuse = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    timeval wait{5, 0}; // a receive that finds nothing fails after a bounded wait
    ::setsockopt(other, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const sockaddr_in at = TPlainSocket::Loopback(port);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    svr.setActive(false);
    EXPECT_TRUE(WaitAllListenersGone());
    TPlainSocket marker;
    ASSERT_TRUE(marker.SendTo(port, "marker"));
    char bytes[64];
    const ssize_t n = ::recv(other, bytes, sizeof bytes, 0);
    EXPECT_EQ(std::string(bytes, size_t(std::max<ssize_t>(n, 0))), "marker");
    ::close(other);
}

TEST_F(ListenerTest, AStopAskedWhileStartingDeliversNothing) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    AddLoopbackBinding(svr);
    AddLoopbackBinding(svr);
    svr.setActive(true);
    svr.setActive(false); // before the main loop took even event 7
    ASSERT_TRUE(WaitAllListenersGone());
    EXPECT_TRUE(r.Events.empty());
}

TEST_F(ListenerTest, AStopReachesAListenerThatNeverSeesItsWakeUp) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    TDralUdpListener::SetReceiveCall(&LosingWakeUps);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    svr.setActive(false);
    EXPECT_TRUE(WaitAllListenersGone());
}

TEST_F(ListenerTest, AHandlerThatThrowsIsReportedAndTheBindingGoesOn) {
    struct TThrowing : TObject {
        TRecorder* Recorder;
        void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding) {
            Recorder->UdpRead(Sender, AData, ABinding);
            if (Recorder->Data.size() == 1) throw EConvertError("handler failed");
        }
    } throwing;
    std::vector<AnsiString> reported;
    struct TReportTo {
        explicit TReportTo(std::vector<AnsiString>& list) {
            MainLoop().SetExceptionHandler(
                [&list](std::exception_ptr error) { list.push_back(ExceptionMessage(error)); });
        }
        ~TReportTo() { MainLoop().SetExceptionHandler(nullptr); }
    } reportTo(reported);
    TRecorder r;
    throwing.Recorder = &r;
    {
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        svr.SetOnUDPRead(TUDPReadEvent(&throwing, &TThrowing::UdpRead));
        TDralSocketHandle* b = AddLoopbackBinding(svr);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        TPlainSocket peer;
        ASSERT_TRUE(peer.SendTo(b->Port(), "first"));
        ASSERT_TRUE(peer.SendTo(b->Port(), "second"));
        EXPECT_TRUE(Pump([&] { return r.Data.size() == 2 && reported.size() == 1; }));
        EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}));
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "handler failed");
}
