// The UDP server's collection of bindings: new bindings, the server's settings as the bindings
// see them, and delivery of datagrams (as a stream) and events to the server's handlers.
#include "udp/Dralsockethandles.h"

#include "platform/rtl/Streams.h"
#include "udp/Draludpsvr.h"

#include <memory>

NV_IMPLEMENT_CLASS(TDralSocketHandles, TOwnedCollection)

TDralSocketHandles::TDralSocketHandles(TDralUdpSvr* server)
    : TOwnedCollection(server, TDralSocketHandle::StaticClass()), pServer(server) {}

TDralSocketHandles::~TDralSocketHandles() { Clear(); }

TDralSocketHandle* TDralSocketHandles::Add() {
    auto* binding = static_cast<TDralSocketHandle*>(TOwnedCollection::Add());
    if (pServer && binding) binding->SetPort(pServer->DefaultPort());
    return binding;
}

void TDralSocketHandles::Clear() {
    // Each binding stops its listener and leaves the collection as it is destroyed.
    while (Count() > 0) delete TOwnedCollection::Items(0);
}

TDralSocketHandle* TDralSocketHandles::Items(int index) const {
    return static_cast<TDralSocketHandle*>(TOwnedCollection::Items(index));
}

bool TDralSocketHandles::Broadcast() const { return pServer && pServer->BroadcastEnabled(); }

unsigned int TDralSocketHandles::getBufferSize() const {
    return pServer ? pServer->BufferSize() : 8192u;
}

AnsiString TDralSocketHandles::getName() const { return pServer ? pServer->Name() : AnsiString(); }

void TDralSocketHandles::Receive(TDralSocketHandle* binding, const void* data, int length) {
    auto stream = std::make_unique<TMemoryStream>();
    if (length > 0) stream->WriteBuffer(data, length);
    stream->SetPosition(0);
    if (!pServer) return;
    // A copy: the handler may destroy the server and with it the event property.
    const TUDPReadEvent handler = pServer->OnUDPRead();
    if (handler) handler(pServer, stream.get(), binding);
}

void TDralSocketHandles::Event(TDralSocketHandle* binding, TDralUdpCode iDralEvent,
                               int iWinError) {
    if (isNoLongerIncluded(binding)) return;
    if (!pServer) return;
    const TUDPEventEvent handler = pServer->OnUDPEvent();
    if (handler) handler(pServer, binding, iDralEvent, iWinError);
}

bool TDralSocketHandles::isNoLongerIncluded(TDralSocketHandle* binding) const {
    if (!binding) return true;
    for (int i = 0; i < Count(); ++i)
        if (TOwnedCollection::Items(i) == binding) return false;
    return true;
}
