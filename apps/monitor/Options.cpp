// Reading the command line into TMonitorOptions.
#include "apps/monitor/Options.h"

#include "platform/rtl/SysUtils.h"

#include <arpa/inet.h>

#include <vector>

const char* UsageText() {
    return "usage: monitor [--demo] [--listen IP:PORT]... [--join GROUP]... [--relay HOST:PORT]\n"
           "               [--syslog udp://HOST[:PORT] | tcp://HOST[:PORT]] [--window] [--out DIR]\n"
           "               [--http HOST:PORT [--http-token TOKEN]]\n"
           "       monitor --help | --version\n"
           "  --demo              send a built-in sweep of headings and texts to the monitor,\n"
           "                      save the pictures (default folder: out), print a summary, exit\n"
           "  --listen IP:PORT    address to receive datagrams on (default 127.0.0.1:47800);\n"
           "                      without --demo the monitor runs until SIGINT or SIGTERM;\n"
           "                      an IPv6 address in brackets: [::1]:7000, [::]:7000 (which\n"
           "                      also receives IPv4); give --listen again for more addresses\n"
           "  --join GROUP        join a multicast group (224.0.0.0/4 or ff00::/8) on every\n"
           "                      --listen of its family on all addresses (0.0.0.0 or ::);\n"
           "                      GROUP@SOURCE receives from that source only; repeatable\n"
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
    // The option's name leads the reason, e.g. "--relay: cannot resolve \"x\"".
    if (!ParseEndpoint(value, endpoint, error)) throw EUsage(option + ": " + error);
    return endpoint;
}

// "udp://HOST[:PORT]" or "tcp://HOST[:PORT]".
void SyslogArg(const AnsiString& value, TMonitorOptions& o) {
    // Without "://", substr with npos yields the whole value, so its absence is tested separately.
    const AnsiString scheme = value.substr(0, value.find("://"));
    if (value.find("://") == AnsiString::npos || (scheme != "udp" && scheme != "tcp"))
        throw EUsage("--syslog: \"" + value + "\" is not udp://HOST:PORT or tcp://HOST:PORT");
    // Skips the scheme and the three characters of "://".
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

// A numeric address of the family, as the server reads it (an IPv6 one with its zone).
bool AddressOf(const AnsiString& text, bool v6, unsigned char (&bytes)[16]) {
    // The zone is dropped before conversion; the 16-byte buffer fits either family.
    const AnsiString address = v6 ? text.substr(0, text.find('%')) : text;
    return ::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) == 1;
}

// GROUP (224.0.0.0/4 or ff00::/8) or GROUP@SOURCE, the source of the group's family.
bool IsGroup(const AnsiString& text, bool& v6) {
    const std::size_t at = text.find('@');
    const AnsiString group = text.substr(0, at);
    v6 = IsIPv6(group);
    unsigned char bytes[16] = {};
    // IPv4 groups have top four bits 1110 (224 to 239); IPv6 groups start with byte 0xff.
    if (!AddressOf(group, v6, bytes) || (v6 ? bytes[0] != 0xff : (bytes[0] & 0xf0) != 0xe0))
        return false;
    // The source must parse in the group's family; the group's bytes may be overwritten since they
    // are no longer needed.
    return at == AnsiString::npos || AddressOf(text.substr(at + 1), v6, bytes);
}

// A group the system can join, on a listening address that receives it.
void CheckJoins(const TMonitorOptions& o) {
    for (const AnsiString& join : o.Joins) {
        bool v6 = false;
        if (!IsGroup(join, v6))
            throw EUsage("--join: \"" + join + "\" is no multicast group (GROUP or GROUP@SOURCE)");
        bool received = false;
        for (const TEndpoint& at : o.ListenAddresses())
            received = received || at.IP == "::" || (!v6 && at.IP == "0.0.0.0");
        if (!received)
            throw EUsage("--join " + join + " needs --listen on all addresses (" +
                         (v6 ? "[::]:PORT" : "0.0.0.0:PORT or [::]:PORT") + ")");
    }
}

} // namespace

std::vector<TEndpoint> TMonitorOptions::ListenAddresses() const {
    // The default Listen applies only when no --listen was given.
    return Listens.empty() ? std::vector<TEndpoint>{Listen} : Listens;
}

