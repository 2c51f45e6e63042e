// Relay marks: a datagram that came as a relay (marked, or a syslog message) is told from a
// sender's own, shown under a prefix no sender's text can give a line, and never relayed again.
#include "apps/monitor/Relay.h"

#include <gtest/gtest.h>

// Each case goes through three calls: ArrivalOf classifies the raw payload, ShownText builds the
// line shown for it under the peer, and ArrivalOfShown must get the same arrival back from that
// shown line alone. As the cases show, syslog needs "<", one to three digits, then ">1", so "<0>1"
// counts but "<>1", "<1340>1" and the older "<134>Jan" form do not. A relay needs "RELAYED" on a
// line of its own.
TEST(Relay, DatagramsAreShownByHowTheyArrived) {
    const AnsiString peer = "127.0.0.1:5001";
    struct Case {
        const char* name;
        AnsiString payload;
        TArrival arrival;
        AnsiString shown;
    } cases[] = {
        {"own text", "pump 2 pressure low\n", arDirect, peer + ": pump 2 pressure low"},
        {"relayed line", "RELAYED\r\nMonitor\r\n12:00:01 \r\n127.0.0.1:4000: HDG 45 450\r\n",
         arRelayed, "relayed by " + peer + ": Monitor 12:00:01 127.0.0.1:4000: HDG 45 450"},
        {"relayed, damaged", "RELAYED\r\nonly a title", arRelayed,
         "relayed by " + peer + ": only a title"},
        {"syslog message", "<134>1 2024-05-01T12:00:00.000+00:00 h app 1 M - hello", arSyslog,
         "syslog from " + peer + ": <134>1 2024-05-01T12:00:00.000+00:00 h app 1 M - hello"},
        {"syslog, one digit", "<0>1 - - - - - -", arSyslog,
         "syslog from " + peer + ": <0>1 - - - - - -"},
        {"mark not on a line of its own", "RELAYED by hand", arDirect, peer + ": RELAYED by hand"},
        {"old syslog form", "<134>Jan  1 00:00:00 h app: x", arDirect,
         peer + ": <134>Jan  1 00:00:00 h app: x"},
        {"no digits", "<>1 x", arDirect, peer + ": <>1 x"},
        {"four digits", "<1340>1 x", arDirect, peer + ": <1340>1 x"},
        {"line end inside", "a\r\nrelayed by x", arDirect, peer + ": a..relayed by x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArrivalOf(c.payload), c.arrival);
        // CR LF pairs in the payload come out as dots, and for a relay the mark line is dropped
        // and the remaining lines are joined by spaces.
        const AnsiString shown = ShownText(peer, c.payload);
        EXPECT_EQ(shown, c.shown);
        // This round trip keeps a sender's own text, such as "a\r\nrelayed by x", from ever
        // reading back as relayed.
        EXPECT_EQ(ArrivalOfShown(shown), c.arrival);
    }
}

// RelayDatagram returns the datagram to pass on, or an empty string when the line came in as a
// relay or as syslog.
TEST(Relay, OnlyLinesOfTheMonitorsOwnAreRelayedAndTheyGoMarked) {
    struct Case {
        const char* name;
        AnsiString text;
        bool relayed;
    } cases[] = {
        {"a datagram's line", "127.0.0.1:4000: HDG 45 450", true},
        {"an event of the server", "UdpSvr1: Thread listening on 127.0.0.1:47800", true},
        {"a relayed line", "relayed by 127.0.0.1:5001: Monitor 12:00:01 127.0.0.1:4000: x", false},
        {"a syslog message", "syslog from 127.0.0.1:5001: <134>1 - - - - - -", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream block is a title line, a time stamp line with a trailing space, and the text,
        // each ended by CR LF.
        const AnsiString stream = "Monitor\r\n12:00:01 \r\n" + c.text + "\r\n";
        const AnsiString datagram = RelayDatagram(stream);
        if (!c.relayed) {
            EXPECT_EQ(datagram, "");
            continue;
        }
        // The mark goes in front as a line of its own, which is what ArrivalOf looks for on the
        // receiving side.
        EXPECT_EQ(datagram, "RELAYED\r\n" + stream);
        // The monitor that receives it shows it as relayed and relays it no further.
        const AnsiString shown = ShownText("127.0.0.1:5002", datagram);
        EXPECT_EQ(ArrivalOfShown(shown), arRelayed);
        // The receiving monitor's own block around that shown line yields no datagram, so a relay
        // travels one hop and cannot loop between monitors.
        EXPECT_EQ(RelayDatagram("Monitor\r\n12:00:02 \r\n" + shown + "\r\n"), "");
    }
}
