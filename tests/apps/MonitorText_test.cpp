// The monitor's text work in process: which datagrams are headings, how a payload is shown on
// one line, and which command lines are refused before anything starts.
#include "apps/monitor/MonitorText.h"
#include "apps/monitor/Options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(MonitorText, HeadingsAreTheWordHdgAndTwoNumbers) {
    // The table requires HDG to be the exact uppercase first word, with surrounding spaces, tabs
    // and CRLF allowed. After it come a finite degrees number and a whole tenths number that fits
    // an int, and nothing more. Values such as 370 or -10 are taken as given. Any other word gives
    // hkNotHeading; a wrong field count, a non-number, nan, inf, an overflow or fractional tenths
    // give hkBadHeading.
    struct Case {
        const char* payload;
        THeadingKind kind;
        double degrees;
        int tenths;
    } cases[] = {
        {"HDG 45 450", hkHeading, 45, 450},
        {"HDG 237.5 2375\r\n", hkHeading, 237.5, 2375},
        {"  HDG\t-10 -100 ", hkHeading, -10, -100},
        {"HDG 370 3700", hkHeading, 370, 3700},
        {"HDG 45", hkBadHeading, 0, 0},
        {"HDG 45 450 1", hkBadHeading, 0, 0},
        {"HDG north 0", hkBadHeading, 0, 0},
        {"HDG 45 45.5", hkBadHeading, 0, 0},
        {"HDG nan 5", hkBadHeading, 0, 0},
        {"HDG inf 5", hkBadHeading, 0, 0},
        {"HDG 1e400 5", hkBadHeading, 0, 0},
        {"HDG 5 99999999999", hkBadHeading, 0, 0},
        {"HDG", hkBadHeading, 0, 0},
        {"hdg 45 450", hkNotHeading, 0, 0},
        {"HDGX 45 450", hkNotHeading, 0, 0},
        {"heading 45", hkNotHeading, 0, 0},
        {"", hkNotHeading, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        THeading h;
        ASSERT_EQ(ParseHeading(c.payload, h), c.kind);
        // For the non-heading kinds, h's contents are not part of the contract.
        if (c.kind != hkHeading) continue;
        EXPECT_DOUBLE_EQ(h.Degrees, c.degrees);
        EXPECT_EQ(h.Tenths, c.tenths);
    }
}

TEST(MonitorText, PayloadsShowOnOneLineCutToTheirLimit) {
    // The table shows that trailing line ends are dropped, while inner control bytes, NUL and DEL
    // each become '.'. Bytes from 0x80 up are kept as they are. A payload longer than the limit is
    // cut to it, followed by "... (N bytes)", where N is the full length; for example, "abcdefgh"
    // with limit 4 gives "abcd... (8 bytes)".
    struct Case {
        std::string payload;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"plain text", 20, "plain text"},
        {"line\n", 20, "line"},
        {"line\r\n\r\n", 20, "line"},
        {"a\nb\rc\td", 20, "a.b.c.d"},
        {std::string("nul\0in", 6), 20, "nul.in"},
        {"\x7f\x01", 20, ".."},
        {"\xe9t\xe9", 20, "\xe9t\xe9"},
        {"abcdefgh", 4, "abcd... (8 bytes)"},
        {"", 4, ""},
        {"\n", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(PrintablePayload(c.payload, c.limit), c.shown);
    }
}

TEST(MonitorText, EndpointsAreIPv4AndAPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* ip;
        unsigned short port;
    } cases[] = {
        {"127.0.0.1:47800", true, "127.0.0.1", 47800},
        {"0.0.0.0:1", true, "0.0.0.0", 1},
        {"localhost:65535", true, "127.0.0.1", 65535},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {":5000", false, "", 0},
        {"1.2.3:5000", false, "", 0},
        {"1.2.3.4.5:5000", false, "", 0},
        {"1.2.3.256:5000", false, "", 0},
        {"no-such-host.invalid:5000", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEndpoint e;
        AnsiString error;
        ASSERT_EQ(ParseEndpoint(c.text, e, error), c.ok) << error;
        if (!c.ok) {
            // Every refusal gives a non-empty error that fits on one line.
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), AnsiString::npos);
            continue;
        }
        EXPECT_EQ(e.IP, c.ip);
        EXPECT_EQ(e.Port, c.port);
    }
}

