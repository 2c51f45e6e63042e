// One binding of the UDP server: starting and stopping its listener, sending through it, and
// passing its datagrams and events on with repeat suppression.
#include "udp/Dralsockethandle.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/MainLoop.h"
#include "udp/Dralsockethandles.h"
#include "udp/Draludpsvr.h"

#include <new>

NV_IMPLEMENT_ITEM_CLASS_PROPS(TDralSocketHandle, TCollectionItem)

void TDralSocketHandle::DeclareClass(TClassInfo& info) {
    TClassBuilder<TDralSocketHandle> b(info);
    b.Text("IP", &TDralSocketHandle::asIP, &TDralSocketHandle::asIP);
    b.WordProp("Port", &TDralSocketHandle::usPort, &TDralSocketHandle::usPort, 0);
    // Read-only: shown, never stored nor read from a form.
    b.Text("PeerIP", &TDralSocketHandle::asPeerIP, &TDralSocketHandle::asPeerIP).SetText = nullptr;
    b.WordProp("PeerPort", &TDralSocketHandle::usPeerPort, &TDralSocketHandle::usPeerPort, 0)
        .SetOrd = nullptr;
    b.Bool("V6Only", &TDralSocketHandle::bV6Only, &TDralSocketHandle::bV6Only, 0);
    b.Text("Groups", &TDralSocketHandle::getGroupsText, &TDralSocketHandle::setGroupsText);
    b.Text("Interface", &TDralSocketHandle::asInterface, &TDralSocketHandle::asInterface);
    b.Integer("MulticastTTL", &TDralSocketHandle::iMulticastTTL,
              &TDralSocketHandle::iMulticastTTL, 1);
    b.Bool("MulticastLoop", &TDralSocketHandle::bMulticastLoop,
           &TDralSocketHandle::bMulticastLoop, 1);
}

TDralSocketHandle::TDralSocketHandle(TCollection* collection)
    : TCollectionItem(collection), pOwner(dynamic_cast<TDralSocketHandles*>(collection)) {
    pGroups->OnChange = TNotifyEvent(this, &TDralSocketHandle::GroupsChanged);
}

TDralNetSettings TDralSocketHandle::NetSettings() const {
    TDralNetSettings net;
    net.V6Only = bV6Only;
    for (int i = 0; i < pGroups->Count(); ++i) net.Groups.push_back(pGroups->StringAt(i));
    net.Interface = asInterface;
    net.MulticastTTL = iMulticastTTL;
    net.MulticastLoop = bMulticastLoop;
    return net;
}

// A running listener leaves its groups and joins the new list; one not yet listening takes
// the list when it opens its socket.
void TDralSocketHandle::GroupsChanged(TObject*) {
    if (!pListener) return;
    const TDralNetSettings net = NetSettings();
    const auto failures = pListener->setGroups(net.Groups);
    const TLiveness::TWatch alive = lvAlive.Watch();
    for (const TDralMemberships::TFailure& f : failures) {
        Event(udpJoinError, f.Error);
        if (alive.Gone()) return;
    }
}

TDralSocketHandle::~TDralSocketHandle() {
    pGroups->OnChange = nullptr;
    lvAlive.End();
    setActive(false);
}

void TDralSocketHandle::setActive(bool value) {
    // A count still pending is dropped on every call, also when nothing else changes.
    iRepeatCount = 0;
    iLastEvent = udpNoError;
    if (value == bActive) return;
    bActive = value;
    ForgetBound();
    if (value) {
        Start();
        return;
    }
    if (pListener) {
        // A listener joined later may still receive into the buffer, so it keeps that one to
        // itself; a later activation takes a fresh buffer of the same size.
        pBuffer.reset();
        StopListener();
    }
}

// The listener is forgotten before anything else: it ends whatever the request runs into.
void TDralSocketHandle::StopListener() {
    std::shared_ptr<TDralUdpListener> listener(pListener.release());
    try {
        listener->Shutdown();
    } catch (...) {
    }
    if (!listener->Delivering()) return; // joined and freed here
    // Its thread waits for the request this call is part of: it ends once that returns.
    MainLoop().Queue([listener]() mutable { listener.reset(); });
}

