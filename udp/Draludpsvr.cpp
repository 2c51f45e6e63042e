// The UDP server component: properties and their effect on the bindings, loading from a form,
// sending through every running binding, destruction, and the texts of codes and events.
#include "udp/Draludpsvr.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Indexed directly by the event code, so the texts must stay in the order of TDralUdpCode from 0
// to udpLastCode; the array's size makes a missing or extra code fail to compile only if the list
// grows beyond it.
const char* const kResultTexts[udpLastCode + 1] = {
    "No Error",
    "Object created",
    "Cannot allocate memory for",
    "Error in WSAStartup call for",
    "Error in creating socket for",
    "Error binding socket to",
    "Object Destroyed",
    "Listening thread starting for",
    "Thread listening on",
    "Closing socket for",
    "Closing thread for",
    "Send error on",
    "Cannot send while offline on",
    "Exception while sending on",
    "Receive error on",
    "Error in 'select' call on",
    "Incomplete transmission on",
    "Handle not active on",
    "Last message repeated %d times for",
    "Error in 'setsockopt' call on",
    "No active bindings",
    "Report from discarded binding",
};

// Indexed by the code minus udpFirstNetworkCode: 30 gives the first text, 31 the second.
const char* const kNetworkTexts[udpLastNetworkCode - udpFirstNetworkCode + 1] = {
    "Error joining multicast group on",
    "Cannot resolve host name on",
};

// The largest length that fits the unsigned short the binding's Transmit takes; SendChecked
// refuses anything longer.
constexpr size_t kLongestDatagram = 65535;

// The lines of a text (split at CR, LF or CR LF) joined by single blanks.
AnsiString JoinLines(const AnsiString& text) {
    // Worked example: "a\r\nb\n" gives "a b". An empty line between two others still adds its
    // blank, so "a\n\nb" gives two blanks.
    AnsiString result;
    AnsiString line;
    bool first = true;
    // Puts a blank before every line but the first, whether or not that line is empty.
    auto flush = [&] {
        if (!first) result += ' ';
        result += line;
        line.clear();
        first = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break; a lone CR or a lone LF each counts as one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            flush();
        } else {
            line += c;
        }
    }
    // Adds a last line that has no break after it; a text ending in a break adds nothing more
    // here.
    if (!line.empty()) flush();
    return result;
}

} // namespace

NV_IMPLEMENT_CLASS_PROPS(TDralUdpSvr, TComponent)

void TDralUdpSvr::DeclareClass(TClassInfo& info) {
    // The third value of each property is its declared default, which decides whether the form
    // stores the property.
    TClassBuilder<TDralUdpSvr> b(info);
    b.Bool("Active", &TDralUdpSvr::bActive, &TDralUdpSvr::setActive, 0);
    b.Bool("BroadcastEnabled", &TDralUdpSvr::bBroadcastEnabled, &TDralUdpSvr::setBroadcast, 0);
    b.WordProp("BufferSize", &TDralUdpSvr::usBufferSize, &TDralUdpSvr::setBufferSize,
               DefaultBufferSize);
    b.WordProp("DefaultPort", &TDralUdpSvr::usDefaultPort, &TDralUdpSvr::setDefaultPort, 0);
    b.Collection("Bindings", TDralSocketHandles::StaticClass(), &TDralUdpSvr::Bindings,
                 &TDralUdpSvr::setBindingsObject);
    b.Event("OnUDPRead", &TDralUdpSvr::evUDPRead, &TDralUdpSvr::evUDPRead);
    b.Event("OnUDPEvent", &TDralUdpSvr::evUDPEvent, &TDralUdpSvr::evUDPEvent);
    // Read-only: no setter, no declared default; never stored in a form.
    TPropInfo p;
    p.Name = "LastTxError";
    p.Kind = TPropKind::Integer;
    // Reports what getTxError returns, which is the last binding's value.
    p.GetOrd = [](TObject* o) -> std::int64_t { return static_cast<TDralUdpSvr*>(o)->getTxError(); };
    info.Props.push_back(std::move(p));
}

TDralUdpSvr::TDralUdpSvr(TComponent* AOwner)
    : TComponent(AOwner), pBindings(std::make_unique<TDralSocketHandles>(this)) {}

