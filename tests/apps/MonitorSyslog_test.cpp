// The monitor's lines in a real syslog collector, and relays that cannot loop: rsyslogd started
// by the test receives every line a monitor shows over UDP and over TCP; with the collector down
// the monitor keeps running and counts what it dropped; two monitors relaying to each other
// exchange each line once.
#include "tests/apps/MonitorProcess.h"
#include "tests/syslog/Collector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <csignal>
#include <regex>
#include <sys/wait.h>

using namespace monitortest;
using syslogtest::TRsyslog;

namespace {

// Every wait in these tests is bounded by one of these, in milliseconds: start covers a collector
// or monitor coming up, arrive covers lines reaching a collector or relay socket, and exit covers
// the end after SIGTERM.
const int kStartMs = 15000;
const int kArriveMs = 30000;
const int kExitMs = 30000;
// Per TMonitorProcess, an empty value removes the variable, so the monitor runs with no DISPLAY
// set.
const std::map<std::string, std::string> kHeadless{{"DISPLAY", ""}};

// Fields start at -1 or empty, so a summary line missing from the output fails the equality checks
// instead of passing as zero.
struct TRun {
    int Datagrams = -1, Lines = -1;
    int Forwarded = -1, Dropped = -1;
    std::string SyslogUrl, SyslogError, LogFile;
};

TRun ParseRun(const std::string& out) {
    // The peer count is matched but not kept, and the text after "logged," may be anything.
    static const std::regex head(
        R"(^Monitor: (\d+) datagrams? received from \d+ peers?, (\d+) lines? logged, .*$)");
    static const std::regex syslog(
        R"(^Syslog: (\d+) lines? forwarded to (\S+), (\d+) dropped(?: \((.*)\))?$)");
    static const std::regex file(R"(^Log file: (.*) \(\d+ lines? saved, \d+ not saved\)$)");
    TRun run;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            run.Datagrams = std::stoi(m[1]);
            run.Lines = std::stoi(m[2]);
        } else if (std::regex_match(line, m, syslog)) {
            run.Forwarded = std::stoi(m[1]);
            run.SyslogUrl = m[2];
            run.Dropped = std::stoi(m[3]);
            // When the optional parenthesised reason is absent, the unmatched group converts to an
            // empty string.
            run.SyslogError = m[4];
        } else if (std::regex_match(line, m, file)) {
            run.LogFile = m[1];
        }
    }
    return run;
}

// The texts of a log file's lines, each without its stamp.
std::vector<std::string> LoggedTexts(const std::string& file) {
    std::vector<std::string> texts;
    // Lines not starting with HH:MM:SS and a space are skipped, so "12:00:01 reading 3" gives
    // "reading 3".
    static const std::regex stamped(R"(^\d\d:\d\d:\d\d (.*)$)");
    for (const std::string& line : Lines(ReadFile(file))) {
        std::smatch m;
        if (std::regex_match(line, m, stamped))
            texts.push_back(m[1]);
    }
    return texts;
}

std::string MachineName() {
    // The buffer is zeroed and one byte longer than gethostname may fill, so the result ends with
    // a NUL even if the name is truncated.
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The monitor must end normally with status 0 after SIGTERM. The checks are EXPECT, so the output
// collected so far is still parsed when one fails, and the summary lines it prints at the end are
// read from it.
TRun Stop(TMonitorProcess& monitor) {
    monitor.Signal(SIGTERM);
    EXPECT_TRUE(monitor.WaitExit(kExitMs));
    EXPECT_TRUE(WIFEXITED(monitor.WaitStatus())) << monitor.Err();
    EXPECT_EQ(WEXITSTATUS(monitor.WaitStatus()), 0) << monitor.Err();
    return ParseRun(monitor.Out());
}

// Counts whole-text matches only, not prefixes.
int Count(const std::vector<std::string>& texts, const std::string& text) {
    return int(std::count(texts.begin(), texts.end(), text));
}

} // namespace