AnsiString TMonitorOptions::SyslogUrl() const {
    return (SyslogTcp ? "tcp://" : "udp://") + SyslogTo.ToString();
}

// Relaying from a loopback socket to another host cannot leave the machine, and relaying (or
// forwarding over UDP) to the monitor's own address would feed every line back in.
static void CheckRelayFrom(const TMonitorOptions& o, const TEndpoint& listen) {
    const bool sameListener =
        o.SyslogTo.Port == listen.Port &&
        (o.SyslogTo.IP == listen.IP || IsAnyAddress(listen.IP) || IsLoopback(o.SyslogTo.IP));
    // Only UDP forwarding is checked, since only it arrives as datagrams.
    if (o.Syslog && !o.SyslogTcp && sameListener)
        throw EUsage("--syslog " + o.SyslogUrl() + " would send every line back to " +
                     listen.ToString());
    // The syslog check above runs even when no relay is set.
    if (!o.Relay) return;
    const bool sameAddress = o.RelayTo.IP == listen.IP || IsAnyAddress(listen.IP);
    if (o.RelayTo.Port == listen.Port && (sameAddress || IsLoopback(o.RelayTo.IP)))
        throw EUsage("--relay " + o.RelayTo.ToString() + " would send every line back to " +
                     listen.ToString());
    // A loopback listener paired with a relay elsewhere is refused.
    if (IsLoopback(listen.IP) && !IsLoopback(o.RelayTo.IP))
        throw EUsage("--relay " + o.RelayTo.ToString() + " cannot be reached from " +
                     listen.ToString() + "; listen on another address");
}

// The monitor sends from every address it listens on; one of them must be of the relay's
// family (an IPv6 one on "::" reaches IPv4 too).
void CheckRelay(const TMonitorOptions& o) {
    bool reachable = false;
    // Each listener is checked even without --relay, so the syslog check covers every address.
    for (const TEndpoint& listen : o.ListenAddresses()) {
        CheckRelayFrom(o, listen);
        // One listener of the relay's family, or on "::", is enough.
        reachable = reachable || IsIPv6(listen.IP) == IsIPv6(o.RelayTo.IP) || listen.IP == "::";
    }
    if (o.Relay && !reachable)
        throw EUsage("--relay " + o.RelayTo.ToString() + " cannot be reached from " +
                     o.Listen.ToString() + "; listen on an address of its family");
}

TMonitorOptions ParseOptions(int argc, const char* const* argv) {
    TMonitorOptions o;
    bool outGiven = false;
    for (int i = 1; i < argc; ++i) {
        AnsiString arg = argv[i];
        AnsiString value;
        bool inlineValue = false;
        // Only arguments starting with "--" split at their first '=', so "--out=a=b" gives the
        // folder "a=b" and "-h=x" stays whole.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != AnsiString::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == "--listen" || arg == "--join" || arg == "--relay" ||
                                arg == "--syslog" ||
                                arg == "--out" || arg == "--http" || arg == "--http-token";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            // The next argument is taken as it is, even one starting with "--": "--out --demo"
            // makes "--demo" the folder.
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            throw EUsage(arg + " takes no value");
        }
        if (arg == "--help" || arg == "-h") o.Help = true;
        else if (arg == "--version") o.Version = true;
        else if (arg == "--demo") o.Demo = true;
        else if (arg == "--window") o.Window = true;
        else if (arg == "--listen") {
            o.Listens.push_back(EndpointArg(arg, value));
            // Listen follows the first --listen, while each one is appended.
            o.Listen = o.Listens.front();
            o.ListenGiven = true;
        } else if (arg == "--join")
            o.Joins.push_back(value);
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
    // These checks follow the loop so they hold whatever order the options came in; the demo's
    // "out" yields to any --out.
    if (o.Demo && !outGiven) o.OutDir = "out";
    if (!o.HttpToken.empty() && !o.Http) throw EUsage("--http-token needs --http");
    // Without a token, only a loopback address is served.
    if (o.Http && o.HttpToken.empty() && !IsLoopback(o.HttpAt.IP))
        throw EUsage("--http " + o.HttpAt.ToString() +
                     " needs --http-token: only loopback is served without one");
    // Joins and relay are checked only once every --listen has been collected.
    CheckJoins(o);
    CheckRelay(o);
    return o;
}
