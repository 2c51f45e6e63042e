// Datagrams of awkward sizes reaching a binding with a small receive buffer: empty, one short
// of the buffer, exactly the buffer, one over it and the largest one the network carries.
// Each arrives as one stream of at most the buffer's size, the longer ones cut, and the
// binding goes on receiving.
#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace udptest;

namespace {

class UdpFaultTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

TEST_F(UdpFaultTest, DatagramsAroundTheBufferSizeArriveWholeOrCutToIt) {
    constexpr int kBuffer = 1024;
    struct Case {
        std::size_t sent;
        std::size_t delivered;
    };
    const Case cases[] = {
        {0, 0}, {1, 1}, {kBuffer - 1, kBuffer - 1}, {kBuffer, kBuffer}, {kBuffer + 1, kBuffer},
        {65507, kBuffer},
    };
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    svr.setBufferSize(kBuffer);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        r.Data.clear();
        std::string bytes(c.sent, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + i % 53);
        ASSERT_TRUE(peer.SendTo(b->Port(), bytes));
        ASSERT_TRUE(peer.SendTo(b->Port(), "next"));
        ASSERT_TRUE(Pump([&] { return r.Data.size() == 2; }));
        EXPECT_EQ(r.Data[0].Bytes, bytes.substr(0, c.delivered));
        EXPECT_EQ(r.Data[1].Bytes, "next");
    }
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}))
        << "no receive error, no reopening";
    svr.setActive(false);
}

} // namespace
