// The demo's built-in senders: ordinary UDP sockets on the loopback device, one per pretend
// device, sending a sweep of headings, a few plain texts and one malformed heading to the
// monitor, each datagram only after the previous one has arrived.
#pragma once

#include "apps/monitor/MonitorText.h"
#include "platform/rtl/UniqueFd.h"

class TMonitor;

// A plain UDP socket bound to a free loopback port.
class TPlainSender {
public:
    TPlainSender();
    TPlainSender(const TPlainSender&) = delete;
    TPlainSender& operator=(const TPlainSender&) = delete;

    bool Send(const TEndpoint& to, const AnsiString& payload);
    unsigned short Port() const { return FPort; }

private:
    UniqueFd FSocket;
    unsigned short FPort = 0;
};

// Sends the demo's datagrams to the monitor listening at `to`; false with the reason when a
// datagram is not received in time or the demo was interrupted.
bool RunDemo(TMonitor* monitor, const TEndpoint& to, AnsiString& error);

// A loopback port nobody uses right now.
unsigned short FreeLoopbackPort();
// True when a socket without address reuse could be bound to the endpoint now, so that the
// monitor's binding will not share it with another program; else the system's reason.
bool PortAvailable(const TEndpoint& at, AnsiString& reason);
