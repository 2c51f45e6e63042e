// A listener hands every datagram waiting at its wake-up to the main thread in one request:
// each still its own OnUDPRead with its own sender and cut, in order; a flood beyond the
// slots is taken on by the main thread; a stop asked for in the middle of a batch ends it; a
// handler may pump the loop; a batch that has had its time lets the loop run a pass before
// the rest; datagrams that keep coming are taken by the main thread without the listeners.
#include "udp/Draludplistener.h"
#include "udp/Dralrxslots.h"

#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>

using namespace udptest;

namespace {

// The next gGather datagrams to port gGatherPort are taken by one receive, as when a burst
// was already waiting: the receive is held until all of them have arrived.
std::atomic<int> gGather{0};
std::atomic<unsigned short> gGatherPort{0};

unsigned short LocalPort(int s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

int GatheringReceive(int s, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
    const int want = LocalPort(s) == gGatherPort ? gGather.exchange(0) : 0;
    if (want <= 0) return ::recvmmsg(s, messages, count, flags, timeout);
    int got = 0;
    while (got < want && unsigned(got) < count) {
        const unsigned room = std::min(count - unsigned(got), unsigned(want - got));
        const int n = ::recvmmsg(s, messages + got, room, flags, timeout);
        if (n < 0) return got > 0 ? got : n;
        got += n;
    }
    return got;
}

// Gathers as above; a receive that only takes what is waiting fails once with gMoreError.
std::atomic<int> gMoreError{0};
int GatheringThenFailingMore(int s, mmsghdr* messages, unsigned count, int flags,
                             timespec* timeout) {
    if ((flags & MSG_DONTWAIT) != 0) {
        if (const int error = gMoreError.exchange(0)) {
            errno = error;
            return -1;
        }
    }
    return GatheringReceive(s, messages, count, flags, timeout);
}

std::atomic<long> gTicks{0};
// A clock standing still: a batch never runs out of time.
std::chrono::steady_clock::time_point StillClock() { return {}; }
// A clock one millisecond further at every reading.
std::chrono::steady_clock::time_point TickingClock() {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(++gTicks));
}

// Counts the main loop's passes: an idle hook runs once at the end of every pass.
class TPassCounter {
public:
    TPassCounter() : FHook(MainLoop().AddIdleHook([this] { ++Passes; })) {}
    ~TPassCounter() { MainLoop().RemoveIdleHook(FHook); }
    long Passes = 0;

private:
    int FHook;
};

// The recorder's datagrams with the pass each arrived in.
class TPassRecorder : public TRecorder {
public:
    explicit TPassRecorder(const TPassCounter& counter) : FCounter(counter) {}
    void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding) {
        TRecorder::UdpRead(Sender, AData, ABinding);
        PassOf.push_back(FCounter.Passes);
        if (OnRead) OnRead(Data.size());
    }
    void Attach(TDralUdpSvr& server) {
        TRecorder::Attach(server);
        server.SetOnUDPRead(TUDPReadEvent(this, &TPassRecorder::UdpRead));
    }
    std::vector<std::string> Bytes() const {
        std::vector<std::string> bytes;
        for (const auto& d : Data) bytes.push_back(d.Bytes);
        return bytes;
    }
    std::vector<long> PassOf;
    // Called after the n-th datagram was recorded.
    std::function<void(size_t n)> OnRead;

private:
    const TPassCounter& FCounter;
};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { TDralUdpListener::SetReceiveCall(&GatheringReceive); }
    void TearDown() override {
        gGather = 0;
        gMoreError = 0;
        TDralUdpListener::SetReceiveCall(nullptr);
        TDralUdpListener::SetClock(nullptr);
        EXPECT_TRUE(WaitAllListenersGone());
    }
    // The next `count` datagrams to the binding's port arrive as one burst.
    static void GatherNext(TDralSocketHandle* binding, int count) {
        gGatherPort = binding->Port();
        gGather = count;
    }
    // A server with one loopback binding of 16-byte slots, whose first batch is held until it
    // fills every slot.
    struct TFullBatchServer {
        TFullBatchServer() {
            Recorder.Attach(Server);
            Server.setBufferSize(16);
            Binding = AddLoopbackBinding(Server);
            GatherNext(Binding, Slots);
        }
        bool Start() {
            Server.setActive(true);
            return WaitListening(Recorder, Binding);
        }
        TPassCounter Counter;
        TPassRecorder Recorder{Counter};
        TDralUdpSvr Server{nullptr}; // freed first: it reports its destruction to the recorder
        TDralSocketHandle* Binding = nullptr;
        const int Slots = int(TDralRxSlots(16).Capacity());
    };
};

} // namespace

