// The forwarder with a real collector: rsyslogd started by the test on loopback ports, with its
// own configuration, writing each message's fields to a file. Every line arrives once (in order
// over TCP) with its host, application, message id, time and text; a collector restarted in the
// middle of 10 000 lines over TCP loses none; hostile texts forge nothing and stay one message.
#include "syslog/Syslog.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "syslog/Syslogthread.h"
#include "tests/syslog/Collector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

using namespace syslogtest;

namespace {

// Bounds both rsyslogd's start and its stop in the restart test; every wait here is bounded so
// that a dead collector fails the test instead of hanging it.
const int kStartMs = 20000;
const int kArriveMs = 60000;

// A known clock and zone, so that the time each message carries is known.
class RsyslogTest : public ::testing::Test {
protected:
    // The TZ rule puts the fixed clock in summer time, so every message should carry the +02:00
    // offset in FTime; the earlier TZ is saved so TearDown can put it back.
    void SetUp() override {
        ASSERT_TRUE(HaveRsyslog()) << "rsyslogd is missing: ./do installs Debian's rsyslog";
        if (const char* zone = std::getenv("TZ"))
            FZone = zone, FHadZone = true;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        SetClock([] { return EncodeDate(2024, 7, 15) + EncodeTime(9, 30, 15, 250); });
        // Start sends its own probes through both inputs, and Records leaves them out, so each
        // test counts only its own lines.
        ASSERT_TRUE(FCollector.Start(kStartMs)) << FCollector.Error();
    }
    void TearDown() override {
        SetClock({});
        // When TZ was unset before, it is removed again rather than set to an empty value, which
        // would change the zone.
        if (FHadZone)
            ::setenv("TZ", FZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // The host and application names set here are the values that every record's Host and App are
    // checked against below.
    std::unique_ptr<TDralSyslog> Forwarder(TSyslogTransport transport) {
        auto f = std::make_unique<TDralSyslog>(nullptr);
        f->setHost("127.0.0.1");
        f->setPort(transport == stTcp ? FCollector.TcpPort() : FCollector.UdpPort());
        f->setTransport(transport);
        f->setAppName("monitor");
        f->setHostname("station-9");
        f->setActive(true);
        return f;
    }

    // The count is cumulative: rsyslogd's file keeps records from earlier cases, so callers pass
    // the earlier total plus their own lines.
    bool WaitForCount(std::size_t count) {
        return FCollector.WaitForRecords(
            [&](const std::vector<TRsyslog::TRecord>& r) { return r.size() >= count; }, kArriveMs);
    }

    TRsyslog FCollector;
    const char* const FTime = "2024-07-15T09:30:15.250+02:00";

private:
    std::string FZone;
    bool FHadZone = false;
};

// Builds a title line, a time line and the text, each ending in CR LF; the test below expects the
// title as the message id and the text as the message.
void ForwardLine(TDralSyslog& f, const AnsiString& title, const AnsiString& text) {
    TMemoryStream stream;
    const AnsiString bytes = title + "\r\n09:30:15 \r\n" + text + "\r\n";
    stream.WriteBuffer(bytes.data(), int(bytes.size()));
    f.Forward(&stream);
}

} // namespace

TEST_F(RsyslogTest, EveryLineArrivesOnceWithItsFieldsAndInOrderOverTcp) {
    struct Case {
        TSyslogTransport transport;
        int lines;
    } cases[] = {{stUdp, 200}, {stTcp, 2000}};
    // Records from earlier cases stay in the file, so each case checks only the slice that starts
    // at this index.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport == stUdp ? "UDP" : "TCP");
        const std::string tag = c.transport == stUdp ? "udp" : "tcp";
        std::unique_ptr<TDralSyslog> f = Forwarder(c.transport);
        for (int i = 1; i <= c.lines; ++i)
            ForwardLine(*f, "Monitor", Format("%s line %d: 127.0.0.1:4000: HDG 45 450", tag, i));
        ASSERT_TRUE(WaitForCount(before + std::size_t(c.lines)));
        f->setActive(false);
        EXPECT_EQ(f->Forwarded(), unsigned(c.lines));
        EXPECT_EQ(f->Dropped(), 0u);

        const std::vector<TRsyslog::TRecord> all = FCollector.Records();
        // Equality after waiting for at least this many records means no line arrived twice and
        // nothing extra came.
        ASSERT_EQ(all.size(), before + std::size_t(c.lines)) << "no line twice, none more";
        std::map<std::string, int> seen;
        int previous = 0;
        bool ordered = true;
        for (std::size_t r = before; r < all.size(); ++r) {
            const TRsyslog::TRecord& record = all[r];
            SCOPED_TRACE(record.Text);
            EXPECT_EQ(record.Host, "station-9");
            EXPECT_EQ(record.App, "monitor");
            EXPECT_EQ(record.ProcId, std::to_string(getpid()));
            EXPECT_EQ(record.MsgId, "Monitor");
            EXPECT_EQ(record.Timestamp, FTime);
            // The priority is the facility times 8 plus the severity: local0 is 16 and
            // informational is 6, so 16 × 8 + 6 = 134.
            EXPECT_EQ(record.Pri, 134) << "local0, informational";
            int i = 0;
            // Reads the line number back out of the text; each case has a fresh forwarder, so
            // sequenceId must equal that number, starting from 1.
            ASSERT_EQ(std::sscanf(record.Text.c_str(), (tag + " line %d:").c_str(), &i), 1);
            EXPECT_EQ(record.Text, Format("%s line %d: 127.0.0.1:4000: HDG 45 450", tag, i));
            EXPECT_EQ(record.Sequence, i);
            ++seen[record.Text];
            // Holds only while each number is one more than the one before; UDP may reorder
            // datagrams, so only TCP must keep it.
            ordered = ordered && i == previous + 1;
            previous = i;
        }
        // Together with the exact total above, as many distinct texts as lines means each line
        // came exactly once.
        EXPECT_EQ(seen.size(), std::size_t(c.lines));
        if (c.transport == stTcp) {
            EXPECT_TRUE(ordered);
        }
        before = all.size();
    }
}

TEST_F(RsyslogTest, ACollectorRestartedInTheMiddleOf10000LinesOverTcpLosesNone) {
    const int lines = 10000;
    std::unique_ptr<TDralSyslog> f = Forwarder(stTcp);
    for (int i = 1; i <= lines; ++i) {
        f->Send("line " + IntToStr(i));
        if (i == lines / 2) {
            // Stop must end rsyslogd on SIGTERM rather than SIGKILL; the forwarder keeps sending
            // the second half while the collector restarts.
            ASSERT_TRUE(FCollector.Stop(kStartMs)) << "rsyslogd ends on SIGTERM";
            ASSERT_TRUE(FCollector.Start(kStartMs)) << FCollector.Error();
        }
    }
    ASSERT_TRUE(FCollector.WaitForRecords(
        [&](const std::vector<TRsyslog::TRecord>& records) {
            // Sized lines + 1 so that sequence numbers 1 to lines index it directly; a repeated
            // number counts once toward distinct.
            std::vector<bool> seen(lines + 1);
            int distinct = 0;
            for (const auto& r : records)
                if (r.Sequence >= 1 && r.Sequence <= lines && !seen[std::size_t(r.Sequence)])
                    seen[std::size_t(r.Sequence)] = true, ++distinct;
            return distinct == lines;
        },
        kArriveMs))
        << "lost lines";
    const std::vector<TRsyslog::TRecord> records = FCollector.Records();
    // In order once repeats are left out; a repeat is the same line with the same number.
    long highest = 0;
    int repeats = 0;
    for (const TRsyslog::TRecord& r : records) {
        ASSERT_EQ(r.Text, "line " + std::to_string(r.Sequence));
        // Lines written again after the reconnect come with a number at or below the highest seen;
        // for example, 4996 after 4998 is a repeat, and then 4999 must follow.
        if (r.Sequence <= highest) {
            ++repeats;
            continue;
        }
        ASSERT_EQ(r.Sequence, highest + 1) << "a line missing before the first of " << r.Sequence;
        highest = r.Sequence;
    }
    EXPECT_EQ(highest, lines);
    f->setActive(false);
    // The forwarder's count must still be exactly 10000 even when some lines reached the collector
    // twice.
    EXPECT_EQ(f->Forwarded(), unsigned(lines));
    EXPECT_EQ(f->Dropped(), 0u);
    // The number of repeats is reported rather than asserted, because it depends on when the
    // restart cut the connection.
    RecordProperty("repeats", repeats);
    std::printf("collector restart: %d lines written again of %d\n", repeats, lines);
}

TEST_F(RsyslogTest, HostileTextsForgeNothingAndStayOneMessageEach) {
    // A full RFC 5424 header inside the text; if a collector split the text at a line end, it
    // would log a message from host forged, which the check further down rules out.
    const AnsiString forged = "<134>1 2024-01-01T00:00:00.000+00:00 forged evil 1 FORGED - forged";
    struct Case {
        const char* name;
        AnsiString text;
        AnsiString shown; // empty: checked below
    } cases[] = {
        {"CR LF and a header", "before\r\n" + forged, "before#015#012" + forged},
        {"LF alone", "a\n" + forged, "a#012" + forged},
        {"NUL", AnsiString("left\0right", 10), "left#000right"},
        {"a frame length", "5 <13>1 x\n12 y", "5 <13>1 x#01212 y"},
        {"64 KiB", AnsiString(65536, 'k'), ""},
        {"64 KiB of line ends", AnsiString(65536, '\n'), ""},
    };
    std::size_t before = 0;
    for (const TSyslogTransport transport : {stUdp, stTcp}) {
        SCOPED_TRACE(transport == stUdp ? "UDP" : "TCP");
        std::unique_ptr<TDralSyslog> f = Forwarder(transport);
        for (const Case& c : cases)
            f->Send(c.text);
        f->Send("after");
        // The six hostile cases plus after: seven messages from this forwarder.
        const std::size_t sent = std::size(cases) + 1;
        ASSERT_TRUE(WaitForCount(before + sent));
        f->setActive(false);
        // One more line through a fresh forwarder shows nothing else was on its way.
        std::unique_ptr<TDralSyslog> last = Forwarder(transport);
        // Once last has arrived, an exact total shows that the first forwarder had nothing more on
        // its way.
        last->Send("last");
        ASSERT_TRUE(WaitForCount(before + sent + 1));
        last->setActive(false);
        const std::vector<TRsyslog::TRecord> records = FCollector.Records();
        ASSERT_EQ(records.size(), before + sent + 1);
        const std::size_t limit =
            transport == stUdp ? TSyslogThread::UdpMessageBytes : TSyslogThread::TcpMessageBytes;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const TRsyslog::TRecord& r = records[before + i];
            EXPECT_EQ(r.Host, "station-9");
            EXPECT_EQ(r.App, "monitor");
            // The forwarder numbers its lines from 1 in the order they were sent, so case i
            // carries i + 1.
            EXPECT_EQ(r.Sequence, long(i + 1));
            if (!c.shown.empty()) {
                EXPECT_EQ(r.Text, c.shown);
                continue;
            }
            // Cut to the collector's size, whole escapes only, and never past it.
            const char unit = c.text[0] == '\n' ? '#' : 'k';
            EXPECT_GT(r.Text.size(), limit / 2);
            EXPECT_LT(r.Text.size(), limit);
            if (unit == 'k') {
                EXPECT_EQ(r.Text.find_first_not_of('k'), std::string::npos);
            } else {
                // Each LF becomes the four characters #012, so a length that is a multiple of 4,
                // made only of #012, means no escape was cut in half.
                EXPECT_EQ(r.Text.size() % 4, 0u);
                for (std::size_t at = 0; at < r.Text.size(); at += 4)
                    ASSERT_EQ(r.Text.substr(at, 4), "#012");
            }
        }
        EXPECT_EQ(records[before + std::size(cases)].Text, "after");
        EXPECT_EQ(records[before + sent].Text, "last");
        for (const TRsyslog::TRecord& r : records)
            EXPECT_NE(r.Host, "forged");
        // The TCP pass goes to the same rsyslogd, so its records start after the ones counted for
        // UDP.
        before = records.size();
    }
}
