// Datagrams lost on their way into the UDP server's OnUDPRead, beside a plain recvfrom loop on
// a socket with the same receive queue (the one the listener asks for), on loopback:
// - 20 000 datagrams of 64 bytes paced to 20 000 per second (one second);
// - 100 000 datagrams of 64 bytes sent as fast as one sender can.
// Nothing holds the sender back, so a receiver that falls behind for longer than its socket's
// queue lasts loses datagrams. Beside the losses: the longest pause between two deliveries, and
// the longest time a main-loop timer of 1 ms waited past its due time while the datagrams were
// being taken (batching must not buy its rate by keeping the window from its timers).
// Each receiver is run --rounds times (default 2); the round with the fewest losses counts.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "udp/Draludpsvr.h"

#include "bench/udp/LoopbackSocket.h"

#include "bench/runner/EndToEnd.h"
#include "bench/runner/TimerWatch.h"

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

constexpr int kSize = 64;
constexpr int kWaitMs = 10000;
// Once the sender is done, how long the last datagrams may take to arrive.
constexpr int kSettleMs = 2000;

struct TTraffic {
    const char* Name;
    int Count;
    int Rate; // datagrams per second; 0 for as fast as the sender can
};

constexpr TTraffic kPaced{"Paced20000", 20000, 20000};
constexpr TTraffic kFlood{"Flood100000", 100000, 0};