TEST_F(BatchTest, EveryDatagramOfABurstIsItsOwnReadInOrderWithinOnePass) {
    TDralUdpListener::SetClock(&StillClock);
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    svr.setBufferSize(16);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    GatherNext(b, 6);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket p1, p2;
    struct Case {
        const TPlainSocket& from;
        std::string sent;
        std::string read;
    } cases[] = {
        {p1, "one", "one"},
        {p2, "two-two", "two-two"},
        {p1, "", ""},
        {p2, "0123456789abcdefghij", "0123456789abcdef"},
        {p1, "five", "five"},
        {p2, "six", "six"},
        // After the burst, datagrams as they come.
        {p1, "seven", "seven"},
        {p2, "eight", "eight"},
        {p1, "nine", "nine"},
    };
    for (const Case& c : cases) ASSERT_TRUE(c.from.SendTo(b->Port(), c.sent));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= std::size(cases); }));
    Pump([] { return false; }, 20); // anything delivered twice would arrive now
    ASSERT_EQ(r.Data.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sent);
        EXPECT_EQ(r.Data[i].Bytes, cases[i].read);
        EXPECT_EQ(r.Data[i].Binding, b);
        EXPECT_EQ(r.Data[i].PeerIP, "127.0.0.1");
        EXPECT_EQ(r.Data[i].PeerPort, cases[i].from.Port());
        EXPECT_EQ(r.Data[i].StartPosition, 0);
    }
    // The burst took one request: the loop made no pass between its datagrams.
    EXPECT_EQ(std::count(r.PassOf.begin(), r.PassOf.begin() + 6, r.PassOf[0]), 6);
}

// A burst that fills every slot: the main thread takes what is still waiting itself, within
// the same pass, each datagram once and in order. An empty socket, or a batch with a free
// slot, ends it.
TEST_F(BatchTest, AFloodBeyondTheSlotsIsTakenInOrderWithinOnePass) {
    TDralUdpListener::SetClock(&StillClock);
    TFullBatchServer s;
    ASSERT_TRUE(s.Start());
    TPlainSocket peer;
    std::vector<std::string> sent;
    for (int i = 0; i < 3 * s.Slots + 5; ++i) {
        sent.push_back("d" + std::to_string(i));
        ASSERT_TRUE(peer.SendTo(s.Binding->Port(), sent.back()));
    }
    const TPassRecorder& r = s.Recorder;
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= sent.size(); }));
    ASSERT_TRUE(peer.SendTo(s.Binding->Port(), "later"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() > sent.size(); }));
    sent.push_back("later");
    EXPECT_EQ(r.Bytes(), sent);
    EXPECT_EQ(std::count(r.PassOf.begin(), r.PassOf.end(), r.PassOf.front()), 3 * s.Slots + 5);
    EXPECT_GT(r.PassOf.back(), r.PassOf.front());
}

// A failure of the main thread's receive is the listener's, as if its own receive had met it:
// reported once, the socket reopened, and what comes next arrives. The clock stands still: a
// batch whose time ran out at its last datagram would leave the socket watched, not read.
TEST_F(BatchTest, AFailureWhileTakingMoreIsReportedAndTheListenerGoesOn) {
    TDralUdpListener::SetClock(&StillClock);
    TDralUdpListener::SetReceiveCall(&GatheringThenFailingMore);
    TFullBatchServer s;
    gMoreError = ECONNREFUSED;
    ASSERT_TRUE(s.Start());
    TPlainSocket peer;
    for (int i = 0; i < s.Slots; ++i) ASSERT_TRUE(peer.SendTo(s.Binding->Port(), "x"));
    const TPassRecorder& r = s.Recorder;
    TDralSocketHandle* b = s.Binding;
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpReceiveError) == 1; }));
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpListening) == 2; }));
    ASSERT_TRUE(peer.SendTo(b->Port(), "after"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() > size_t(s.Slots); }));
    EXPECT_EQ(r.Data.size(), size_t(s.Slots) + 1);
    EXPECT_EQ(r.Data.back().Bytes, "after");
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening, udpReceiveError,
                                            udpSocketClosed, udpListening}));
    for (const auto& e : r.Events) {
        if (e.Code == udpReceiveError) {
            EXPECT_EQ(e.Error, ECONNREFUSED);
        }
    }
}

