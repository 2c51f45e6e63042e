// Receiving and sending through the UDP server on loopback, beside what a program would write
// by hand: datagrams per second into OnUDPRead next to a plain recvfrom loop and a recvfrom
// loop that makes one main-thread round trip per datagram; the cost of one Send next to one
// plain sendto. Both with 1, 2 and 4 bindings beside as many plain sockets.
//
// A feeder thread keeps a bounded number of datagrams in flight (a credit comes back for each
// one received), so no datagram is dropped on a full queue and every run counts the same work.
// With several bindings it sends to each in turn.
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
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench_udp;

constexpr int kInFlight = 32;
constexpr int kBatch = 1000;
constexpr int kWaitMs = 10000;

// Sends datagrams of a given size to the ports in turn for as long as it is given credits.
class TFeeder {
public:
    TFeeder(std::vector<unsigned short> ports, size_t size) : FPayload(size, 'd') {
        FThread = std::thread([this, ports] {
            std::vector<sockaddr_in> to;
            for (unsigned short port : ports) to.push_back(Loopback(port));
            for (size_t next = 0;; next = (next + 1) % to.size()) {
                FCredits.acquire();
                if (FStop) return;
                ::sendto(FSocket.Handle(), FPayload.data(), FPayload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to[next]), sizeof to[next]);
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
    TFeeder feeder({rx.Port()}, size_t(state.range(0)));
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

// A receiving thread per socket, as a program serving several ports by hand would have; the
// benchmark's thread waits for each thousand datagrams taken in all.
void BM_PlainRecvfromSockets(benchmark::State& state) {
    const int count = int(state.range(1));
    std::vector<std::unique_ptr<TSocket>> sockets;
    std::vector<unsigned short> ports;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<TSocket>());
        ports.push_back(sockets.back()->Port());
    }
    TFeeder feeder(ports, size_t(state.range(0)));
    std::atomic<long> taken{0};
    std::atomic<bool> stop{false};
    std::counting_semaphore<> thousands{0};
    std::vector<std::thread> receivers;
    for (auto& socket : sockets) {
        receivers.emplace_back([&, handle = socket->Handle()] {
            char buffer[8192];
            while (::recv(handle, buffer, sizeof buffer, 0) > 0 && !stop) {
                feeder.Received();
                if (++taken % kBatch == 0) thousands.release();
            }
        });
    }
    for (auto _ : state) thousands.acquire();
    stop = true;
    // A receive waiting for ever returns now.
    for (auto& socket : sockets) ::shutdown(socket->Handle(), SHUT_RD);
    for (auto& receiver : receivers) receiver.join();
    CountItems(state);
}

// What the listener design would cost with one hand-over per datagram: a receiving thread that
// waits for the main thread once per datagram, as Synchronize does.
void BM_RecvfromWithMainThreadRoundTrip(benchmark::State& state) {
    TSocket rx;
    TFeeder feeder({rx.Port()}, size_t(state.range(0)));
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
        if (iDralEvent == udpListening) ++Listening;
    }
    TFeeder* Feeder = nullptr;
    long Delivered = 0;
    int Listening = 0;
};

// Starts a server with bindings on 127.0.0.1; false when they do not all come to listen.
bool StartServer(TDralUdpSvr& svr, TReadCounter& counter, int bindings) {
    svr.SetOnUDPRead(TUDPReadEvent(&counter, &TReadCounter::UdpRead));
    svr.SetOnUDPEvent(TUDPEventEvent(&counter, &TReadCounter::UdpEvent));
    for (int i = 0; i < bindings; ++i) svr.Bindings()->Add()->SetIP("127.0.0.1");
    svr.setActive(true);
    return MainLoop().PumpUntil([&] { return counter.Listening == bindings; }, kWaitMs);
}

std::vector<unsigned short> BoundPorts(const TDralUdpSvr& svr) {
    std::vector<unsigned short> ports;
    for (int i = 0; i < svr.Bindings()->Count(); ++i)
        ports.push_back(svr.Bindings()->Items(i)->getBoundPort());
    return ports;
}

// The server: listener threads handing their first batches to the main thread, which then
// takes what arrives from every binding's socket in its own loop; a memory stream per
// datagram, the handler; the datagrams spread over the bindings.
void BM_ServerOnUDPRead(benchmark::State& state) {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    if (!StartServer(svr, counter, int(state.range(1))))
        return state.SkipWithError("the bindings do not listen");
    TFeeder feeder(BoundPorts(svr), size_t(state.range(0)));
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

// Takes everything waiting on the sink, so that its queue never fills and drops.
void Drain(const TSocket& sink) {
    char buffer[2048];
    while (::recv(sink.Handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// One datagram out of each of a number of idle sockets, by hand.
void BM_PlainSendto(benchmark::State& state) {
    std::vector<std::unique_ptr<TSocket>> senders;
    for (int i = 0; i < state.range(1); ++i) senders.push_back(std::make_unique<TSocket>());
    TSocket sink;
    const std::string payload(size_t(state.range(0)), 's');
    const sockaddr_in to = Loopback(sink.Port());
    for (auto _ : state) {
        for (const auto& tx : senders)
            ::sendto(tx->Handle(), payload.data(), payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        Drain(sink);
    }
    state.SetItemsProcessed(state.iterations());
}

// One Send through the running bindings, each sending its own copy: the lock, the send, the
// result bookkeeping, and the writability wait only where a socket is full.
void BM_ServerSend(benchmark::State& state) {
    TReadCounter counter;
    TDralUdpSvr svr(nullptr);
    if (!StartServer(svr, counter, int(state.range(1))))
        return state.SkipWithError("the bindings do not listen");
    TSocket sink;
    const std::string payload(size_t(state.range(0)), 's');
    for (auto _ : state) {
        svr.Send("127.0.0.1", sink.Port(), payload.data(),
                 static_cast<unsigned short>(payload.size()));
        Drain(sink);
    }
    if (svr.LastTxError() != 0) state.SkipWithError("a send failed");
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Arguments: datagram size, then bindings (or plain sockets).
BENCHMARK(BM_PlainRecvfrom)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PlainRecvfromSockets)->Args({64, 1})->Args({64, 2})->Args({64, 4})->UseRealTime();
BENCHMARK(BM_RecvfromWithMainThreadRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_ServerOnUDPRead)
    ->Args({64, 1})
    ->Args({1024, 1})
    ->Args({64, 2})
    ->Args({64, 4})
    ->UseRealTime();
BENCHMARK(BM_PlainSendto)->Args({64, 1})->Args({1024, 1})->Args({64, 2})->Args({64, 4});
BENCHMARK(BM_ServerSend)->Args({64, 1})->Args({1024, 1})->Args({64, 2})->Args({64, 4});

BENCHMARK_MAIN();
