// The monitor's command line: what to run (the demo, or listening until stopped), where to
// listen, where to relay the log's lines and which syslog collector to forward them to, whether
// to show real windows, where to put pictures.
#pragma once

#include "apps/monitor/MonitorText.h"

#include <vector>

// Bad command-line input; the message is one line meant for the user.
class EUsage : public Exception {
    using Exception::Exception;
};

struct TMonitorOptions {
    static constexpr unsigned short DefaultPort = 47800;

    bool Help = false;
    bool Version = false;
    bool Demo = false;
    bool Window = false;
    // Listening address; the demo takes a free loopback port unless one was given.
    bool ListenGiven = false;
    TEndpoint Listen{"127.0.0.1", DefaultPort};
    // Every --listen in order (Listen is the first); empty when none was given.
    std::vector<TEndpoint> Listens;
    // Multicast groups ("GROUP" or "GROUP@SOURCE") every listening address of the group's
    // family joins.
    std::vector<AnsiString> Joins;
    // Where to listen: every --listen, or Listen alone.
    std::vector<TEndpoint> ListenAddresses() const;
    bool Relay = false;
    TEndpoint RelayTo;
    // A syslog collector that every shown line is forwarded to, over UDP or TCP.
    static constexpr unsigned short SyslogPort = 514;
    bool Syslog = false;
    bool SyslogTcp = false;
    TEndpoint SyslogTo;
    // "udp://HOST:PORT" or "tcp://HOST:PORT".
    AnsiString SyslogUrl() const;
    // The web page and metrics: address (port 0: a free one) and the token requests need.
    // The demo serves them on a free loopback port unless one was given.
    bool Http = false;
    TEndpoint HttpAt{"127.0.0.1", 0};
    AnsiString HttpToken;
    // Folder for monitor.png and log.png; empty: no pictures (the demo defaults to "out").
    AnsiString OutDir;
};

// Raises EUsage for an unknown option, a missing or bad value, or a relay that cannot work.
TMonitorOptions ParseOptions(int argc, const char* const* argv);
// Raises EUsage for a relay or a syslog collector that cannot work from the listening address
// (checked again once the demo has chosen its port).
void CheckRelay(const TMonitorOptions& options);
const char* UsageText();
