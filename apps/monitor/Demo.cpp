// The demo's senders and its script.
#include "apps/monitor/Demo.h"

#include "apps/monitor/Monitor.h"
#include "platform/rtl/SysUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Fills an IPv4 address from dotted text, with the port turned into network byte order.
sockaddr_in Address(const AnsiString& ip, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// Which sender sends what: 0 is a compass, 1 a console, 2 a device with a faulty heading.
struct TStep {
    int Sender;
    AnsiString Payload;
};

// Builds 30 steps: two opening texts, the headings 0 to 230 in steps of 10 (90 gives "HDG 90
// 900"), a console line after 90 and the malformed heading after 180, then 235 and a closing
// console line.
std::vector<TStep> Script() {
    std::vector<TStep> steps{{1, "Console ready"}, {2, "Pump 2 pressure low"}};
    for (int degrees = 0; degrees <= 230; degrees += 10) {
        steps.push_back({0, Format("HDG %d %d", degrees, degrees * 10)});
        if (degrees == 90) steps.push_back({1, "Course change to south-west"});
        if (degrees == 180) steps.push_back({2, "HDG south 1800"});
    }
    steps.push_back({0, "HDG 235 2350"});
    steps.push_back({1, "Steady on 235"});
    return steps;
}

const int kSenders = 3;
const int kReceiveTimeoutMs = 3000;

} // namespace

TPlainSender::TPlainSender() {
    FSocket = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!FSocket.Valid()) throw EInOutError("Cannot make a UDP socket: " + SysErrorMessage(errno));
    // Port 0 lets the system choose a free port; getsockname then reads back which one it chose.
    sockaddr_in local = Address("127.0.0.1", 0);
    socklen_t length = sizeof local;
    if (::bind(FSocket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(FSocket.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // errno is saved before building the message, which could overwrite it.
        const int error = errno;
        throw EInOutError("Cannot bind a UDP socket: " + SysErrorMessage(error));
    }
    FPort = ntohs(local.sin_port);
}

bool TPlainSender::Send(const TEndpoint& to, const AnsiString& payload) {
    const sockaddr_in a = Address(to.IP, to.Port);
    // True only when the whole payload left as one datagram.
    return ::sendto(FSocket.Get(), payload.data(), payload.size(), 0,
                    reinterpret_cast<const sockaddr*>(&a), sizeof a) == ssize_t(payload.size());
}

bool RunDemo(TMonitor* monitor, const TEndpoint& to, AnsiString& error) {
    // Three sockets, so the monitor sees three distinct peers by their ports.
    TPlainSender senders[kSenders];
    // Counting from the monitor's current total means datagrams received before the demo are not
    // mistaken for its own.
    int expected = monitor->Datagrams();
    for (const TStep& step : Script()) {
        if (!senders[step.Sender].Send(to, step.Payload)) {
            error = "cannot send to " + to.ToString() + ": " + SysErrorMessage(errno);
            return false;
        }
        ++expected;
        // The monitor receives on the main thread, so the loop is pumped here for up to three
        // seconds per datagram.
        const bool arrived = TMonitor::Pump(
            [&] { return monitor->Datagrams() >= expected || Application->Terminated(); },
            kReceiveTimeoutMs);
        // Checked before arrival, so a shutdown is reported as an interruption, not a loss.
        if (Application->Terminated()) {
            error = "demo interrupted";
            return false;
        }
        if (!arrived) {
            error = "\"" + step.Payload + "\" did not arrive at " + to.ToString();
            return false;
        }
    }
    return true;
}

unsigned short FreeLoopbackPort() {
    // The probe's socket closes on return, leaving its port unbound again.
    TPlainSender probe;
    return probe.Port();
}

bool PortAvailable(const TEndpoint& at, AnsiString& reason) {
    if (IsIPv6(at.IP)) return true; // the listener itself says why it cannot bind
    // No address reuse is set, so binding fails while another socket holds the endpoint.
    const UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.Valid()) {
        reason = SysErrorMessage(errno);
        return false;
    }
    const sockaddr_in a = Address(at.IP, at.Port);
    const bool bound = ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (!bound) reason = SysErrorMessage(errno);
    return bound;
}