TEST(MonitorSyslog, EveryShownLineReachesARealCollectorOverUdpAndTcp) {
    ASSERT_TRUE(syslogtest::HaveRsyslog()) << "./do installs Debian's rsyslog";
    // Each scheme gets its own collector, folder, sockets and monitor, all destroyed at the end of
    // the iteration.
    for (const char* scheme : {"udp", "tcp"}) {
        SCOPED_TRACE(scheme);
        TRsyslog collector;
        ASSERT_TRUE(collector.Start(kStartMs)) << collector.Error();
        const bool tcp = std::string(scheme) == "tcp";
        // The URL targets the collector port matching the scheme.
        const std::string url = std::string(scheme) + "://127.0.0.1:" +
                                std::to_string(tcp ? collector.TcpPort() : collector.UdpPort());
        TTempFolder dir;
        TUdpSocket sender;
        // The port is only free when this runs; the monitor binds it later.
        const std::string port = std::to_string(FreePort());
        TMonitorProcess monitor({"--listen", "127.0.0.1:" + port, "--syslog", url}, dir.Path(),
                                kHeadless);
        ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
        const int count = 50;
        const std::string from = "127.0.0.1:" + std::to_string(sender.Port()) + ": ";
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(sender.SendTo(std::stoi(port), "reading " + std::to_string(i)));
        // Waiting for all 50 datagram lines at the collector before stopping ensures the stop does
        // not cut them off. Other lines, such as the monitor's own events, may also be there.
        ASSERT_TRUE(collector.WaitForRecords(
            [&](const std::vector<TRsyslog::TRecord>& r) {
                return std::count_if(r.begin(), r.end(), [&](const TRsyslog::TRecord& x) {
                           return x.Text.rfind(from, 0) == 0;
                       }) >= count;
            },
            kArriveMs));
        const TRun run = Stop(monitor);
        SCOPED_TRACE("output: " + monitor.Out() + monitor.Err());
        EXPECT_EQ(run.Datagrams, count);
        EXPECT_EQ(run.SyslogUrl, url);
        // Lines also counts the monitor's own event lines, so forwarding is compared with Lines
        // rather than with the 50 datagrams.
        EXPECT_EQ(run.Forwarded, run.Lines) << "every shown line, the server's events too";
        EXPECT_EQ(run.Dropped, 0);
        // Lines shown while stopping may still be on their way, so the collector is waited on
        // again for the full count.
        ASSERT_TRUE(collector.WaitForRecords(
            [&](const std::vector<TRsyslog::TRecord>& r) { return int(r.size()) >= run.Lines; },
            kArriveMs));
        const std::vector<TRsyslog::TRecord> records = collector.Records();
        // Exactly Lines records, so there are neither duplicates nor extra lines.
        ASSERT_EQ(int(records.size()), run.Lines);
        const std::vector<std::string> logged = LoggedTexts(run.LogFile);
        ASSERT_EQ(int(logged.size()), run.Lines);
        // An RFC 3339 time with milliseconds and a numeric zone offset.
        static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
        int next = 1;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TRsyslog::TRecord& r = records[i];
            SCOPED_TRACE(r.Text);
            EXPECT_EQ(r.Host, MachineName());
            EXPECT_EQ(r.App, "monitor");
            EXPECT_EQ(r.MsgId, "Monitor") << "the log's title";
            // In syslog, PRI 134 is facility local0 (16) times 8 plus severity informational (6).
            EXPECT_EQ(r.Pri, 134);
            // All records must come from one process, so each must carry the first record's
            // ProcId.
            EXPECT_EQ(r.ProcId, records[0].ProcId);
            EXPECT_TRUE(std::regex_match(r.Timestamp, time)) << r.Timestamp;
            // Each forwarded text must match exactly one line of the monitor's own log file.
            EXPECT_EQ(Count(logged, r.Text), 1) << "each shown line once";
            // Order is checked only over TCP and only for datagram lines. Over UDP only presence
            // is checked, as UDP does not promise order.
            if (r.Text.rfind(from, 0) != 0)
                continue;
            if (tcp) {
                EXPECT_EQ(r.Text, from + "reading " + std::to_string(next++)) << "in order";
            }
        }
    }
}

