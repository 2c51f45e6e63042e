// The UDP server component: a collection of bindings, each with its own socket and listener
// thread, started and stopped together; datagrams and numbered events reach the application
// in the main thread. Also the texts of the event codes and system errors, and one-line event
// descriptions for a log. Every operation is called from the main thread.
//
// Lifetime: stopping (Active false) and destruction join every listener before they return
// (see TDralSocketHandle) and run no handler but event 6, which the destructor raises first.
// Datagrams that a stopped listener had received are dropped and counted (DroppedDatagrams).
// The send events 11, 12 and 15 reach OnUDPEvent after the socket's lock is released; their
// handler may stop or free the server.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Liveness.h"
#include "udp/Dralsockethandles.h"

#include <cstdint>
#include <memory>

class TStream;

using TUDPReadEvent = Closure<void(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding)>;
using TUDPEventEvent = Closure<void(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent,
                                   int iWinError)>;

class TDralUdpSvr : public TComponent {
    NV_CLASS(TDralUdpSvr, TComponent)
public:
    static constexpr unsigned short DefaultBufferSize = 8192;
    static constexpr const char* BroadcastAddress = "255.255.255.255";

    explicit TDralUdpSvr(TComponent* AOwner);
    ~TDralUdpSvr() override;
    void Loaded() override;

    bool Active() const { return bActive; }
    virtual void setActive(bool value);
    bool BroadcastEnabled() const { return bBroadcastEnabled; }
    virtual void setBroadcast(bool value);
    unsigned short BufferSize() const { return usBufferSize; }
    virtual void setBufferSize(unsigned short value);
    unsigned short DefaultPort() const { return usDefaultPort; }
    virtual void setDefaultPort(unsigned short value);
    TDralSocketHandles* Bindings() const { return pBindings.get(); }
    // Takes the collection over and frees the one held before; null is refused.
    virtual void setBindings(TDralSocketHandles* value);
    virtual int getTxError();
    int LastTxError() { return getTxError(); }
    // Datagrams the bindings' stopped listeners received and never delivered.
    std::uint64_t DroppedDatagrams() const;

    const TUDPReadEvent& OnUDPRead() const { return evUDPRead; }
    void SetOnUDPRead(const TUDPReadEvent& value) { evUDPRead = value; }
    const TUDPEventEvent& OnUDPEvent() const { return evUDPEvent; }
    void SetOnUDPEvent(const TUDPEventEvent& value) { evUDPEvent = value; }

    void Broadcast(const AnsiString& text);
    void Broadcast(unsigned short port, const AnsiString& text);
    // host: a dotted quad (read as AnsiToNet reads it), an IPv6 address ("::1", "fe80::1%eth0")
    // or a name, resolved in the calling thread and taken by each binding's family (a name
    // that does not resolve is event 31). An IPv6 binding that also serves IPv4 reaches IPv4
    // hosts; a host of the other family is a send error (event 11).
    void Send(const AnsiString& host, unsigned short port, const AnsiString& text);
    void Send(const AnsiString& host, unsigned short port, TStream* stream);
    void Send(const AnsiString& host, unsigned short port, const void* data,
              unsigned short length);

    AnsiString getDralResult(int iDralEvent);
    AnsiString getWinResult(int iWinError);
    AnsiString DralUdpEvent(TDralSocketHandle* ABinding, int iDralEvent, int iWinError);

    static void DeclareClass(TClassInfo& info);

private:
    void RaiseServerEvent(TDralUdpCode iDralEvent);
    void SendChecked(const AnsiString& host, unsigned short port, const void* data, size_t length);
    void setBindingsObject(TObject* value);

    AnsiString asResult;
    std::unique_ptr<TDralSocketHandles> pBindings;
    bool bActive = false;
    bool bBroadcastEnabled = false;
    unsigned short usBufferSize = DefaultBufferSize;
    unsigned short usDefaultPort = 0;
    TUDPReadEvent evUDPRead;
    TUDPEventEvent evUDPEvent;
    // A send's event handler may free the server in the middle of a send.
    TLiveness lvAlive;
};
