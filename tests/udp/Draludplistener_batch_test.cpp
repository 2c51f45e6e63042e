// A listener hands every datagram waiting at its wake-up to the main thread in one request:
// each still its own OnUDPRead with its own sender and cut, in order; a stop asked for in the
// middle of a batch ends it, and what the listener received ahead with it; a handler may pump
// the loop; a batch that has had its time lets the loop run a pass before the rest. While the
// main thread is busy the listener receives the next batch, and an event still comes after
// every datagram received before it.
#include "udp/Draludplistener.h"

#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace udptest;

namespace {

// The next gGather datagrams to port gGatherPort are taken by one receive, as when a burst
// was already waiting: the receive is held until all of them have arrived.
std::atomic<int> gGather{0};
std::atomic<unsigned short> gGatherPort{0};
// Datagrams the receives on port gGatherPort have taken.
std::atomic<int> gTaken{0};
// The receive after the next burst fails once.
std::atomic<bool> gFailAfterBurst{false};
std::atomic<bool> gFailNow{false};

unsigned short LocalPort(int s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

int Gather(int s, mmsghdr* messages, unsigned count, int flags, timespec* timeout, int want) {
    int got = 0;
    while (got < want && unsigned(got) < count) {
        const unsigned room = std::min(count - unsigned(got), unsigned(want - got));
        const int n = ::recvmmsg(s, messages + got, room, flags, timeout);
        if (n < 0) return got > 0 ? got : n;
        got += n;
    }
    if (gFailAfterBurst.exchange(false)) gFailNow = true;
    return got;
}

int GatheringReceive(int s, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
    if (LocalPort(s) != gGatherPort) return ::recvmmsg(s, messages, count, flags, timeout);
    if (gFailNow.exchange(false)) {
        errno = EIO;
        return -1;
    }
    const int want = gGather.exchange(0);
    const int got = want > 0 ? Gather(s, messages, count, flags, timeout, want)
                             : ::recvmmsg(s, messages, count, flags, timeout);
    if (got > 0) gTaken += got;
    return got;
}

// Waits, without serving the main loop, until the listener has taken `count` datagrams in all:
// what it takes while a handler holds the main thread, it took ahead of delivery.
bool WaitTaken(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (gTaken < count)
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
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
    void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int iWinError) {
        TRecorder::UdpEvent(Sender, ABinding, iDralEvent, iWinError);
        ReadsBefore.push_back(Data.size());
    }
    void Attach(TDralUdpSvr& server) {
        TRecorder::Attach(server);
        server.SetOnUDPRead(TUDPReadEvent(this, &TPassRecorder::UdpRead));
        server.SetOnUDPEvent(TUDPEventEvent(this, &TPassRecorder::UdpEvent));
    }
    std::vector<std::string> Bytes() const {
        std::vector<std::string> bytes;
        for (const auto& d : Data) bytes.push_back(d.Bytes);
        return bytes;
    }
    std::vector<long> PassOf;
    // For each event, the datagrams read before it.
    std::vector<size_t> ReadsBefore;
    // Called after the n-th datagram was recorded.
    std::function<void(size_t n)> OnRead;

private:
    const TPassCounter& FCounter;
};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDralUdpListener::SetReceiveCall(&GatheringReceive);
        gTaken = 0;
    }
    void TearDown() override {
        gGather = 0;
        gFailAfterBurst = false;
        gFailNow = false;
        TDralUdpListener::SetReceiveCall(nullptr);
        TDralUdpListener::SetClock(nullptr);
        EXPECT_TRUE(WaitAllListenersGone());
    }
    // The next `count` datagrams to the binding's port arrive as one burst.
    static void GatherNext(TDralSocketHandle* binding, int count) {
        gGatherPort = binding->Port();
        gGather = count;
    }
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
        TPlainSocket peer;
        bool tookAhead = false;
        r.OnRead = [&](size_t n) {
            if (n != 2) return;
            // The listener holds the next datagram too when the stop comes.
            tookAhead = peer.SendTo(b->Port(), "f") && WaitTaken(6);
            c.stop(svr, b);
        };
        for (const char* text : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(peer.SendTo(b->Port(), text));
        ASSERT_TRUE(Pump([&] { return r.Data.size() >= 2; }));
        EXPECT_TRUE(WaitAllListenersGone());
        Pump([] { return false; }, 20);
        EXPECT_TRUE(tookAhead);
        EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"a", "b"}));
        r.OnRead = nullptr;
        svr.reset();
        gTaken = 0;
    }
}