TEST(MonitorSyslog, WithTheCollectorDownTheMonitorKeepsRunningAndCountsWhatItDropped) {
    syslogtest::TTcpCollector down; // bound, never listening: every connection is refused
    TTempFolder dir;
    // The relay socket receives every line the monitor shows, so it tells the test when a line has
    // been shown.
    TUdpSocket sender, relay;
    const std::string port = std::to_string(FreePort());
    const std::string url = "tcp://127.0.0.1:" + std::to_string(down.Port());
    // The relay shows when the monitor has shown the last datagram, so the stop comes after it.
    TMonitorProcess monitor({"--listen", "127.0.0.1:" + port, "--syslog", url, "--relay",
                             "127.0.0.1:" + std::to_string(relay.Port())},
                            dir.Path(), kHeadless);
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
    const int count = 30;
    for (int i = 1; i <= count; ++i)
        ASSERT_TRUE(sender.SendTo(std::stoi(port), "reading " + std::to_string(i)));
    const std::string last = "reading " + std::to_string(count);
    std::string relayed;
    bool seen = false;
    // Reads relayed datagrams until one contains the last reading or a receive times out; earlier
    // readings are skipped.
    while (!seen && relay.Receive(relayed, kArriveMs))
        seen = relayed.find(last) != std::string::npos;
    ASSERT_TRUE(seen) << "the monitor never showed " << last;
    const TRun run = Stop(monitor);
    SCOPED_TRACE("output: " + monitor.Out() + monitor.Err());
    // The failing forward must not be reported on standard error.
    EXPECT_EQ(monitor.Err(), "");
    EXPECT_EQ(run.SyslogUrl, url);
    EXPECT_EQ(run.Forwarded, 0);
    EXPECT_EQ(run.Datagrams, count);
    // Every connection is refused, so nothing is forwarded and each shown line, events included,
    // is counted as dropped.
    EXPECT_EQ(run.Dropped, run.Lines) << "every shown line is counted";
    // The reason in parentheses carries the connection error text.
    EXPECT_NE(run.SyslogError.find("refused"), std::string::npos) << run.SyslogError;
    EXPECT_EQ(int(LoggedTexts(run.LogFile).size()), run.Lines) << "the log has them all";
}

// A collector away at the start and reached later: the monitor says once that it is not
// reached and once that it is back, with what was dropped meanwhile, and goes on forwarding.
TEST(MonitorSyslog, ACollectorAwayAndBackIsLoggedOnceEachWay) {
    syslogtest::TTcpCollector collector; // refuses until it listens
    TTempFolder dir;
    TUdpSocket sender, relay;
    const std::string port = std::to_string(FreePort());
    const std::string at = "127.0.0.1:" + std::to_string(collector.Port());
    TMonitorProcess monitor({"--listen", "127.0.0.1:" + port, "--syslog", "tcp://" + at,
                             "--relay", "127.0.0.1:" + std::to_string(relay.Port())},
                            dir.Path(), kHeadless);
    ASSERT_TRUE(monitor.WaitForLine("Listening on", kStartMs)) << monitor.Err();
    // Every line the monitor shows is relayed: the relay shows what it logs, as it logs it.
    const auto waitShown = [&](const std::string& text) {
        std::string datagram;
        while (relay.Receive(datagram, kArriveMs))
            if (datagram.find(text) != std::string::npos) return true;
        return false;
    };
    // The reason for the failure follows this prefix, so only the prefix is matched.
    const std::string gone = "syslog collector " + at + " not reached: ";
    ASSERT_TRUE(waitShown(gone)) << "the monitor never said the collector is away";
    // This datagram is sent while the collector still refuses connections.
    ASSERT_TRUE(sender.SendTo(std::stoi(port), "while away"));
    ASSERT_TRUE(waitShown("while away"));

    // Only Listen is called here; the monitor must reconnect on its own within the bound.
    collector.Listen();
    ASSERT_TRUE(collector.Accept(kArriveMs)) << "the monitor never came back to the collector";
    // "0 lines dropped" requires the lines shown while the collector was away to be kept for
    // forwarding, not dropped.
    const std::string back = "syslog collector " + at + " back; 0 lines dropped while it was away";
    ASSERT_TRUE(waitShown(back));
    std::vector<std::string> messages;
    // Three forwarded messages must arrive within the bound; their texts are not checked.
    EXPECT_TRUE(collector.ReadFrames(3, messages, kArriveMs)) << "what waited is forwarded";

    const TRun run = Stop(monitor);
    const std::vector<std::string> texts = LoggedTexts(run.LogFile);
    // Counts log lines starting with the prefix. Each notice must appear exactly once, not once
    // per reconnection attempt.
    const auto once = [&](const std::string& start) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(once(gone), 1);
    EXPECT_EQ(once(back), 1);
}

