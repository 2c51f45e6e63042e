// The UDP server's collection of bindings: adds bindings on the server's default port, reads
// the server's settings for them, and hands their datagrams and events to the server's
// handlers. Main thread only.
#pragma once

#include "platform/rtl/Collection.h"
#include "udp/Dralsockethandle.h"

class TDralUdpSvr;

class TDralSocketHandles : public TOwnedCollection {
    NV_CLASS(TDralSocketHandles, TOwnedCollection)
public:
    explicit TDralSocketHandles(TDralUdpSvr* server);
    ~TDralSocketHandles() override;

    virtual TDralSocketHandle* Add();
    virtual void Clear();
    TDralSocketHandle* Items(int index) const;

    void setDefaultPort(unsigned short value) { usDefaultPort = value; }
    unsigned short getDefaultPort() const { return usDefaultPort; }
    bool Broadcast() const;
    unsigned int getBufferSize() const;
    AnsiString getName() const;
    TDralUdpSvr* getServer() const { return pServer; }

    void Receive(TDralSocketHandle* binding, const void* data, int length);
    void Event(TDralSocketHandle* binding, TDralUdpCode iDralEvent, int iWinError);
    bool isNoLongerIncluded(TDralSocketHandle* binding) const;

private:
    TDralUdpSvr* pServer;
    unsigned short usDefaultPort = 0;
};