// A handler that holds the main thread does not hold the listener: the datagrams sent
// meanwhile are taken from the socket, and delivered after it in order.
TEST_F(BatchTest, TheListenerReceivesTheNextBatchWhileAHandlerHoldsTheMainThread) {
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    gGatherPort = b->Port();
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    bool tookAhead = false;
    r.OnRead = [&](size_t n) {
        if (n == 1) tookAhead = peer.SendTo(b->Port(), "b") && WaitTaken(2);
    };
    ASSERT_TRUE(peer.SendTo(b->Port(), "a"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= 2; }));
    ASSERT_TRUE(peer.SendTo(b->Port(), "c"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= 3; }));
    Pump([] { return false; }, 20);
    EXPECT_TRUE(tookAhead);
    EXPECT_EQ(r.Bytes(), (std::vector<std::string>{"a", "b", "c"}));
    r.OnRead = nullptr;
}

// While a handler holds the main thread, the listener goes on taking datagrams, far more than a
// batch, into its ring; when the ring is full it waits, and the rest follow once the main thread
// frees it. Every datagram arrives whole and in order, over several laps of the ring.
TEST_F(BatchTest, AListenerTakesManyDatagramsAheadAndDeliversThemInOrderOverTheRing) {
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    svr.setBufferSize(1200);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    gGatherPort = b->Port();
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    std::vector<std::string> sent;
    auto send = [&](int count) {
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const int n = int(sent.size());
            sent.push_back(std::string(900 + n % 64, char('A' + n % 26)) + std::to_string(n));
            ok = peer.SendTo(b->Port(), sent.back());
        }
        return ok;
    };
    // A ring of 256 KiB holds about 260 of these; the socket's queue never has to hold many.
    const int ahead = 200;
    bool tookAhead = false;
    r.OnRead = [&](size_t n) {
        if (n != 1) return;
        bool ok = true;
        for (int i = 0; i < ahead && ok; i += 10) ok = send(10) && WaitTaken(int(sent.size()) - 20);
        tookAhead = ok && WaitTaken(1 + ahead) && send(100);
    };
    ASSERT_TRUE(send(1));
    ASSERT_TRUE(Pump([&] { return r.Data.size() >= size_t(1 + ahead + 100); }));
    EXPECT_TRUE(tookAhead);
    for (int lap = 0; lap < 5; ++lap) {
        ASSERT_TRUE(send(100));
        ASSERT_TRUE(Pump([&] { return r.Data.size() >= sent.size(); }));
    }
    Pump([] { return false; }, 20);
    EXPECT_EQ(r.Bytes(), sent);
    r.OnRead = nullptr;
}

// The receive after a burst fails while the burst is still being delivered, a few datagrams a
// pass: its event comes after the whole burst, then the listener goes on.
TEST_F(BatchTest, AnEventComesAfterEveryDatagramReceivedBeforeIt) {
    TDralUdpListener::SetClock(&TickingClock);
    TPassCounter counter;
    TPassRecorder r(counter);
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    GatherNext(b, 10);
    gFailAfterBurst = true;
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(peer.SendTo(b->Port(), "d" + std::to_string(i)));
    ASSERT_TRUE(Pump([&] { return r.Count(b, udpListening) == 2; }));
    ASSERT_TRUE(peer.SendTo(b->Port(), "after"));
    ASSERT_TRUE(Pump([&] { return r.Data.size() == 11; }));
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening, udpReceiveError,
                                            udpSocketClosed, udpListening}));
    ASSERT_EQ(r.ReadsBefore.size(), 5u);
    EXPECT_EQ(r.ReadsBefore[2], 10u) << "the receive error came after this many datagrams";
    EXPECT_EQ(r.Bytes().back(), "after");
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
