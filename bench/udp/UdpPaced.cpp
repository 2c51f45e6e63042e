// Datagrams at a steady rate: a sender paced to 20 000 datagrams of 64 bytes per second for one
// second, on loopback, into the UDP server's OnUDPRead, beside a plain recvfrom loop that makes
// one main-thread round trip per datagram and a plain recvfrom loop alone. Unlike the
// throughput benchmark (whose feeder waits for each datagram to be taken), nothing holds the
// sender back here, so a receiver that falls behind for longer than its socket's queue lasts
// loses datagrams; the count of lost ones is the result that matters.
// Each receiver is run --rounds times (default 2); the round with the fewest losses counts.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "udp/Draludpsvr.h"

#include "bench/udp/LoopbackSocket.h"

#include "bench/runner/EndToEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace bench_udp;

using namespace e2e;
using namespace std::chrono_literals;

constexpr int kRate = 20000;
constexpr int kCount = 20000; // one second
constexpr int kSize = 64;
constexpr int kWaitMs = 10000;
// Once the sender is done, how long the last datagrams may take to arrive.
constexpr int kSettleMs = 2000;

// Sends kCount datagrams to the port, datagram i at start + i / kRate: after a late wake-up
// the ones due are sent at once, so the average rate holds.
class TPacedSender {
public:
    explicit TPacedSender(unsigned short port) {
        FThread = std::thread([this, port] {
            const std::string payload(kSize, 'p');
            const sockaddr_in to = Loopback(port);
            const auto start = Clock::now();
            for (int i = 0; i < kCount; ++i) {
                std::this_thread::sleep_until(start + i * 1'000'000'000LL / kRate * 1ns);
                ::sendto(FSocket.Handle(), payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            FSeconds = SecondsSince(start);
            FDone = true;
            MainLoop().Wake();
        });
    }
    ~TPacedSender() { FThread.join(); }
    bool Done() const { return FDone; }
    double Seconds() const { return FSeconds; }

private:
    TSocket FSocket;
    std::atomic<bool> FDone{false};
    std::atomic<double> FSeconds{0};
    std::thread FThread;
};

// The longest time between two deliveries: a receiver that stalls for longer than its socket's
// queue lasts at this rate loses datagrams.
class TGapMeter {
public:
    void Delivered() {
        const auto now = Clock::now();
        if (FLast != Clock::time_point{}) FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(FLongest).count(); }

private:
    Clock::time_point FLast{};
    Clock::duration FLongest{};
};

// The receive queue of a fresh UDP socket in datagrams of kSize bytes, as the system counts
// them (each costs its buffer's true size, not its payload): how long a stall it absorbs.
double QueueMs() {
    TSocket rx, tx;
    const std::string payload(kSize, 'q');
    const sockaddr_in to = Loopback(rx.Port());
    int queued = 0;
    while (queued < 100000 && ::sendto(tx.Handle(), payload.data(), payload.size(), MSG_DONTWAIT,
                                       reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
        ++queued;
    // Loopback drops silently: count what actually arrived.
    char buffer[2048];
    int held = 0;
    while (::recv(rx.Handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++held;
    return held * 1000.0 / kRate;
}

// Waits (serving the main loop) for the sender, then for the stragglers.
void AwaitDelivery(const TPacedSender& sender, const std::function<long()>& delivered) {
    MainLoop().PumpUntil([&] { return sender.Done(); }, kWaitMs + kCount * 1000 / kRate);
    MainLoop().PumpUntil([&] { return delivered() >= kCount; }, kSettleMs);
}

TResult Report(const char* name, const TPacedSender& sender, long delivered,
               const TGapMeter& gaps) {
    TResult result(name);
    result.Counters["longest_gap_ms"] = gaps.LongestMs();
    result.Seconds = sender.Seconds();
    result.Items = delivered;
    result.Counters["sent"] = kCount;
    result.Counters["delivered"] = double(delivered);
    result.Counters["lost"] = double(kCount - delivered);
    result.Counters["send_rate"] = sender.Seconds() > 0 ? kCount / sender.Seconds() : 0;
    return result;
}

class TReadCounter : public TObject {
public:
    void UdpRead(TObject*, TStream* AData, TDralSocketHandle*) {
        if (AData->Size() != kSize) return;
        ++Delivered;
        Gaps.Delivered();
    }
    void UdpEvent(TObject*, TDralSocketHandle*, int iDralEvent, int) {
        if (iDralEvent == udpListening) Listening = true;
    }
    long Delivered = 0;
    bool Listening = false;
    TGapMeter Gaps;
};

TResult RunServer() {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    svr.SetOnUDPRead(TUDPReadEvent(&counter, &TReadCounter::UdpRead));
    svr.SetOnUDPEvent(TUDPEventEvent(&counter, &TReadCounter::UdpEvent));
    TDralSocketHandle* binding = svr.Bindings()->Add();
    binding->SetIP("127.0.0.1");
    {
        TSocket probe; // a port that was free a moment ago
        binding->SetPort(probe.Port());
    }
    svr.setActive(true);
    if (!MainLoop().PumpUntil([&] { return counter.Listening; }, kWaitMs)) {
        TResult failed("E2E_UdpPaced20000_ServerOnUDPRead");
        failed.Error = "the binding does not listen";
        return failed;
    }
    TPacedSender sender(binding->Port());
    AwaitDelivery(sender, [&] { return counter.Delivered; });
    TResult result =
        Report("E2E_UdpPaced20000_ServerOnUDPRead", sender, counter.Delivered, counter.Gaps);
    svr.setActive(false);
    return result;
}

// A receiving thread that hands each datagram to the main thread and waits, as the server's
// listener does, or (roundTrip false) only counts it. It asks for the priority the listener
// asks for (highest: nice -10), which the system grants only to a privileged process; on a
// machine shared with other work the priority decides much of who keeps up.
TResult RunRecvfrom(bool roundTrip) {
    TSocket rx;
    std::atomic<long> delivered{0};
    std::atomic<bool> ended{false};
    TGapMeter gaps; // on the main thread with round trips, else on the receiving thread
    std::thread receiver([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10); // best effort, as there
        char buffer[2048];
        while (::recv(rx.Handle(), buffer, sizeof buffer, 0) == kSize) {
            if (roundTrip) {
                MainLoop().Synchronize([&] {
                    ++delivered;
                    gaps.Delivered();
                });
            } else {
                ++delivered;
                gaps.Delivered();
            }
        }
        ended = true;
        MainLoop().Wake();
    });
    TResult result(roundTrip ? "E2E_UdpPaced20000_RecvfromRoundTrip" : "E2E_UdpPaced20000_Recvfrom");
    {
        TPacedSender sender(rx.Port());
        AwaitDelivery(sender, [&] { return delivered.load(); });
        ::shutdown(rx.Handle(), SHUT_RD); // a receive waiting for ever returns now
        MainLoop().PumpUntil([&] { return ended.load(); }, kWaitMs);
        receiver.join();
        result = Report(result.Name.c_str(), sender, delivered, gaps);
    }
    return result;
}

// Fewest losses first, then the shortest time; the most lost in any round is kept beside.
void KeepFewestLost(std::optional<TResult>& best, const TResult& round) {
    double worst = round.Error.empty() ? round.Counters.at("lost") : 0;
    if (best && best->Counters.count("lost_worst_round"))
        worst = std::max(worst, best->Counters.at("lost_worst_round"));
    if (!round.Error.empty() || !best || !best->Error.empty()) {
        KeepBest(best, round, "e2e_udp");
    } else if (round.Counters.at("lost") < best->Counters.at("lost") ||
               (round.Counters.at("lost") == best->Counters.at("lost") &&
                round.Seconds < best->Seconds)) {
        best = round;
    }
    if (best->Error.empty()) best->Counters["lost_worst_round"] = worst;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = Rounds(argc, argv, 2);
    std::optional<TResult> server, roundTrip, plain;
    for (int round = 0; round < rounds; ++round) {
        KeepFewestLost(server, RunServer());
        KeepFewestLost(roundTrip, RunRecvfrom(true));
        KeepFewestLost(plain, RunRecvfrom(false));
    }
    // The same for every receiver: the socket queue lasts this long at the rate.
    const double queueMs = QueueMs();
    for (auto* r : {&server, &roundTrip, &plain})
        if ((*r)->Error.empty()) (*r)->Counters["socket_queue_ms"] = queueMs;
    const std::vector<TResult> results{*server, *roundTrip, *plain};
    PrintJson("e2e_udp", results);
    return ExitStatus(results);
}
