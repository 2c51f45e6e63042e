// The syslog forwarder component: published settings of where and how lines go (host, port,
// UDP or TCP, facility, severity, application and host names), Send for any text and Forward
// for a log component's notification stream, one RFC 5424 message a line. A sender thread does
// the network work behind a bounded queue, so a caller never waits; lines the queue had to drop
// are counted and reported to the collector once it can be reached again.
// Threads: Send, Forward and the counters may be used from any thread; the properties, Active
// included, from the main thread, where OnLink is called too.
//
// Lifetime: the component owns its sender thread; stopping (Active false) and the destructor
// end it within CloseTimeoutMs, a collector's name that the resolver cannot answer included,
// and join it. Neither runs a handler. The link changes the sender reports (the last one
// always OnLink(false, "stopped")) reach OnLink in a later pass of the main loop, after the
// call that stopped it has returned, while the component exists; those still on their way when
// it is destroyed are dropped, which loses no line. Lines a stop could not send in time are
// counted in Dropped.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Liveness.h"
#include "syslog/Syslogmsg.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TSyslogShared;
class TSyslogMetrics;
class TSyslogThread;
class TStream;

using TSyslogLinkEvent = Closure<void(TObject* Sender, bool bLinked, const AnsiString& asReason)>;

class TDralSyslog : public TComponent {
    NV_CLASS(TDralSyslog, TComponent)
public:
    static constexpr unsigned short DefaultPort = 514;
    static constexpr int DefaultQueueSize = 10000;
    // How long stopping (Active false, destruction) goes on sending what is left.
    static constexpr int CloseTimeoutMs = 2000;

    explicit TDralSyslog(TComponent* AOwner);
    ~TDralSyslog() override;
    void Loaded() override;

    // One message with the log's title as its message id and the line's text; the stream's
    // position is left at its end. Ignored while inactive, as is Send.
    void Forward(TStream* AData);
    void Send(const AnsiString& text);

    bool getActive() const { return bActive; }
    void setActive(bool value);
    AnsiString getHost() const { return asHost; }
    void setHost(const AnsiString& value);
    unsigned short getPort() const { return usPort; }
    void setPort(unsigned short value);
    TSyslogTransport getTransport() const { return eTransport; }
    void setTransport(TSyslogTransport value);
    TSyslogFacility getFacility() const { return eFacility; }
    void setFacility(TSyslogFacility value);
    TSyslogSeverity getSeverity() const { return eSeverity; }
    void setSeverity(TSyslogSeverity value);
    // Empty: the program's file name.
    AnsiString getAppName() const { return asAppName; }
    void setAppName(const AnsiString& value);
    AnsiString getHostname() const { return asHostname; }
    void setHostname(const AnsiString& value);
    int getQueueSize() const { return iQueueSize; }
    void setQueueSize(int value);
    const TSyslogLinkEvent& OnLink() const { return evLink; }
    void SetOnLink(const TSyslogLinkEvent& value) { evLink = value; }

    // Lines written to the collector, each counted once.
    std::uint64_t Forwarded() const;
    // Lines dropped: pushed out of a full queue, or left over when sending stopped.
    std::uint64_t Dropped() const;
    // Lines waiting in the queue.
    std::uint64_t Pending() const;
    bool Linked() const;
    // Why the last attempt to reach the collector failed; empty while linked.
    AnsiString LinkError() const;

    // The machine's host name, the default of Hostname.
    static AnsiString MachineName();
    static void DeclareClass(TClassInfo& info);

private:
    void Start();
    void Stop();
    void Enqueue(const AnsiString& msgId, const AnsiString& text);
    void ShareTarget();
    void ShareOrigin();
    void LinkChanged(bool linked, const AnsiString& reason);

    std::shared_ptr<TSyslogShared> pShared;
    std::unique_ptr<TSyslogThread> pThread;
    std::atomic<bool> bSending{false};
    bool bActive = false;
    AnsiString asHost;
    unsigned short usPort = DefaultPort;
    TSyslogTransport eTransport = stUdp;
    TSyslogFacility eFacility = sfLocal0;
    TSyslogSeverity eSeverity = svInformational;
    AnsiString asAppName;
    AnsiString asHostname;
    int iQueueSize = DefaultQueueSize;
    TSyslogLinkEvent evLink;
    // Link changes queued for the main thread reach the component only while it exists.
    TLiveness lvAlive;
    std::unique_ptr<TSyslogMetrics> pMetrics;
};
