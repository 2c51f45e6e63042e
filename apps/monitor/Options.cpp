// Reading the command line into TMonitorOptions.
#include "apps/monitor/Options.h"

#include "platform/rtl/SysUtils.h"

#include <vector>

const char* UsageText() {
    return "usage: monitor [--demo] [--listen IP:PORT] [--relay HOST:PORT]\n"
           "               [--syslog udp://HOST[:PORT] | tcp://HOST[:PORT]] [--window] [--out DIR]\n"
           "               [--http HOST:PORT [--http-token TOKEN]]\n"
           "       monitor --help | --version\n"
           "  --demo              send a built-in sweep of headings and texts to the monitor,\n"
           "                      save the pictures (default folder: out), print a summary, exit\n"
           "  --listen IP:PORT    address to receive datagrams on (default 127.0.0.1:47800);\n"
           "                      without --demo the monitor runs until SIGINT or SIGTERM\n"
           "  --relay HOST:PORT   send every logged line on as one datagram, marked as relayed;\n"
           "                      a line that came as a relay is never relayed again\n"
           "  --syslog URL        forward every shown line to a syslog collector (RFC 5424) over\n"
           "                      udp:// or tcp:// (octet counting); the port defaults to 514\n"
           "  --http HOST:PORT    serve a live page, form pictures and Prometheus metrics\n"
           "                      (/metrics) over HTTP; port 0 takes a free one\n"
           "  --http-token TOKEN  every HTTP request needs \"Authorization: Bearer TOKEN\";\n"
           "                      needed for any address other than loopback\n"
           "  --window            show real windows on the X display ($DISPLAY)\n"
           "  --out DIR           save monitor.png and log.png into DIR at the end\n"
           "  --version           print the product name and version, then exit\n";
}

namespace {

TEndpoint EndpointArg(const AnsiString& option, const AnsiString& value) {
    TEndpoint endpoint;
    AnsiString error;
    if (!ParseEndpoint(value, endpoint, error)) throw EUsage(option + ": " + error);
    return endpoint;
}

// "udp://HOST[:PORT]" or "tcp://HOST[:PORT]".
void SyslogArg(const AnsiString& value, TMonitorOptions& o) {
    const AnsiString scheme = value.substr(0, value.find("://"));
    if (value.find("://") == AnsiString::npos || (scheme != "udp" && scheme != "tcp"))
        throw EUsage("--syslog: \"" + value + "\" is not udp://HOST:PORT or tcp://HOST:PORT");
    AnsiString address = value.substr(scheme.size() + 3);
    if (address.find(':') == AnsiString::npos)
        address += ":" + IntToStr(TMonitorOptions::SyslogPort);
    o.SyslogTo = EndpointArg("--syslog", address);
    o.SyslogTcp = scheme == "tcp";
    o.Syslog = true;
}

// HOST:PORT, where port 0 asks for a free one.
TEndpoint HttpArg(const AnsiString& value) {
    const std::size_t colon = value.rfind(':');
    const bool any = colon != AnsiString::npos && value.substr(colon + 1) == "0";
    TEndpoint at = EndpointArg("--http", any ? value.substr(0, colon) + ":1" : value);
    if (any) at.Port = 0;
    return at;
}

} // namespace

AnsiString TMonitorOptions::SyslogUrl() const {
    return (SyslogTcp ? "tcp://" : "udp://") + SyslogTo.ToString();
}

// Relaying from a loopback socket to another host cannot leave the machine, and relaying (or
// forwarding over UDP) to the monitor's own address would feed every line back in.
void CheckRelay(const TMonitorOptions& o) {
    const bool sameListener =
        o.SyslogTo.Port == o.Listen.Port &&
        (o.SyslogTo.IP == o.Listen.IP || o.Listen.IP == "0.0.0.0" || IsLoopback(o.SyslogTo.IP));
    if (o.Syslog && !o.SyslogTcp && sameListener)
        throw EUsage("--syslog " + o.SyslogUrl() + " would send every line back to " +
                     o.Listen.ToString());
    if (!o.Relay) return;
    const bool sameAddress = o.RelayTo.IP == o.Listen.IP || o.Listen.IP == "0.0.0.0";
    if (o.RelayTo.Port == o.Listen.Port && (sameAddress || IsLoopback(o.RelayTo.IP)))
        throw EUsage("--relay " + o.RelayTo.ToString() + " would send every line back to " +
                     o.Listen.ToString());
    if (IsLoopback(o.Listen.IP) && !IsLoopback(o.RelayTo.IP))
        throw EUsage("--relay " + o.RelayTo.ToString() + " cannot be reached from " +
                     o.Listen.ToString() + "; listen on another address");
}

TMonitorOptions ParseOptions(int argc, const char* const* argv) {
    TMonitorOptions o;
    bool outGiven = false;
    for (int i = 1; i < argc; ++i) {
        AnsiString arg = argv[i];
        AnsiString value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != AnsiString::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == "--listen" || arg == "--relay" || arg == "--syslog" ||
                                arg == "--out" || arg == "--http" || arg == "--http-token";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            throw EUsage(arg + " takes no value");
        }
        if (arg == "--help" || arg == "-h") o.Help = true;
        else if (arg == "--version") o.Version = true;
        else if (arg == "--demo") o.Demo = true;
        else if (arg == "--window") o.Window = true;
        else if (arg == "--listen") o.Listen = EndpointArg(arg, value), o.ListenGiven = true;
        else if (arg == "--relay") o.RelayTo = EndpointArg(arg, value), o.Relay = true;
        else if (arg == "--syslog") SyslogArg(value, o);
        else if (arg == "--http") o.HttpAt = HttpArg(value), o.Http = true;
        else if (arg == "--http-token") {
            if (value.empty()) throw EUsage("--http-token needs a token");
            o.HttpToken = value;
        }
        else if (arg == "--out") {
            if (value.empty()) throw EUsage("--out needs a folder");
            o.OutDir = value;
            outGiven = true;
        } else
            throw EUsage("unknown option \"" + arg + "\"");
    }
    if (o.Demo && !outGiven) o.OutDir = "out";
    if (!o.HttpToken.empty() && !o.Http) throw EUsage("--http-token needs --http");
    if (o.Http && o.HttpToken.empty() && !IsLoopback(o.HttpAt.IP))
        throw EUsage("--http " + o.HttpAt.ToString() +
                     " needs --http-token: only loopback is served without one");
    CheckRelay(o);
    return o;
}