TDralUdpSvr::~TDralUdpSvr() {
    // Ended first, so that a Send still walking the bindings sees Gone after its current Transmit
    // and touches no member of this freed object.
    lvAlive.End();
    RaiseServerEvent(udpDestroyed);
    // Nothing after event 6 reaches the application: the handlers go first.
    evUDPEvent = nullptr;
    evUDPRead = nullptr;
    // Stops every binding while the handlers are already null, so their closing events go nowhere;
    // it does nothing if Active was already false.
    setActive(false);
    pBindings.reset();
}

// The form reader has set Active before or after the bindings, whatever the file's order;
// setActive only recorded it, and the bindings start here, with every property in place.
void TDralUdpSvr::Loaded() {
    // For each binding, broadcast and buffer size are set before it is started, so it starts with
    // both in place.
    for (int i = 0; i < pBindings->Count(); ++i) {
        TDralSocketHandle* binding = pBindings->Items(i);
        binding->setBroadcast(bBroadcastEnabled);
        binding->setBufferSize(usBufferSize);
        // A designed server keeps Active as a setting only: it listens on nothing.
        binding->setActive(bActive && !ComponentState().Contains(csDesigning));
    }
    RaiseServerEvent(udpCreated);
    TComponent::Loaded();
}

void TDralUdpSvr::RaiseServerEvent(TDralUdpCode iDralEvent) {
    // Calls a local copy of the handler. The binding argument is null and the error is 0, since
    // these events belong to the server.
    const TUDPEventEvent handler = evUDPEvent;
    if (handler) handler(this, nullptr, iDralEvent, 0);
}

void TDralUdpSvr::setActive(bool value) {
    if (value == bActive) return;
    bActive = value;
    // While loading or designing, only the flag is recorded; Loaded starts the bindings later.
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning)) return;
    // Counted afresh each time: a handler may change the collection while a binding starts.
    for (int i = 0; i < pBindings->Count(); ++i) {
        TDralSocketHandle* binding = pBindings->Items(i);
        // The buffer size is handed on only when starting; stopping a binding leaves its size
        // alone.
        if (value) binding->setBufferSize(usBufferSize);
        binding->setActive(value);
    }
}

void TDralUdpSvr::setBroadcast(bool value) {
    bBroadcastEnabled = value;
    // No early return: the value is pushed to every binding even when it is unchanged.
    for (int i = 0; i < pBindings->Count(); ++i) pBindings->Items(i)->setBroadcast(value);
}

void TDralUdpSvr::setBufferSize(unsigned short value) {
    usBufferSize = value;
    for (int i = 0; i < pBindings->Count(); ++i) pBindings->Items(i)->setBufferSize(value);
}

void TDralUdpSvr::setDefaultPort(unsigned short value) {
    usDefaultPort = value;
    pBindings->setDefaultPort(value);
}

void TDralUdpSvr::setBindings(TDralSocketHandles* value) {
    // A null collection throws. The same collection is kept as is; any other one is taken over,
    // and the old one is freed by the reset.
    if (!value) throw EListError("TDralUdpSvr.Bindings: a server needs a collection of bindings");
    if (value == pBindings.get()) return;
    pBindings.reset(value);
}

void TDralUdpSvr::setBindingsObject(TObject* value) {
    auto* bindings = dynamic_cast<TDralSocketHandles*>(value);
    // Null passes on to setBindings, which throws EListError; an object of another class throws
    // EConvertError here.
    if (value && !bindings) throw EConvertError("TDralUdpSvr.Bindings: not a TDralSocketHandles");
    setBindings(bindings);
}

std::uint64_t TDralUdpSvr::DroppedDatagrams() const {
    std::uint64_t dropped = 0;
    // Sums what every binding in the collection reports as dropped.
    for (int i = 0; i < pBindings->Count(); ++i) dropped += pBindings->Items(i)->getDropped();
    return dropped;
}

int TDralUdpSvr::getTxError() {
    int result = 0;
    // Each pass overwrites the result, so this is the last binding's value, or 0 when there are no
    // bindings.
    for (int i = 0; i < pBindings->Count(); ++i) result = pBindings->Items(i)->getTxError();
    return result;
}

void TDralUdpSvr::Broadcast(const AnsiString& text) { Broadcast(usDefaultPort, text); }

