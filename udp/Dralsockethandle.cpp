// One binding of the UDP server: starting and stopping its listener, sending through it, and
// passing its datagrams and events on with repeat suppression.
#include "udp/Dralsockethandle.h"

#include "platform/rtl/ClassBuilder.h"
#include "udp/Dralsockethandles.h"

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
}

TDralSocketHandle::TDralSocketHandle(TCollection* collection)
    : TCollectionItem(collection), pOwner(dynamic_cast<TDralSocketHandles*>(collection)) {}

TDralSocketHandle::~TDralSocketHandle() {
    setActive(false);
}

void TDralSocketHandle::setActive(bool value) {
    // A count still pending is dropped on every call, also when nothing else changes.
    iRepeatCount = 0;
    iLastEvent = 0;
    if (value == bActive) return;
    bActive = value;
    ForgetBound();
    if (value) {
        Start();
        return;
    }
    if (pListener) {
        TDralUdpListener* listener = pListener;
        pListener = nullptr;
        // The stopped listener's last receive may still write into the buffer, so it keeps
        // that one to itself; a later activation takes a fresh buffer of the same size.
        pBuffer.reset();
        try {
            listener->Shutdown();
        } catch (...) {
            // Deactivation completes whatever the request ran into.
        }
    }
}

void TDralSocketHandle::Start() {
    pOwner = dynamic_cast<TDralSocketHandles*>(Collection());
    if (pOwner) bBroadcast = pOwner->Broadcast();
    // The first buffer made fixes the size of its slots; later activations keep it.
    const int size = iRxSize >= 0 ? iRxSize : iBufferSize;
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
        pListener = new TDralUdpListener(this, pBuffer, bBroadcast);
        pListener->Resume();
    } catch (...) {
        // A thread that cannot be started leaves the binding idle rather than half running.
        delete pListener;
        pListener = nullptr;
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
        pListener->Transmit(host, port, data, length);
        if (pListener && pListener->getTxError() == udpNoError) tMetrics.Sent(length);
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
void TDralSocketHandle::Event(int iDralEvent, int iWinError) {
    if (!tMetrics.Labelled()) tMetrics.Label(getName(), asIP, usPort);
    tMetrics.Event(iDralEvent);
    if (iDralEvent == udpThreadClosing) pListener = nullptr; // the listener frees itself now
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
    const std::weak_ptr<bool> alive = pAlive;
    if (repeats != 0) {
        owner->Event(this, udpRepeated, repeats);
        if (alive.expired()) return;
    }
    owner->Event(this, iDralEvent, iWinError);
}
