// Receiving and sending through the UDP server on loopback, beside what a program would write
// by hand: datagrams per second into OnUDPRead next to a plain recvfrom loop and a recvfrom
// loop that makes one main-thread round trip per datagram; the cost of one Send next to one
// plain sendto.
//
// A feeder thread keeps a bounded number of datagrams in flight (a credit comes back for each
// one received), so no datagram is dropped on a full queue and every run counts the same work.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "udp/Draludpsvr.h"

#include "bench/udp/LoopbackSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace bench_udp;

constexpr int kInFlight = 32;
constexpr int kBatch = 1000;
constexpr int kWaitMs = 10000;

// Sends datagrams of a given size to a port for as long as it is given credits.
class TFeeder {
public:
    TFeeder(unsigned short port, size_t size) : FPayload(size, 'd') {
        FThread = std::thread([this, port] {
            const sockaddr_in to = Loopback(port);
            while (true) {
                FCredits.acquire();
                if (FStop) return;
                ::sendto(FSocket.Handle(), FPayload.data(), FPayload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        });
    }
    ~TFeeder() {
        FStop = true;
        FCredits.release();
        FThread.join();
    }
    // One datagram was taken: the next may leave.
    void Received() { FCredits.release(); }

private:
    TSocket FSocket;
    std::string FPayload;
    std::counting_semaphore<kInFlight> FCredits{kInFlight};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

void CountItems(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}

// The floor: one thread receiving in a loop, nothing else.
void BM_PlainRecvfrom(benchmark::State& state) {
    TSocket rx;
    TFeeder feeder(rx.Port(), size_t(state.range(0)));
    std::string buffer(8192, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (::recv(rx.Handle(), buffer.data(), buffer.size(), 0) < 0) {
                state.SkipWithError("receive failed");
                return;
            }
            feeder.Received();
        }
    }
    CountItems(state);
}

// What the listener design costs at the least: a receiving thread that waits for the main
// thread once per datagram, as Synchronize does.
void BM_RecvfromWithMainThreadRoundTrip(benchmark::State& state) {
    TSocket rx;
    TFeeder feeder(rx.Port(), size_t(state.range(0)));
    long delivered = 0; // main thread only
    std::atomic<bool> stop{false}, ended{false};
    std::thread receiver([&] {
        std::string buffer(8192, '\0');
        while (::recv(rx.Handle(), buffer.data(), buffer.size(), 0) >= 0 && !stop) {
            MainLoop().Synchronize([&] {
                benchmark::DoNotOptimize(buffer.data());
                ++delivered;
                feeder.Received();
            });
        }
        ended = true;
        MainLoop().Wake();
    });
    long target = 0;
    for (auto _ : state) {
        target += kBatch;
        if (!MainLoop().PumpUntil([&] { return delivered >= target; }, kWaitMs)) {
            state.SkipWithError("datagrams missing");
            break;
        }
    }
    stop = true;
    ::shutdown(rx.Handle(), SHUT_RD); // a receive waiting for ever returns now
    MainLoop().PumpUntil([&] { return ended.load(); }, kWaitMs); // serves a last round trip
    receiver.join();
    CountItems(state);
}

class TReadCounter : public TObject {
public:
    void UdpRead(TObject*, TStream* AData, TDralSocketHandle*) {
        benchmark::DoNotOptimize(AData->Size());
        ++Delivered;
        if (Feeder) Feeder->Received();
    }
    void UdpEvent(TObject*, TDralSocketHandle*, int iDralEvent, int) {
        if (iDralEvent == udpListening) Listening = true;
    }
    TFeeder* Feeder = nullptr;
    long Delivered = 0;
    bool Listening = false;
};

// Starts a server with one binding on 127.0.0.1; false when it does not come to listen.
bool StartServer(TDralUdpSvr& svr, TReadCounter& counter) {
    svr.SetOnUDPRead(TUDPReadEvent(&counter, &TReadCounter::UdpRead));
    svr.SetOnUDPEvent(TUDPEventEvent(&counter, &TReadCounter::UdpEvent));
    TDralSocketHandle* binding = svr.Bindings()->Add();
    binding->SetIP("127.0.0.1");
    {
        TSocket probe; // a port that was free a moment ago
        binding->SetPort(probe.Port());
    }
    svr.setActive(true);
    return MainLoop().PumpUntil([&] { return counter.Listening; }, kWaitMs);
}

// The server: listener thread, Synchronize, a memory stream per datagram, the handler.
void BM_ServerOnUDPRead(benchmark::State& state) {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    if (!StartServer(svr, counter)) return state.SkipWithError("the binding does not listen");
    TFeeder feeder(svr.Bindings()->Items(0)->Port(), size_t(state.range(0)));
    counter.Feeder = &feeder;
    long target = 0;
    for (auto _ : state) {
        target += kBatch;
        if (!MainLoop().PumpUntil([&] { return counter.Delivered >= target; }, kWaitMs)) {
            state.SkipWithError("datagrams missing");
            break;
        }
    }
    svr.setActive(false); // nothing reaches the counter after this
    CountItems(state);
}

// One datagram out of an idle socket, by hand.
void BM_PlainSendto(benchmark::State& state) {
    TSocket tx, sink;
    const std::string payload(size_t(state.range(0)), 's');
    const sockaddr_in to = Loopback(sink.Port());
    for (auto _ : state) {
        ::sendto(tx.Handle(), payload.data(), payload.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Drained at once, so that the sink's queue never fills and drops.
        char buffer[2048];
        while (::recv(sink.Handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One Send through a running binding: writability wait, lock, sendto, result bookkeeping.
void BM_ServerSend(benchmark::State& state) {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    if (!StartServer(svr, counter)) return state.SkipWithError("the binding does not listen");
    TSocket sink;
    const std::string payload(size_t(state.range(0)), 's');
    for (auto _ : state) {
        svr.Send("127.0.0.1", sink.Port(), payload.data(),
                 static_cast<unsigned short>(payload.size()));
        char buffer[2048];
        while (::recv(sink.Handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    if (svr.LastTxError() != 0) state.SkipWithError("a send failed");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PlainRecvfrom)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_RecvfromWithMainThreadRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_ServerOnUDPRead)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PlainSendto)->Arg(64)->Arg(1024);
BENCHMARK(BM_ServerSend)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();