TEST_F(BatchTest, ABatchThatHasHadItsTimeLetsTheLoopPassBeforeTheRest) {
    TDralUdpListener::SetClock(&TickingClock);
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    GatherNext(b, 10);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
        sent.push_back("d" + std::to_string(i));
        ASSERT_TRUE(peer.SendTo(b->Port(), sent.back()));
    }
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= sent.size(); }));
    Pump([] { return false; }, 20);
    EXPECT_EQ(r.Bytes(), sent);
    // Every reading of the clock is a millisecond on: a pass comes after the budget's worth.
    const long budget = TDralUdpListener::DeliveryBudget.count();
    for (long pass : r.PassOf) {
        SCOPED_TRACE(pass);
        EXPECT_LE(std::count(r.PassOf.begin(), r.PassOf.end(), pass), budget);
    }
    EXPECT_GT(r.PassOf.back(), r.PassOf.front());
}

// However a handler stops the binding in the middle of a batch, the rest is not delivered and
// nothing of the binding or server is touched after it.
TEST_F(BatchTest, AStopAskedByAHandlerInTheMiddleOfABatchDeliversNothingAfterIt) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<TDralUdpSvr>&, TDralSocketHandle*)> stop;
    } cases[] = {
        {"server inactive", [](auto& svr, TDralSocketHandle*) { svr->setActive(false); }},
        {"binding inactive", [](auto&, TDralSocketHandle* b) { b->setActive(false); }},
        {"binding destroyed", [](auto&, TDralSocketHandle* b) { delete b; }},
        {"server destroyed", [](auto& svr, TDralSocketHandle*) { svr.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPassCounter counter;
        TPassRecorder r(counter);
        auto svr = std::make_unique<TDralUdpSvr>(nullptr);
        r.Attach(*svr);
        TDralSocketHandle* b = AddLoopbackBinding(*svr);
        GatherNext(b, 5);
        svr->setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        r.OnRead = [&](size_t n) {
            if (n == 2) c.stop(svr, b);
        };
        TPlainSocket peer;
        for (const char* text : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(peer.SendTo(b->Port(), text));
        ASSERT_TRUE(Pump([&] { return r.Data.size() >= 2; }));
        EXPECT_TRUE(WaitAllListenersGone());
        Pump([] { return false; }, 20);
        EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"a", "b"}));
        r.OnRead = nullptr;
        svr.reset();
    }
}

// A handler that pumps the loop sees other bindings' datagrams; its own batch goes on after it
// returns, each datagram once and in order.
TEST_F(BatchTest, AHandlerThatPumpsTheLoopInTheMiddleOfABatch) {
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* a = AddLoopbackBinding(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    GatherNext(a, 4);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, a));
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    bool pumped = false;
    r.OnRead = [&](size_t n) {
        if (n != 2) return;
        ASSERT_TRUE(peer.SendTo(b->Port(), "to b"));
        pumped = Pump([&] { return r.Data.size() == 3; });
    };
    for (const char* text : {"a1", "a2", "a3", "a4"}) ASSERT_TRUE(peer.SendTo(a->Port(), text));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= 5; }));
    Pump([] { return false; }, 20);
    EXPECT_TRUE(pumped);
    EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"a1", "a2", "to b", "a3", "a4"}));
    ASSERT_EQ(r.Data.size(), 5u);
    EXPECT_EQ(r.Data[2].Binding, b);
    EXPECT_EQ(r.Data[3].Binding, a);
    r.OnRead = nullptr;
}

namespace {

// Receives that wait for a datagram (a listener's, never the main thread's), by local port.
std::atomic<int> gWaitingReceives{0};
std::atomic<unsigned short> gCountedPorts[3];
int CountingReceive(int s, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
    if ((flags & MSG_DONTWAIT) == 0) {
        const unsigned short port = LocalPort(s);
        for (const auto& counted : gCountedPorts) gWaitingReceives += counted == port;
    }
    return ::recvmmsg(s, messages, count, flags, timeout);
}

} // namespace

