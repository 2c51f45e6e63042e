// The UDP server on IPv6 and multicast, beside what a program would write by hand:
// - datagrams per second into OnUDPRead on an IPv6 loopback binding (::1), next to a plain
//   IPv6 recvfrom loop, with a feeder keeping a bounded number in flight (nothing is dropped);
// - datagrams lost of a multicast flood on the loopback interface (100 000 of 64 bytes sent as
//   fast as one sender can to a group), into OnUDPRead of a binding that joined the group,
//   next to a plain socket joined to the same group with the same receive queue.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "bench/udp/LoopbackSocket.h"
#include "udp/Draludpsvr.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using bench_udp::TSocket;

constexpr int kInFlight = 32;
constexpr int kBatch = 1000;
constexpr int kWaitMs = 10000;
constexpr long kFlood = 100000;
const char* const kGroup = "239.255.37.77";

// Sends datagrams to one address for as long as it is given credits.
class TFeeder {
public:
    TFeeder(const char* ip, unsigned short port, size_t size) : FSocket(ip), FPayload(size, 'd') {
        LocalAddress(ip, port, FTo);
        FThread = std::thread([this] {
            for (;;) {
                FCredits.acquire();
                if (FStop) return;
                ::sendto(FSocket.Handle(), FPayload.data(), FPayload.size(), 0, FTo.Get(),
                         FTo.Length);
            }
        });
    }
    ~TFeeder() {
        FStop = true;
        FCredits.release();
        FThread.join();
    }
    void Received() { FCredits.release(); }

private:
    TSocket FSocket;
    std::string FPayload;
    TDralAddress FTo;
    std::counting_semaphore<kInFlight> FCredits{kInFlight};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class TReadCounter : public TObject {
public:
    void UdpRead(TObject*, TStream* AData, TDralSocketHandle*) {
        benchmark::DoNotOptimize(AData->Size());
        ++Delivered;
        if (Feeder) Feeder->Received();
    }
    void UdpEvent(TObject*, TDralSocketHandle*, int iDralEvent, int) {
        if (iDralEvent == udpListening) ++Listening;
        if (iDralEvent == udpJoinError) ++JoinErrors;
    }
    TFeeder* Feeder = nullptr;
    long Delivered = 0;
    int Listening = 0;
    int JoinErrors = 0;
};

// A server with one binding; false when it does not come to listen.
TDralSocketHandle* StartServer(TDralUdpSvr& svr, TReadCounter& counter, const char* ip,
                               const char* group = nullptr) {
    svr.SetOnUDPRead(TUDPReadEvent(&counter, &TReadCounter::UdpRead));
    svr.SetOnUDPEvent(TUDPEventEvent(&counter, &TReadCounter::UdpEvent));
    TDralSocketHandle* b = svr.Bindings()->Add();
    b->SetIP(ip);
    if (group) {
        b->Groups()->Add(group);
        b->SetInterface("lo");
    }
    svr.setActive(true);
    const bool up = MainLoop().PumpUntil([&] { return counter.Listening == 1; }, kWaitMs);
    return up && counter.JoinErrors == 0 ? b : nullptr;
}

void CountItems(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}

void BM_PlainRecvfrom6(benchmark::State& state) {
    TSocket rx("::1");
    TFeeder feeder("::1", rx.Port(), size_t(state.range(0)));
    std::string buffer(8192, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (::recv(rx.Handle(), buffer.data(), buffer.size(), 0) < 0)
                return state.SkipWithError("receive failed");
            feeder.Received();
        }
    }
    CountItems(state);
}

void BM_ServerOnUDPRead6(benchmark::State& state) {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    TDralSocketHandle* b = StartServer(svr, counter, "::1");
    if (!b) return state.SkipWithError("the IPv6 binding does not listen");
    TFeeder feeder("::1", b->getBoundPort(), size_t(state.range(0)));
    counter.Feeder = &feeder;
    long target = 0;
    for (auto _ : state) {
        target += kBatch;
        if (!MainLoop().PumpUntil([&] { return counter.Delivered >= target; }, kWaitMs)) {
            state.SkipWithError("datagrams missing");
            break;
        }
    }
    svr.setActive(false);
    CountItems(state);
}

// Sends the flood to the group on the loopback interface from its own thread.
std::thread Flood(unsigned short port, std::atomic<bool>& done) {
    return std::thread([port, &done] {
        TSocket tx("127.0.0.1");
        ip_mreqn via{};
        via.imr_ifindex = int(::if_nametoindex("lo"));
        ::setsockopt(tx.Handle(), IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
        TDralAddress to;
        LocalAddress(kGroup, port, to);
        const std::string payload(64, 'm');
        for (long i = 0; i < kFlood; ++i)
            ::sendto(tx.Handle(), payload.data(), payload.size(), 0, to.Get(), to.Length);
        done = true;
        MainLoop().Wake();
    });
}

void Report(benchmark::State& state, long received) {
    state.counters["lost"] = double(kFlood - received);
    state.SetItemsProcessed(received);
}

void BM_MulticastFloodServer(benchmark::State& state) {
    for (auto _ : state) {
        TReadCounter counter;
        TDralUdpSvr svr(nullptr);
        TDralSocketHandle* b = StartServer(svr, counter, "0.0.0.0", kGroup);
        if (!b) return state.SkipWithError("the binding does not join the group on lo");
        std::atomic<bool> done{false};
        std::thread sender = Flood(b->getBoundPort(), done);
        MainLoop().PumpUntil([&] { return done.load(); }, kWaitMs * 3);
        // What is still queued arrives now; a quiet spell ends the count.
        long seen = -1;
        while (seen != counter.Delivered) {
            seen = counter.Delivered;
            MainLoop().PumpUntil([] { return false; }, 100);
        }
        sender.join();
        svr.setActive(false);
        Report(state, counter.Delivered);
    }
}

void BM_MulticastFloodPlain(benchmark::State& state) {
    for (auto _ : state) {
        TSocket rx("0.0.0.0", TDralUdpListener::ReceiveQueueBytes);
        group_req join{};
        join.gr_interface = ::if_nametoindex("lo");
        TDralAddress g;
        LocalAddress(kGroup, 0, g);
        std::memcpy(&join.gr_group, &g.Storage, g.Length);
        if (::setsockopt(rx.Handle(), IPPROTO_IP, MCAST_JOIN_GROUP, &join, sizeof join) < 0)
            return state.SkipWithError("cannot join the group on lo");
        const timeval quiet{0, 100000};
        ::setsockopt(rx.Handle(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        std::atomic<long> received{0};
        std::atomic<bool> done{false};
        std::thread receiver([&] {
            char buffer[8192];
            for (;;) {
                if (::recv(rx.Handle(), buffer, sizeof buffer, 0) >= 0)
                    ++received;
                else if (done)
                    return; // a quiet spell after the last datagram sent
            }
        });
        std::thread sender = Flood(rx.Port(), done);
        sender.join();
        receiver.join();
        Report(state, received);
    }
}

} // namespace

BENCHMARK(BM_PlainRecvfrom6)->Arg(64)->UseRealTime();
BENCHMARK(BM_ServerOnUDPRead6)->Arg(64)->UseRealTime();
BENCHMARK(BM_MulticastFloodServer)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MulticastFloodPlain)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
