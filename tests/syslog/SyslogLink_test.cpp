// The forwarder's TCP link when the collector goes away: a collector that closed in order had
// read everything, so nothing is written twice; one that left bytes unread loses nothing,
// because the recent lines are written again on the next connection. A new address takes the
// lines that follow it.
#include "syslog/Syslog.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "tests/syslog/Collector.h"

#include <gtest/gtest.h>

using namespace syslogtest;

namespace {

const int kWaitMs = 20000;

std::unique_ptr<TDralSyslog> Forwarder(TSyslogTransport transport, unsigned short port) {
    auto f = std::make_unique<TDralSyslog>(nullptr);
    f->setHost("127.0.0.1");
    f->setPort(port);
    f->setTransport(transport);
    f->setActive(true);
    return f;
}

std::vector<std::string> Texts(const std::vector<std::string>& messages) {
    std::vector<std::string> texts;
    for (const std::string& text : messages) {
        TMessage m;
        EXPECT_TRUE(ParseMessage(text, m)) << text;
        texts.push_back(m.Text);
    }
    return texts;
}

std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i <= to; ++i)
        texts.push_back("line " + std::to_string(i));
    return texts;
}

} // namespace

TEST(SyslogLink, ACollectorThatGoesAwayLosesNothingAndOneThatClosedInOrderGetsFewRepeats) {
    struct Case {
        const char* name;
        bool read;        // the collector read the lines before it went
        bool reset;       // it went with a reset rather than a close
        int fewest, most; // lines written again on the next connection
    } cases[] = {
        // Only lines written after the forwarder last saw it there can be in doubt: at most
        // the second ten, and only when the close overtook that look.
        {"closed in order after reading", true, false, 0, 10},
        {"closed with bytes unread", false, false, 20, 20},
        {"reset with bytes unread", false, true, 20, 20},
        {"reset after reading", true, true, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTcpCollector collector;
        collector.Listen();
        std::unique_ptr<TDralSyslog> f = Forwarder(stTcp, collector.Port());
        ASSERT_TRUE(collector.Accept(kWaitMs));
        for (const int last : {10, 20}) {
            for (int i = last - 9; i <= last; ++i)
                f->Send("line " + std::to_string(i));
            std::vector<std::string> read;
            if (c.read) {
                ASSERT_TRUE(collector.ReadFrames(10, read, kWaitMs));
                EXPECT_EQ(Texts(read), Numbered(last - 9, last));
            } else {
                ASSERT_TRUE(MainLoop().PumpUntil([&] { return f->Forwarded() == unsigned(last); },
                                                 kWaitMs));
            }
        }
        ASSERT_TRUE(f->Linked());
        collector.CloseConnection(c.reset);
        // The forwarder sees the collector gone while idle, or when it goes to write these.
        for (int i = 21; i <= 30; ++i)
            f->Send("line " + std::to_string(i));
        ASSERT_TRUE(collector.Accept(kWaitMs));
        std::vector<std::string> next;
        while (next.empty() || Texts({next.back()}).back() != "line 30")
            ASSERT_TRUE(collector.ReadFrames(next.size() + 1, next, kWaitMs));
        const int repeated = int(next.size()) - 10;
        EXPECT_GE(repeated, c.fewest);
        EXPECT_LE(repeated, c.most);
        EXPECT_EQ(Texts(next), Numbered(21 - repeated, 30)) << "in order, from where doubt begins";
        EXPECT_EQ(collector.Unread(), 0) << "nothing more came";
        // Counted once each write is done, which the collector may see first.
        EXPECT_TRUE(MainLoop().PumpUntil([&] { return f->Forwarded() == 30u; }, kWaitMs))
            << f->Forwarded() << " forwarded: a line written again is counted once";
        EXPECT_EQ(f->Dropped(), 0u);
    }
}

TEST(SyslogLink, LinesFollowANewAddress) {
    for (const TSyslogTransport transport : {stUdp, stTcp}) {
        SCOPED_TRACE(transport == stUdp ? "UDP" : "TCP");
        TUdpCollector udpA, udpB;
        TTcpCollector tcpA, tcpB;
        tcpA.Listen();
        tcpB.Listen();
        const bool tcp = transport == stTcp;
        std::unique_ptr<TDralSyslog> f = Forwarder(transport, tcp ? tcpA.Port() : udpA.Port());
        f->Send("to A");
        std::vector<std::string> atA, atB;
        if (tcp) {
            ASSERT_TRUE(tcpA.Accept(kWaitMs));
            ASSERT_TRUE(tcpA.ReadFrames(1, atA, kWaitMs));
        } else {
            std::string d;
            ASSERT_TRUE(udpA.Receive(d, kWaitMs));
            atA.push_back(d);
        }
        f->setPort(tcp ? tcpB.Port() : udpB.Port());
        f->Send("to B");
        if (tcp) {
            ASSERT_TRUE(tcpB.Accept(kWaitMs));
            ASSERT_TRUE(tcpB.ReadFrames(1, atB, kWaitMs));
        } else {
            std::string d;
            ASSERT_TRUE(udpB.Receive(d, kWaitMs));
            atB.push_back(d);
        }
        EXPECT_EQ(Texts(atA), std::vector<std::string>{"to A"});
        EXPECT_EQ(Texts(atB), std::vector<std::string>{"to B"});
        f->setActive(false);
        std::string late;
        EXPECT_FALSE(udpA.Receive(late, 0));
        EXPECT_EQ(f->Forwarded(), 2u);
    }
}
