// One binding of the UDP server: a local IPv4 or IPv6 address and port, the multicast groups it
// joins, its receive buffer and the listener thread that serves it. Passes received datagrams
// and events on to its collection, suppressing repeated events. Every operation runs in the main thread, except the send events
// a listener raises in the thread that sends.
//
// Lifetime: the binding owns its listener. Stopping it (setActive(false), the destructor)
// asks the thread to end and joins it; no handler runs meanwhile. A stop asked for from inside
// one of that listener's own deliveries (a handler stopping or freeing its server) cannot wait
// for a thread that waits for it: the listener is then joined by the main loop right after the
// delivery returns. Either way nothing the stopped listener received reaches the application:
// what it had taken or found waiting is counted in getDropped.
#pragma once

#include "platform/rtl/Collection.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Liveness.h"
#include "udp/Draludplistener.h"
#include "udp/UdpMetrics.h"

#include <cstdint>
#include <memory>
#include <optional>

class TDralSocketHandles;

class TDralSocketHandle : public TCollectionItem {
    NV_CLASS(TDralSocketHandle, TCollectionItem)
public:
    explicit TDralSocketHandle(TCollection* collection);
    ~TDralSocketHandle() override;

    const AnsiString& IP() const { return asIP; }
    void SetIP(const AnsiString& value) { asIP = value; }
    unsigned short Port() const { return usPort; }
    void SetPort(unsigned short value) { usPort = value; }
    const AnsiString& PeerIP() const { return asPeerIP; }
    unsigned short PeerPort() const { return usPeerPort; }
    // An IPv6 binding on "::" also receives IPv4 unless V6Only is set. Read at activation.
    bool V6Only() const { return bV6Only; }
    void SetV6Only(bool value) { bV6Only = value; }
    // Multicast groups ("group" or "group@source"), joined when listening starts and left when
    // it stops; a change while listening rejoins at once (each change: several changes in one
    // go belong inside BeginUpdate and EndUpdate). Joins that fail are event 30.
    TStrings* Groups() const { return pGroups.get(); }
    // The list as a form file stores it: the groups separated by commas.
    AnsiString getGroupsText() const { return pGroups->CommaText(); }
    void setGroupsText(const AnsiString& value) { pGroups->SetCommaText(value); }
    // The interface of the joins and multicast sends, by name or address; empty: the system's.
    const AnsiString& Interface() const { return asInterface; }
    void SetInterface(const AnsiString& value) { asInterface = value; }
    // Hop limit and loop back of the binding's multicast sends. Read at activation.
    int MulticastTTL() const { return iMulticastTTL; }
    void SetMulticastTTL(int value) { iMulticastTTL = value; }
    bool MulticastLoop() const { return bMulticastLoop; }
    void SetMulticastLoop(bool value) { bMulticastLoop = value; }
    // The address and port the socket really has (with Port 0, the port the system chose), so
    // that a program can tell its peers. Empty and 0 while the listener is not listening.
    const AnsiString& getBoundIP() const { return asBoundIP; }
    unsigned short getBoundPort() const { return usBoundPort; }

    void setActive(bool value);
    bool isActive() const { return pListener != nullptr; }
    void setBroadcast(bool value);
    // The size of each receive slot at the first activation. Until somebody sets it, the
    // activation takes the server's BufferSize, however the binding is activated.
    void setBufferSize(int size) { iBufferSize = size; }
    // Datagrams the listeners of this binding took or found waiting when they were asked to
    // stop, and so never delivered.
    std::uint64_t getDropped() const { return *pDropped; }
    int getTxError() const;
    AnsiString getName() const;
    void Transmit(const AnsiString& host, unsigned short port, const void* data,
                  unsigned short length);
    void Receive(const AnsiString& peerIP, unsigned short peerPort, const void* data, int length);
    void Event(TDralUdpCode iDralEvent, int iWinError);
    // The same for a code held as a number, as the event's handler receives it.
    void Event(int iDralEvent, int iWinError) { Event(TDralUdpCode(iDralEvent), iWinError); }
    // Called by the listener, in the main thread, as it reports that it listens.
    void setBound(const AnsiString& ip, unsigned short port);

    static void DeclareClass(TClassInfo& info);

private:
    void Start();
    void StopListener();
    void ForgetBound();
    void GroupsChanged(TObject* Sender);
    TDralNetSettings NetSettings() const;

    unsigned short usPort = 0;
    unsigned short usPeerPort = 0;
    AnsiString asIP;
    AnsiString asPeerIP;
    bool bV6Only = false;
    std::unique_ptr<TStringList> pGroups = std::make_unique<TStringList>();
    AnsiString asInterface;
    int iMulticastTTL = 1;
    bool bMulticastLoop = true;
    AnsiString asBoundIP;
    unsigned short usBoundPort = 0;
    std::unique_ptr<TDralUdpListener> pListener;
    // Known from construction on, so that an idle binding reports to its collection too.
    TDralSocketHandles* pOwner = nullptr;
    bool bBroadcast = false;
    std::optional<int> iBufferSize;
    int iRepeatCount = 0;
    TDralUdpCode iLastEvent = udpNoError;
    bool bActive = false;
    TDralRxBuffer pBuffer;
    // Size of each receive slot, fixed at the first activation; -1 before it.
    int iRxSize = -1;
    TDralDropCount pDropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    // A handler may destroy the binding while it is being told.
    TLiveness lvAlive;
    // What the process's metrics hear of this binding, labelled once it reports an event.
    TUdpMetrics tMetrics;
};