// Sends the traffic's datagrams to the port; when paced, datagram i at start + i / rate, so
// that after a late wake-up the ones due leave at once and the average rate holds.
class TSender {
public:
    TSender(unsigned short port, const TTraffic& traffic) {
        FThread = std::thread([this, port, traffic] {
            const std::string payload(kSize, 'p');
            const sockaddr_in to = Loopback(port);
            const auto start = Clock::now();
            for (int i = 0; i < traffic.Count; ++i) {
                if (traffic.Rate > 0)
                    std::this_thread::sleep_until(start +
                                                  i * 1'000'000'000LL / traffic.Rate * 1ns);
                ::sendto(FSocket.Handle(), payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            FSeconds = SecondsSince(start);
            FDone = true;
            MainLoop().Wake();
        });
    }
    ~TSender() { FThread.join(); }
    bool Done() const { return FDone; }
    double Seconds() const { return FSeconds; }

private:
    TSocket FSocket;
    std::atomic<bool> FDone{false};
    std::atomic<double> FSeconds{0};
    std::thread FThread;
};

// The longest time between two deliveries.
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

// The receive queue the listener asks for, given to a plain socket.
void AskForTheListenersQueue(int socket) {
    const int bytes = TDralUdpListener::ReceiveQueueBytes;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// That receive queue in datagrams of kSize bytes, as the system counts them (each costs its
// buffer's true size, not its payload), as milliseconds at 20 000 per second.
double QueueMs() {
    TSocket rx, tx;
    AskForTheListenersQueue(rx.Handle());
    const std::string payload(kSize, 'q');
    const sockaddr_in to = Loopback(rx.Port());
    for (int i = 0; i < 200000; ++i)
        ::sendto(tx.Handle(), payload.data(), payload.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Loopback drops silently: count what actually arrived.
    char buffer[2048];
    int held = 0;
    while (::recv(rx.Handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++held;
    return held * 1000.0 / kPaced.Rate;
}

// Waits (serving the main loop) for the sender, then for the stragglers; the timer watch
// runs all the while.
double AwaitDelivery(const TSender& sender, const TTraffic& traffic,
                     const std::function<long()>& delivered) {
    TTimerWatch timer;
    const int sending = traffic.Rate > 0 ? traffic.Count / traffic.Rate * 1000 : 0;
    MainLoop().PumpUntil([&] { return sender.Done(); }, kWaitMs + sending);
    MainLoop().PumpUntil([&] { return delivered() >= traffic.Count; }, kSettleMs);
    return timer.LongestMs();
}

std::string NameOf(const TTraffic& traffic, const char* receiver) {
    return std::string("E2E_Udp") + traffic.Name + "_" + receiver;
}

TResult Report(const std::string& name, const TTraffic& traffic, const TSender& sender,
               long delivered, const TGapMeter& gaps, double timerMs) {
    TResult result(name);
    result.Counters["longest_gap_ms"] = gaps.LongestMs();
    result.Counters["timer_wait_ms"] = timerMs;
    result.Seconds = sender.Seconds();
    result.Items = delivered;
    result.Counters["sent"] = traffic.Count;
    result.Counters["delivered"] = double(delivered);
    result.Counters["lost"] = double(traffic.Count - delivered);
    result.Counters["send_rate"] = sender.Seconds() > 0 ? traffic.Count / sender.Seconds() : 0;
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

TResult RunServer(const TTraffic& traffic) {
    const std::string name = NameOf(traffic, "ServerOnUDPRead");
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    svr.SetOnUDPRead(TUDPReadEvent(&counter, &TReadCounter::UdpRead));
    svr.SetOnUDPEvent(TUDPEventEvent(&counter, &TReadCounter::UdpEvent));
    TDralSocketHandle* binding = svr.Bindings()->Add();
    binding->SetIP("127.0.0.1");
    svr.setActive(true);
    if (!MainLoop().PumpUntil([&] { return counter.Listening; }, kWaitMs)) {
        TResult failed(name);
        failed.Error = "the binding does not listen";
        return failed;
    }
    TSender sender(binding->getBoundPort(), traffic);
    const double timerMs = AwaitDelivery(sender, traffic, [&] { return counter.Delivered; });
    TResult result = Report(name, traffic, sender, counter.Delivered, counter.Gaps, timerMs);
    svr.setActive(false);
    return result;
}

// A receiving thread that only counts, on a socket with the listener's receive queue. It asks
// for the priority the listener asks for (highest: nice -10), which the system grants only to
// a privileged process; on a machine shared with other work the priority decides much of who
// keeps up. The main loop runs the same timer meanwhile, with nothing else to do.
TResult RunRecvfrom(const TTraffic& traffic) {
    TSocket rx;
    AskForTheListenersQueue(rx.Handle());
    std::atomic<long> delivered{0};
    std::atomic<bool> ended{false};
    TGapMeter gaps; // on the receiving thread
    std::thread receiver([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10); // best effort, as there
        char buffer[2048];
        while (::recv(rx.Handle(), buffer, sizeof buffer, 0) == kSize) {
            ++delivered;
            gaps.Delivered();
        }
        ended = true;
        MainLoop().Wake();
    });
    TResult result(NameOf(traffic, "Recvfrom"));
    {
        TSender sender(rx.Port(), traffic);
        const double timerMs = AwaitDelivery(sender, traffic, [&] { return delivered.load(); });
        ::shutdown(rx.Handle(), SHUT_RD); // a receive waiting for ever returns now
        MainLoop().PumpUntil([&] { return ended.load(); }, kWaitMs);
        receiver.join();
        result = Report(result.Name, traffic, sender, delivered, gaps, timerMs);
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
    std::vector<TResult> results;
    for (const TTraffic& traffic : {kPaced, kFlood}) {
        std::optional<TResult> server, plain;
        for (int round = 0; round < rounds; ++round) {
            KeepFewestLost(server, RunServer(traffic));
            KeepFewestLost(plain, RunRecvfrom(traffic));
        }
        results.push_back(*server);
        results.push_back(*plain);
    }
    // The same for every receiver: the socket queue lasts this long at 20 000 per second.
    const double queueMs = QueueMs();
    for (TResult& r : results)
        if (r.Error.empty()) r.Counters["socket_queue_ms"] = queueMs;
    PrintJson("e2e_udp", results);
    return ExitStatus(results);
}
