// One connection from the syslog sender to a collector: a UDP socket connected to the
// collector's address, or a TCP connection made without blocking, after the collector's name
// was resolved without blocking either. It only moves bytes; what to
// send again after a break is the sender's business. The sender thread alone uses it.
#pragma once

#include "platform/rtl/UniqueFd.h"
#include "syslog/Syslogmsg.h"
#include "syslog/Syslogresolver.h"

#include <cstddef>

enum TSyslogLinkState { lsClosed, lsResolving, lsConnecting, lsOpen };
enum TSyslogWrite { swDone, swLater, swBroken };
// What a TCP collector's side of the connection says: still there, closed in order once it
// had read everything sent before, or gone with bytes unread (or an error pending on UDP).
enum TSyslogPeer { spIntact, spClosed, spReset };

class TSyslogLink {
public:
    TSyslogLink() = default;
    ~TSyslogLink() { Close(); }
    TSyslogLink(const TSyslogLink&) = delete;
    TSyslogLink& operator=(const TSyslogLink&) = delete;

    // Starts resolving the host, and connecting once its address is known: a numeric address
    // at once. Then UDP is open, TCP connecting; a name is resolving until Fd polls readable.
    // False with a one-line reason when it cannot even start.
    bool Open(const AnsiString& host, unsigned short port, TSyslogTransport transport,
              AnsiString& error);
    // For a resolving link: connects, as Open does, once the answer is in (false with the
    // reason when there is none); while it is not, stays resolving and returns true.
    bool Resolved(AnsiString& error);
    // For a connecting TCP link once its socket polls writable: true when it is open.
    bool FinishConnect(AnsiString& error);
    // TCP: as many bytes from `written` on as the socket takes now. UDP: the whole buffer as
    // one datagram, or nothing. swBroken leaves the reason in error.
    TSyslogWrite Write(const AnsiString& data, std::size_t& written, AnsiString& error);
    // Looks without blocking at what came back; bytes a collector sends are read and ignored.
    TSyslogPeer Peer(AnsiString& error);
    void Close();

    TSyslogLinkState State() const { return FState; }
    TSyslogTransport Transport() const { return FTransport; }
    // While resolving, the descriptor that turns readable with the answer.
    int Fd() const { return FState == lsResolving ? FResolver.Fd() : FFd.Get(); }

private:
    bool Connect(const addrinfo* found, AnsiString& error);

    TSyslogResolver FResolver;
    AnsiString FHost;
    UniqueFd FFd;
    TSyslogLinkState FState = lsClosed;
    TSyslogTransport FTransport = stUdp;
};