// Once a listener has handed its first batch over, the main thread takes what follows from the
// socket in its own loop: datagrams that keep coming, to one binding or several, cost no
// listener a further receive and so no hand-over between threads, and they still arrive each
// once, in order, from their own binding.
TEST_F(BatchTest, DatagramsThatKeepComingAreTakenWithoutTheListeners) {
    TDralUdpListener::SetReceiveCall(&CountingReceive);
    for (const int bindings : {1, 3}) {
        SCOPED_TRACE(bindings);
        TPassCounter counter;
        TPassRecorder r(counter);
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        std::vector<TDralSocketHandle*> b;
        for (int i = 0; i < bindings; ++i) {
            b.push_back(AddLoopbackBinding(svr));
            gCountedPorts[i] = b.back()->Port();
        }
        svr.setActive(true);
        for (TDralSocketHandle* binding : b) ASSERT_TRUE(WaitListening(r, binding));
        TPlainSocket peer;
        std::map<TDralSocketHandle*, std::vector<std::string>> sent, read;
        for (size_t round = 0, total = 0; round < 5; ++round) {
            for (TDralSocketHandle* binding : b) {
                sent[binding].push_back(std::to_string(binding->Port()) + "/" +
                                        std::to_string(round));
                ASSERT_TRUE(peer.SendTo(binding->Port(), sent[binding].back()));
            }
            total += b.size();
            ASSERT_TRUE(Pump([&] { return r.Data.size() >= total; }));
        }
        Pump([] { return false; }, 20);
        for (const TDatagram& d : r.Data) read[d.Binding].push_back(d.Bytes);
        EXPECT_EQ(read, sent);
        // Each listener's first receive, which found the first datagram; none after it.
        EXPECT_EQ(gWaitingReceives.exchange(0), bindings);
        svr.setActive(false);
        for (auto& counted : gCountedPorts) counted = 0;
    }
}

// A handler that waits in the loop while more datagrams for its own binding wait in the socket:
// they keep their turn until the handler returns, and the loop sleeps meanwhile rather than
// finding the socket readable at every wait.
TEST_F(BatchTest, AHandlerWaitingInTheLoopLeavesItsOwnDatagramsWaitingAndTheLoopAsleep) {
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    // The first datagram is the listener's; the second is taken from the watched socket.
    ASSERT_TRUE(peer.SendTo(b->Port(), "first"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() == 1; }));
    long passesWhileWaiting = -1;
    r.OnRead = [&](size_t n) {
        if (n != 2) return;
        ASSERT_TRUE(peer.SendTo(b->Port(), "third"));
        const long before = counter.Passes;
        Pump([] { return false; }, 50);
        passesWhileWaiting = counter.Passes - before;
        EXPECT_EQ(r.Data.size(), 2u);
    };
    ASSERT_TRUE(peer.SendTo(b->Port(), "second"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= 3; }));
    EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"first", "second", "third"}));
    // A pass every few milliseconds at most while nothing is due; a loop that never sleeps
    // makes thousands.
    EXPECT_GE(passesWhileWaiting, 0);
    EXPECT_LT(passesWhileWaiting, 100);
    r.OnRead = nullptr;
}

// A handler that stops its own binding and then throws: the exception is reported, nothing more
// is delivered, and the listener ends.
TEST_F(BatchTest, AHandlerThatStopsItsBindingAndThrows) {
    std::vector<AnsiString> reported;
    MainLoop().SetExceptionHandler(
        [&](std::exception_ptr error) { reported.push_back(ExceptionMessage(error)); });
    {
        TPassCounter counter;
        TPassRecorder r(counter);
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* b = AddLoopbackBinding(svr);
        GatherNext(b, 3);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        r.OnRead = [&](size_t n) {
            if (n != 1) return;
            b->setActive(false);
            throw EConvertError("stopped and failed");
        };
        TPlainSocket peer;
        for (const char* text : {"a", "b", "c"}) ASSERT_TRUE(peer.SendTo(b->Port(), text));
        EXPECT_TRUE(Pump([&] { return reported.size() == 1; }));
        EXPECT_TRUE(WaitAllListenersGone());
        Pump([] { return false; }, 20);
        EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"a"}));
        r.OnRead = nullptr;
    }
    MainLoop().SetExceptionHandler(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "stopped and failed");
}
