// The UDP server under a flood: another thread sends datagrams to three loopback bindings as
// fast as it can while the main thread stops and restarts single bindings and destroys and
// rebuilds the whole server on the same ports. Every datagram delivered must be whole and
// must come from the server alive at that moment, and nothing may arrive once the last
// server is gone.
#include "platform/rtl/SysUtils.h"
#include "tests/reliability/Reliability.h"
#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using namespace udptest;

namespace {

constexpr int kDatagrams = 100000;
constexpr int kBindings = 3;

// Datagram i: its number, then a run of one letter whose length also follows from i.
std::string Payload(int i) {
    return Format("flood %06d ", i) + std::string(std::size_t(i % 200), char('a' + i % 26));
}

bool Whole(const std::string& bytes) {
    int i = -1;
    return std::sscanf(bytes.c_str(), "flood %06d ", &i) == 1 && i >= 0 && i < kDatagrams &&
           bytes == Payload(i);
}

// Handlers of every server the test makes; only the server alive at the moment may call.
struct TFloodRecorder : TObject {
    TDralUdpSvr* Live = nullptr;
    int Received = 0;
    int Broken = 0;
    int Strays = 0;
    std::map<int, int> Events;

    bool FromLive(TObject* Sender, TDralSocketHandle* ABinding) const {
        if (Sender != Live) return false;
        if (!ABinding) return true;
        for (int i = 0; i < Live->Bindings()->Count(); ++i)
            if (Live->Bindings()->Items(i) == ABinding) return true;
        return false;
    }
    void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding) {
        if (!FromLive(Sender, ABinding)) ++Strays;
        std::string bytes(std::size_t(AData->Size()), '\0');
        if (!bytes.empty()) AData->ReadBuffer(bytes.data(), int(bytes.size()));
        ++Received;
        if (!Whole(bytes)) ++Broken;
    }
    void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int) {
        if (!FromLive(Sender, ABinding)) ++Strays;
        ++Events[iDralEvent];
    }
    int Calls() const {
        int n = Received;
        for (const auto& [code, count] : Events) n += count;
        return n;
    }
};

class UdpFloodTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

TEST_F(UdpFloodTest, StoppingRestartingAndRebuildingWhileDatagramsPourIn) {
    TFloodRecorder r;
    unsigned short ports[kBindings];
    for (auto& port : ports) port = FreePort();
    auto build = [&] {
        auto server = std::make_unique<TDralUdpSvr>(nullptr);
        server->SetOnUDPRead(TUDPReadEvent(&r, &TFloodRecorder::UdpRead));
        server->SetOnUDPEvent(TUDPEventEvent(&r, &TFloodRecorder::UdpEvent));
        for (unsigned short port : ports) AddLoopbackBinding(*server, port);
        r.Live = server.get();
        server->setActive(true);
        return server;
    };
    std::unique_ptr<TDralUdpSvr> server = build();

    std::atomic<bool> flooding{true};
    std::atomic<int> sendFailures{0};
    std::thread flood([&] {
        TPlainSocket socket;
        for (int i = 0; i < kDatagrams; ++i)
            if (!socket.SendTo(ports[i % kBindings], Payload(i))) ++sendFailures;
        flooding = false;
    });
    int toggles = 0, rebuilds = 0;
    for (int round = 1; flooding; ++round) {
        if (round % 8 == 0) {
            server.reset();
            server = build();
            ++rebuilds;
        } else {
            TDralSocketHandle* b = server->Bindings()->Items(round % kBindings);
            b->setActive(false);
            MainLoop().ProcessMessages();
            b->setActive(true);
            ++toggles;
        }
        for (int pass = 0; pass < 10; ++pass) MainLoop().ProcessMessages();
    }
    flood.join();
    server.reset();
    r.Live = nullptr;
    ASSERT_TRUE(WaitAllListenersGone());
    const int calls = r.Calls();
    Pump([] { return false; }, 50); // anything still queued would arrive now
    EXPECT_EQ(r.Calls(), calls) << "calls after the last server was destroyed";

    EXPECT_EQ(r.Strays, 0) << "calls from a server or binding that was gone";
    EXPECT_EQ(r.Broken, 0) << "datagrams delivered cut or mixed";
    EXPECT_EQ(sendFailures, 0);
    EXPECT_GT(r.Received, 0);
    EXPECT_GT(rebuilds, 0);
    EXPECT_EQ(r.Events[udpDestroyed], rebuilds + 1);
    for (const auto& [code, count] : r.Events)
        EXPECT_TRUE(code == udpDestroyed || code == udpThreadStarting || code == udpListening)
            << "event " << code << " x" << count;
    std::printf("%d datagrams sent, %d delivered, %d stops and restarts, %d rebuilds\n",
                kDatagrams, r.Received, toggles, rebuilds);
}

} // namespace