void TDralSocketHandle::Start() {
    pOwner = dynamic_cast<TDralSocketHandles*>(Collection());
    if (pOwner) bBroadcast = pOwner->Broadcast();
    // The first buffer made fixes the size of its slots; later activations keep it.
    const int size = iRxSize >= 0  ? iRxSize
                     : iBufferSize ? *iBufferSize
                     : pOwner      ? int(pOwner->getBufferSize())
                                   : int(TDralUdpSvr::DefaultBufferSize);
    if (!pBuffer && size >= 0) {
        try {
            pBuffer = std::make_shared<TDralRxSlots>(static_cast<unsigned>(size));
            iRxSize = size;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!pBuffer) {
        bActive = false;
        Event(udpNoMemory, 0);
        return;
    }
    try {
        pListener = std::make_unique<TDralUdpListener>(this, pBuffer, bBroadcast, pDropped,
                                                       NetSettings());
        pListener->Resume();
    } catch (...) {
        // A thread that cannot be started leaves the binding idle rather than half running.
        pListener.reset();
        bActive = false;
        throw;
    }
}

void TDralSocketHandle::setBound(const AnsiString& ip, unsigned short port) {
    asBoundIP = ip;
    usBoundPort = port;
    tMetrics.Label(getName(), ip, port);
}

void TDralSocketHandle::ForgetBound() {
    asBoundIP.clear();
    usBoundPort = 0;
}

void TDralSocketHandle::setBroadcast(bool value) {
    if (!pListener) return;
    const int error = pListener->setBroadcast(value);
    if (error != 0) Event(udpSockOptError, error);
}

int TDralSocketHandle::getTxError() const {
    return pListener ? pListener->getTxError() : int(udpThreadClosing);
}

AnsiString TDralSocketHandle::getName() const { return pOwner ? pOwner->getName() : AnsiString(); }

void TDralSocketHandle::Transmit(const AnsiString& host, unsigned short port, const void* data,
                                 unsigned short length) {
    if (pListener) {
        // A send failure's event may reach a handler that destroys this binding.
        const TLiveness::TWatch alive = lvAlive.Watch();
        pListener->Transmit(host, port, data, length);
        if (alive.Alive() && pListener && pListener->getTxError() == udpNoError)
            tMetrics.Sent(length);
    } else
        Event(udpNotActive, 0);
}

void TDralSocketHandle::Receive(const AnsiString& peerIP, unsigned short peerPort,
                                const void* data, int length) {
    asPeerIP = peerIP;
    usPeerPort = peerPort;
    tMetrics.Received(std::size_t(length > 0 ? length : 0));
    // A binding moved out of the collection it was started in no longer reports to it.
    if (pOwner && Collection() == pOwner) pOwner->Receive(this, data, length);
}

// The state is brought up to date before any handler runs: a handler may send again (and fail
// again) from inside this call, or destroy the binding.
void TDralSocketHandle::Event(TDralUdpCode iDralEvent, int iWinError) {
    if (!tMetrics.Labelled()) tMetrics.Label(getName(), asIP, usPort);
    tMetrics.Event(iDralEvent);
    // The listener's thread is ending on its own: the binding stalls, and the listener is
    // joined once this delivery has returned.
    if (iDralEvent == udpThreadClosing && pListener) StopListener();
    if (iDralEvent == udpSocketClosed || iDralEvent == udpThreadClosing) ForgetBound();
    if (iDralEvent == iLastEvent) {
        ++iRepeatCount;
        return;
    }
    const int repeats = iRepeatCount;
    iRepeatCount = 0;
    iLastEvent = iDralEvent;
    TDralSocketHandles* owner = pOwner;
    if (!owner || Collection() != owner) return;
    const TLiveness::TWatch alive = lvAlive.Watch();
    if (repeats != 0) {
        owner->Event(this, udpRepeated, repeats);
        if (alive.Gone()) return;
    }
    owner->Event(this, iDralEvent, iWinError);
}
