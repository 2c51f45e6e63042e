// One binding of the UDP server: a local IPv4 address and port, its receive buffer and the
// listener thread that serves it. Passes received datagrams and events on to its collection,
// suppressing repeated events. Every operation runs in the main thread, except the send events
// a listener raises in the thread that sends.
#pragma once

#include "platform/rtl/Collection.h"
#include "udp/Draludplistener.h"
#include "udp/UdpMetrics.h"

#include <memory>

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
    // The address and port the socket really has (with Port 0, the port the system chose), so
    // that a program can tell its peers. Empty and 0 while the listener is not listening.
    const AnsiString& getBoundIP() const { return asBoundIP; }
    unsigned short getBoundPort() const { return usBoundPort; }

    void setActive(bool value);
    bool isActive() const { return pListener != nullptr; }
    void setBroadcast(bool value);
    void setBufferSize(int size) { iBufferSize = size; }
    int getTxError() const;
    AnsiString getName() const;
    void Transmit(const AnsiString& host, unsigned short port, const void* data,
                  unsigned short length);
    void Receive(const AnsiString& peerIP, unsigned short peerPort, const void* data, int length);
    void Event(int iDralEvent, int iWinError);
    // Called by the listener, in the main thread, as it reports that it listens.
    void setBound(const AnsiString& ip, unsigned short port);

    static void DeclareClass(TClassInfo& info);

private:
    void Start();
    void ForgetBound();

    unsigned short usPort = 0;
    unsigned short usPeerPort = 0;
    AnsiString asIP;
    AnsiString asPeerIP;
    AnsiString asBoundIP;
    unsigned short usBoundPort = 0;
    TDralUdpListener* pListener = nullptr;
    // Known from construction on, so that an idle binding reports to its collection too.
    TDralSocketHandles* pOwner = nullptr;
    bool bBroadcast = false;
    int iBufferSize = 0;
    int iRepeatCount = 0;
    int iLastEvent = 0;
    bool bActive = false;
    TDralRxBuffer pBuffer;
    // Size of each receive slot, fixed at the first activation; -1 before it.
    int iRxSize = -1;
    // Expires with the binding: a handler may destroy the binding while it is being told.
    std::shared_ptr<bool> pAlive = std::make_shared<bool>(true);
    // What the process's metrics hear of this binding, labelled once it reports an event.
    TUdpMetrics tMetrics;
};