void TDralUdpSvr::Broadcast(unsigned short port, const AnsiString& text) {
    Send(BroadcastAddress, port, text);
}

void TDralUdpSvr::Send(const AnsiString& host, unsigned short port, const AnsiString& text) {
    SendChecked(host, port, text.data(), text.size());
}

void TDralUdpSvr::Send(const AnsiString& host, unsigned short port, TStream* stream) {
    // Copied into one contiguous block so that SendChecked can test its size and every binding
    // sends the same bytes.
    TMemoryStream copy;
    copy.LoadFromStream(stream);
    SendChecked(host, port, copy.Memory(), static_cast<size_t>(copy.Size()));
}

// A longer text or stream would be cut to its length modulo 65536 and arrive corrupted.
void TDralUdpSvr::SendChecked(const AnsiString& host, unsigned short port, const void* data,
                              size_t length) {
    // 65535 bytes pass. 65536 throws instead of being cut to a length of 0.
    if (length > kLongestDatagram)
        throw EStreamError(Format("TDralUdpSvr.Send: %u bytes do not fit in one datagram "
                                  "(65535 at most)", unsigned(length)));
    Send(host, port, data, static_cast<unsigned short>(length));
}

void TDralUdpSvr::Send(const AnsiString& host, unsigned short port, const void* data,
                       unsigned short length) {
    int counted = 0;
    // A Transmit raises its failure event last, and that handler may free this server; Gone then
    // ends the loop without touching pBindings or raising event 20.
    const TLiveness::TWatch alive = lvAlive.Watch();
    for (int i = 0; i < pBindings->Count(); ++i) {
        TDralSocketHandle* binding = pBindings->Items(i);
        // Inactive bindings are neither sent through nor counted. If none is active, or there are
        // none, event 20 is raised once.
        if (!binding->isActive()) continue;
        binding->Transmit(host, port, data, length);
        if (alive.Gone()) return;
        ++counted;
    }
    if (counted == 0) RaiseServerEvent(udpNoBindings);
}

AnsiString TDralUdpSvr::getDralResult(int iDralEvent) {
    // Codes 0 to 21 use the first table and 30 to 31 the second. Codes 22 to 29, negative codes
    // and those above 31 get the formatted text, e.g. "Undefined result code 25 on".
    if (iDralEvent >= 0 && iDralEvent <= udpLastCode)
        asResult = kResultTexts[iDralEvent];
    else if (iDralEvent >= udpFirstNetworkCode && iDralEvent <= udpLastNetworkCode)
        asResult = kNetworkTexts[iDralEvent - udpFirstNetworkCode];
    else
        asResult = Format("Undefined result code %d on", iDralEvent);
    return asResult;
}

AnsiString TDralUdpSvr::getWinResult(int iWinError) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(iWinError, buffer, sizeof buffer);
    return JoinLines(text ? text : "");
}

AnsiString TDralUdpSvr::DralUdpEvent(TDralSocketHandle* ABinding, int iDralEvent, int iWinError) {
    // Any exception raised while building the message yields the fixed text instead.
    try {
        const AnsiString t = getDralResult(iDralEvent);
        const AnsiString w = getWinResult(iWinError);
        AnsiString message = Name() + ": " + t;
        // Only events that carry a binding get the " host:port" suffix.
        const AnsiString address =
            ABinding ? " " + HostPort(ABinding->IP(), ABinding->Port()) : AnsiString();
        // Worked example: code 5 with a nonzero error gives "Name: Error binding socket to
        // host:port - " followed by the system text. Codes 1, 6 and 20 give the text alone; codes
        // 2 and 17 add only the address; code 21 adds only the error.
        switch (iDralEvent) {
        case udpCreated:
        case udpDestroyed:
        case udpNoBindings:
            break;
        case udpNoMemory:
        case udpNotActive:
            message += address;
            break;
        case udpRepeated:
            // Only the code's own text is a format: a '%' in the name stays a character.
            message = Name() + ": " + Format(t, iWinError);
            break;
        case udpDiscarded:
            if (iWinError != 0) message += " - " + w;
            break;
        default:
            message += address;
            if (iWinError != 0) message += " - " + w;
        }
        return message;
    } catch (...) {
        return "Reporting Exception";
    }
}