// Only four decimal parts are an address: the resolver's shorthand numbers, which read
// hexadecimal, octal and fewer parts, are refused like any text that is no address.
TEST(MonitorText, ShorthandNumbersAreNoAddress) {
    // Each text is refused with the IPv4 error rather than resolved.
    for (const char* text : {"0x7f.0.0.1:7000", "0177.0.0.1:7000", "0x7f000001:7000",
                             "2130706433:7000", "127.1:7000", "0x7f.1:7000"}) {
        SCOPED_TRACE(text);
        TEndpoint e;
        AnsiString error;
        EXPECT_FALSE(ParseEndpoint(text, e, error));
        EXPECT_NE(error.find("is no IPv4 address"), AnsiString::npos) << error;
    }
}

TEST(MonitorOptions, RelaysThatCannotWorkAreRefused) {
    // A relay is refused when its datagrams would come back to the listening endpoint, for example
    // the same address and port, or any local address when listening on 0.0.0.0. It is also
    // refused when it cannot be reached from a loopback listen. A UDP syslog target follows the
    // same rules, but TCP on the same port is accepted. The --key=value form behaves like two
    // arguments.
    struct Case {
        std::vector<const char*> args;
        bool ok;
    } cases[] = {
        {{"--relay", "127.0.0.1:9000"}, true},
        {{"--listen", "127.0.0.1:9000", "--relay", "127.0.0.1:9000"}, false},
        {{"--listen", "0.0.0.0:9000", "--relay", "127.0.0.2:9000"}, false},
        {{"--listen", "127.0.0.1:9000", "--relay", "127.0.0.2:9000"}, false},
        {{"--listen", "127.0.0.1:9000", "--relay", "127.0.0.1:9001"}, true},
        {{"--listen", "127.0.0.1:9000", "--relay", "192.0.2.1:9000"}, false},
        {{"--listen", "0.0.0.0:9000", "--relay", "192.0.2.1:9001"}, true},
        {{"--listen=127.0.0.1:9000", "--relay=127.0.0.1:9000"}, false},
        {{"--listen", "127.0.0.1:9000", "--syslog", "udp://127.0.0.1:9000"}, false},
        {{"--listen", "127.0.0.1:9000", "--syslog", "udp://127.0.0.2:9000"}, false},
        {{"--listen", "0.0.0.0:9000", "--syslog", "udp://192.0.2.1:9000"}, false},
        {{"--listen", "127.0.0.1:9000", "--syslog", "tcp://127.0.0.1:9000"}, true},
        {{"--listen", "127.0.0.1:9000", "--syslog", "udp://127.0.0.1:9001"}, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"monitor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The last argument tells the cases apart in the trace.
        SCOPED_TRACE(c.args.back());
        if (c.ok)
            EXPECT_NO_THROW(ParseOptions(int(argv.size()), argv.data()));
        else
            EXPECT_THROW(ParseOptions(int(argv.size()), argv.data()), EUsage);
    }
}

TEST(MonitorOptions, SyslogCollectorsAreUdpOrTcpWithAPortThatDefaultsTo514) {
    // Hosts are resolved and a missing port becomes 514 in SyslogUrl(); without --syslog, Syslog
    // is false.
    struct Case {
        const char* arg;
        bool tcp;
        const char* url;
    } cases[] = {
        {"udp://127.0.0.1:5514", false, "udp://127.0.0.1:5514"},
        {"tcp://127.0.0.1:6514", true, "tcp://127.0.0.1:6514"},
        {"tcp://127.0.0.1", true, "tcp://127.0.0.1:514"},
        {"udp://localhost", false, "udp://127.0.0.1:514"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const char* argv[] = {"monitor", "--syslog", c.arg};
        const TMonitorOptions o = ParseOptions(3, argv);
        EXPECT_TRUE(o.Syslog);
        EXPECT_EQ(o.SyslogTcp, c.tcp);
        EXPECT_EQ(o.SyslogUrl(), c.url);
    }
    const char* none[] = {"monitor"};
    EXPECT_FALSE(ParseOptions(1, none).Syslog);
}

TEST(MonitorOptions, DemoSavesPicturesUnlessToldWhere) {
    // --demo alone saves to "out", --out overrides it in either order, and with neither option
    // OutDir stays empty.
    struct Case {
        std::vector<const char*> args;
        const char* out;
    } cases[] = {
        {{"--demo"}, "out"},
        {{"--demo", "--out", "pics"}, "pics"},
        {{"--out=pics", "--demo"}, "pics"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"monitor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.out);
        EXPECT_EQ(ParseOptions(int(argv.size()), argv.data()).OutDir, c.out);
    }
}

TEST(MonitorText, IPv6EndpointsComeInBracketsAndNamesThatDoNotResolveSaySo) {
    struct Case {
        const char* text;
        bool ok;
        const char* ip;
        const char* shown; // ToString, or a part of the error
    } cases[] = {
        {"[::1]:7000", true, "::1", "[::1]:7000"},
        {"[::]:7000", true, "::", "[::]:7000"},
        {"[0:0::1]:7000", true, "::1", "[::1]:7000"},
        {"[fe80::1%lo]:7000", true, "fe80::1%lo", "[fe80::1%lo]:7000"},
        {"::1:7000", false, "", "is no IPv6 address"},
        {"[::1]7000", false, "", "is not HOST:PORT"},
        {"[::1:7000", false, "", "is not HOST:PORT"},
        {"[::g]:7000", false, "", "is no IPv6 address"},
        {"[::1]:0", false, "", "has no port"},
        {"no-such-host.invalid:5000", false, "", "cannot resolve \"no-such-host.invalid\""},
        {"0x7f.0.0.1:7000", false, "", "is no IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEndpoint e;
        AnsiString error;
        ASSERT_EQ(ParseEndpoint(c.text, e, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(e.IP, c.ip);
            EXPECT_EQ(e.ToString(), c.shown);
        } else {
            EXPECT_NE(error.find(c.shown), AnsiString::npos) << error;
        }
    }
}

TEST(MonitorOptions, SeveralListensAndJoins) {
    struct Case {
        // Empty listens marks a refused case, and error holds a part of the message expected.
        std::vector<const char*> args;
        std::vector<const char*> listens; // empty: refused
        std::vector<const char*> joins;
        const char* error = "";
    } cases[] = {
        {{"--listen", "[::1]:7000"}, {"[::1]:7000"}, {}},
        {{"--listen", "0.0.0.0:7000", "--join", "239.1.2.3"}, {"0.0.0.0:7000"}, {"239.1.2.3"}},
        {{"--listen", "127.0.0.1:7000", "--listen=[::1]:7001", "--listen", "[::]:7002", "--join",
          "239.1.2.3", "--join=ff15::1", "--join", "232.1.1.1@10.0.0.1"},
         {"127.0.0.1:7000", "[::1]:7001", "[::]:7002"},
         {"239.1.2.3", "ff15::1", "232.1.1.1@10.0.0.1"}},
        {{"--listen", "0.0.0.0:7000", "--join", "10.1.2.3"}, {}, {}, "is no multicast group"},
        {{"--listen", "0.0.0.0:7000", "--join", "239.1.2.3@::1"}, {}, {}, "is no multicast"},
        {{"--listen", "0.0.0.0:7000", "--join", "ff15::1"}, {}, {}, "needs --listen on all"},
        {{"--join", "239.1.2.3"}, {}, {}, "needs --listen on all addresses"},
        {{"--listen", "[::1]:7000", "--relay", "[::1]:7000"}, {}, {}, "would send every line"},
        {{"--listen", "[::1]:7000", "--relay", "192.0.2.1:7001"}, {}, {}, "cannot be reached"},
        {{"--listen", "0.0.0.0:7000", "--listen", "[::]:7001", "--relay", "127.0.0.1:7001"},
         {},
         {},
         "would send every line back to [::]:7001"},
        {{"--join"}, {}, {}, "--join needs a value"},
        {{"--listen", "0.0.0.0:7000", "--relay", "[::1]:7001"}, {}, {}, "of its family"},
        {{"--listen", "[::1]:7000", "--relay", "127.0.0.1:7001"}, {}, {}, "of its family"},
        {{"--listen", "[::]:7000", "--relay", "192.0.2.1:7001"}, {"[::]:7000"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"monitor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        if (c.listens.empty()) {
            // Only EUsage is caught, so any other exception ends the test with an error.
            try {
                ParseOptions(int(argv.size()), argv.data());
                ADD_FAILURE() << "accepted";
            } catch (const EUsage& e) {
                EXPECT_NE(e.Message().find(c.error), AnsiString::npos) << e.Message();
            }
            continue;
        }
        const TMonitorOptions o = ParseOptions(int(argv.size()), argv.data());
        std::vector<AnsiString> listens, joins(c.joins.begin(), c.joins.end());
        for (const TEndpoint& at : o.ListenAddresses()) listens.push_back(at.ToString());
        EXPECT_EQ(listens, std::vector<AnsiString>(c.listens.begin(), c.listens.end()));
        // Listen is the first listen given.
        EXPECT_EQ(o.Listen.ToString(), c.listens.front());
        EXPECT_EQ(o.Joins, joins);
    }
}