TEST(MonitorRelay, TwoMonitorsRelayingToEachOtherExchangeEachLineOnce) {
    ASSERT_TRUE(syslogtest::HaveRsyslog()) << "./do installs Debian's rsyslog";
    TRsyslog collector;
    ASSERT_TRUE(collector.Start(kStartMs)) << collector.Error();
    const std::string url = "tcp://127.0.0.1:" + std::to_string(collector.TcpPort());
    const std::string portA = std::to_string(FreePort()), portB = std::to_string(FreePort());
    const std::string atA = "127.0.0.1:" + portA, atB = "127.0.0.1:" + portB;
    TTempFolder dirA, dirB;
    // Each monitor relays to the other, and both forward to the same collector.
    TMonitorProcess a({"--listen", atA, "--relay", atB, "--syslog", url}, dirA.Path(), kHeadless);
    TMonitorProcess b({"--listen", atB, "--relay", atA, "--syslog", url}, dirB.Path(), kHeadless);
    ASSERT_TRUE(a.WaitForLine("Listening on", kStartMs)) << a.Err();
    ASSERT_TRUE(b.WaitForLine("Listening on", kStartMs)) << b.Err();

    TUdpSocket sender;
    const std::string from = "127.0.0.1:" + std::to_string(sender.Port()) + ": ";
    const int count = 20;
    // Each monitor gets its own 20 numbered datagrams from one sender.
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(sender.SendTo(std::stoi(portA), "to A " + std::to_string(i)));
        ASSERT_TRUE(sender.SendTo(std::stoi(portB), "to B " + std::to_string(i)));
    }
    // Each monitor forwards what it shows, the lines relayed to it too: wait for those.
    const std::regex relayed("^relayed by 127\\.0\\.0\\.1:\\d+: Monitor \\d\\d:\\d\\d:\\d\\d " +
                             std::regex_replace(from, std::regex("\\."), "\\.") + "to [AB] \\d+$");
    // 40 relayed records means each monitor showed all 20 lines relayed from the other, so
    // stopping now loses none.
    ASSERT_TRUE(collector.WaitForRecords(
        [&](const std::vector<TRsyslog::TRecord>& r) {
            return std::count_if(r.begin(), r.end(), [&](const TRsyslog::TRecord& x) {
                       return std::regex_match(x.Text, relayed);
                   }) >= 2 * count;
        },
        kArriveMs));
    const TRun runA = Stop(a), runB = Stop(b);
    SCOPED_TRACE("A: " + a.Out() + a.Err() + "\nB: " + b.Out() + b.Err());

    // The same checks run once from A's side and once from B's, each against the other's results.
    struct Side {
        const char* name;
        const TRun& run;
        const TRun& other;
        std::string own, its, peer; // its own letter, the other's, the other's address
    } sides[] = {{"A", runA, runB, "A", "B", atB}, {"B", runB, runA, "B", "A", atA}};
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        const std::vector<std::string> logged = LoggedTexts(s.run.LogFile);
        const std::vector<std::string> otherLogged = LoggedTexts(s.other.LogFile);
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(Count(logged, from + "to " + s.own + " " + n), 1) << "its own, once";
            // Counts relayed lines whose text ends with "to <own letter> <n>". The size guard
            // keeps the compare offset valid: for n "12" the suffix "to A 12" has 7 bytes and is
            // compared at size minus 7.
            const int back =
                int(std::count_if(logged.begin(), logged.end(), [&](const std::string& t) {
                    return t.rfind("relayed by ", 0) == 0 && t.size() > n.size() + 7 &&
                           t.compare(t.size() - n.size() - 5, n.size() + 5,
                                     "to " + s.own + " " + n) == 0;
                }));
            EXPECT_EQ(back, 0) << "its own line never comes back";
        }
        int relayedHere = 0, directThere = 0;
        for (const std::string& t : logged) {
            if (t.rfind("relayed by " + s.peer + ": Monitor ", 0) != 0)
                continue;
            ++relayedHere;
            // Searching from position 1 finds a second "relayed by ", which would mean the line
            // was relayed twice.
            EXPECT_EQ(t.find("relayed by ", 1), std::string::npos) << "relayed once: " << t;
        }
        // The other monitor's direct lines include its datagram lines and its own events.
        for (const std::string& t : otherLogged)
            if (t.rfind("relayed by ", 0) != 0)
                ++directThere;
        EXPECT_GE(relayedHere, count);
        EXPECT_LE(relayedHere, directThere) << "no more than the other's own lines";
        // Relayed lines arrive as datagrams too, so the datagram count is the 20 direct ones plus
        // those relayed here.
        EXPECT_EQ(s.run.Datagrams, count + relayedHere);
    }
    // At the collector each line of a sender appears twice: shown by its monitor and by the
    // other as relayed.
    const std::vector<TRsyslog::TRecord> records = collector.Records();
    // Each line ends up at the collector twice: forwarded by the monitor that received it, and
    // again as relayed by the other.
    for (const char* side : {"A", "B"})
        for (int i = 1; i <= count; ++i) {
            const std::string tail = from + "to " + side + " " + std::to_string(i);
            EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                    [&](const TRsyslog::TRecord& r) {
                                        // The size check keeps the compare offset from
                                        // underflowing for records shorter than the tail.
                                        return r.Text.size() >= tail.size() &&
                                               r.Text.compare(r.Text.size() - tail.size(),
                                                              tail.size(), tail) == 0;
                                    }),
                      2)
                << tail;
        }
}
