// The listener thread of one UDP binding: opens and binds the socket, receives batches until it
// is asked to shut down, reopens the socket after a failed receive, and sends for other threads.
#include "udp/Draludplistener.h"

#include "platform/rtl/Lists.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "udp/Dralsockethandle.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gRunning{0};
std::atomic<std::uint64_t> gDropped{0};
std::atomic<TDralReceiveCall> gReceiveCall{&::recvmmsg};
std::atomic<TDralUdpListener::TClockCall> gClock{&Clock::now};

// Failed receives in a row before reopening starts to pause, and the longest pause.
constexpr int kFailuresBeforePause = 3;
constexpr int kLongestPauseMs = 1000;
// Receives a stopping listener makes to count what still waits in its socket: enough for a
// full receive queue, and an end while another program keeps sending.
constexpr int kMostDrainingReceives = 1024;

const char kWakeUp[] = "ShutDown";

// The main thread's time for datagrams, shared by every binding. It opens at the first datagram
// delivered after the loop's last pass and closes once the budget is spent; an idle hook, which
// the loop runs after its timers, input and paints, ends the pass. Main thread only.
class TDeliveryWindow {
public:
    void Open() {
        if (bOpen) return;
        if (!iPassHook) iPassHook = MainLoop().IdleHook([this] { bOpen = false; });
        tStart = gClock.load()();
        bOpen = true;
    }
    bool TimeLeft() const {
        return gClock.load()() - tStart < TDralUdpListener::DeliveryBudget;
    }

private:
    TLoopEntry iPassHook;
    bool bOpen = false;
    Clock::time_point tStart;
};

TDeliveryWindow& DeliveryWindow() {
    static TDeliveryWindow* window = new TDeliveryWindow; // its hook may run at exit
    return *window;
}

// Plain four parts of one to three digits, each at most 255: the common case, read without
// the general parser, which gives the same address for these.
bool PlainDottedQuad(const AnsiString& text, std::uint32_t& value) {
    value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        unsigned part = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4; ++i, ++digits)
            part = part * 10 + unsigned(text[i] - '0');
        if (digits == 0 || digits > 3 || part > 255) return false;
        value = (value << 8) | part;
        if (++parts < 4 && (i >= text.size() || text[i++] != '.')) return false;
    }
    return i == text.size();
}

} // namespace

int TDralTxResult::Number() const {
    switch (Code) {
    case udpSendError:
    case udpOffline:
    case udpSelectError:
        return Error;
    default:
        return int(Code);
    }
}

unsigned int AnsiToNet(const AnsiString& text) {
    std::uint32_t plain;
    if (PlainDottedQuad(text, plain)) return htonl(plain);
    TStringList parts;
    parts.Delimiter = '.';
    parts.SetDelimitedText(text);
    if (parts.Count() != 4) return htonl(0);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint32_t>(StrToIntDef(parts[i], 0));
    return htonl(value);
}

AnsiString NetToAnsi(unsigned int address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    // Written by hand: this runs for every datagram delivered.
    char text[16];
    char* end = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *end++ = '.';
        const unsigned octet = b[i];
        if (octet >= 100) *end++ = char('0' + octet / 100);
        if (octet >= 10) *end++ = char('0' + octet / 10 % 10);
        *end++ = char('0' + octet % 10);
    }
    return AnsiString(text, end);
}

TDralUdpListener::TDralUdpListener(TDralSocketHandle* binding, TDralRxBuffer buffer,
                                   bool broadcast, TDralDropCount dropped,
                                   TDralNetSettings net)
    : TThread(true), pBinding(binding), pBuffer(std::move(buffer)), bBroadcast(broadcast),
      pDropped(std::move(dropped)), csSocket(std::make_unique<TCriticalSection>()),
      asServerName(binding->getName()), asIP(binding->IP()), usPort(binding->Port()),
      iFamily(IsIPv6Text(asIP) ? AF_INET6 : AF_INET), tNet(std::move(net)) {
    SetPriority(tpHighest);
    ++gRunning;
}

// The thread was resumed by its binding; it ends on its own once asked, and the wait serves
// its requests, which deliver nothing by then.
TDralUdpListener::~TDralUdpListener() {
    try {
        Shutdown();
    } catch (...) {
    }
    WaitFor();
    {
        std::lock_guard lock(*csSocket); // waits for a send of another thread still under way
    }
    sSocket.Close();
    --gRunning;
    // A main thread pumping until every listener has ended re-checks now, not at its time-out.
    MainLoop().Wake();
}

int TDralUdpListener::Running() { return gRunning; }
std::uint64_t TDralUdpListener::DroppedTotal() { return gDropped; }

void TDralUdpListener::SetReceiveCall(TDralReceiveCall call) {
    gReceiveCall = call ? call : &::recvmmsg;
}

void TDralUdpListener::SetClock(TClockCall call) { gClock = call ? call : &Clock::now; }

// The system keeps at most 15 characters of a thread's name; a failure is ignored.
void TDralUdpListener::SetName() { TThread::NameThreadForDebugging(asName); }

void TDralUdpListener::Execute() {
    try {
        Report(udpThreadStarting, 0);
        asName = asServerName + "_" + HostPort(asIP, usPort);
        SetName();
        bool open = OpenSocket();
        while (open) {
            ReceiveLoop();
            if (bShutdown) DrainWaiting();
            CloseSocket();
            if (Terminated() || bShutdown) break;
            PauseAfterFailures();
            open = !Terminated() && !bShutdown && OpenSocket();
        }
    } catch (...) {
        // Nothing may escape the thread; the ending is reported below as usual.
    }
    try {
        Report(udpThreadClosing, 0);
    } catch (...) {
    }
}

// Step by step as the socket interface allows: create, set options, bind, learn the address.
bool TDralUdpListener::OpenSocket() {
    // An IPv6 address that cannot be read (or whose zone names no interface) cannot be bound.
    if (const int error = LocalAddress(asIP, usPort, saLocal); error != 0) {
        Report(udpBindError, error);
        return false;
    }
    UniqueFd s(::socket(saLocal.Family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!s.Valid()) {
        Report(udpSocketError, errno);
        return false;
    }
    {
        std::lock_guard lock(*csSocket);
        sSocket = std::move(s);
    }
    iError = setBroadcast(bBroadcast);
    if (iError != 0) Report(udpSockOptError, iError);
    if (::setsockopt(sSocket.Get(), SOL_SOCKET, SO_REUSEADDR, &bReuse, sizeof bReuse) < 0)
        Report(udpSockOptError, errno);
    AskForALongReceiveQueue();
    SetFamilyOptions();
    if (!BindSocket()) return false;
    JoinGroups();
    Report(udpListening, 0);
    return true;
}

// IPv6: the dual-stack choice is made explicitly, whatever the system's default. Both
// families: how the binding's own multicast sends go out.
void TDralUdpListener::SetFamilyOptions() {
    const int family = saLocal.Family();
    if (family == AF_INET6) {
        const int v6Only = tNet.V6Only ? 1 : 0;
        if (::setsockopt(sSocket.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) < 0)
            Report(udpSockOptError, errno);
    }
    unsigned index = 0;
    InterfaceIndex(tNet.Interface, index); // an unknown interface is reported by the joins
    if (const int error = SetMulticastSending(sSocket.Get(), family, tNet.MulticastTTL,
                                              tNet.MulticastLoop, index);
        error != 0)
        Report(udpSockOptError, error);
}

// A group that cannot be joined is reported; the binding goes on listening to the others and
// to unicast.
void TDralUdpListener::JoinGroups() {
    std::vector<TDralMemberships::TFailure> failures;
    {
        std::lock_guard lock(*csSocket);
        failures = tMemberships.JoinAll(sSocket.Get(), tNet.Groups, tNet.Interface);
    }
    for (const TDralMemberships::TFailure& f : failures) Report(udpJoinError, f.Error);
}

std::vector<TDralMemberships::TFailure>
TDralUdpListener::setGroups(const std::vector<AnsiString>& groups) {
    std::lock_guard lock(*csSocket);
    tNet.Groups = groups;
    // Before the listener's own joins, it takes the new list; after them, this call joins it.
    if (!tMemberships.Joining() || !sSocket.Valid()) return {};
    tMemberships.LeaveAll(sSocket.Get());
    return tMemberships.JoinAll(sSocket.Get(), tNet.Groups, tNet.Interface);
}

// Datagrams wait in the socket while the main thread is busy elsewhere (painting, a
// handler); the system's default queue lasts about 13 ms at 20 000 datagrams a second. A
// longer one is asked for, best effort: the system caps it at its own limit, and a refusal
// leaves the default, which is no fault of the binding's.
void TDralUdpListener::AskForALongReceiveQueue() {
    const int bytes = ReceiveQueueBytes;
    ::setsockopt(sSocket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool TDralUdpListener::BindSocket() {
    if (::bind(sSocket.Get(), saLocal.Get(), saLocal.Length) < 0) {
        const int error = errno;
        Report(udpBindError, error);
        std::lock_guard lock(*csSocket);
        sSocket.Close();
        return false;
    }
    // With port 0 the system chose the port: the wake-up datagram needs the real one.
    TDralAddress bound;
    bound.Length = sizeof bound.Storage;
    if (::getsockname(sSocket.Get(), bound.Get(), &bound.Length) == 0) saLocal = bound;
    return true;
}

// The batch goes to the main thread through the shared queue and the listener waits for its
// turn to come back: the slots and the socket are the main thread's meanwhile, which goes on
// taking what arrives until the listener is asked to stop or a receive fails.
void TDralUdpListener::ReceiveLoop() {
    while (!Terminated() && !bShutdown) {
        const int n = pBuffer->Receive(sSocket.Get(), gReceiveCall.load());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ++iFailures;
            Report(udpReceiveError, errno);
            return;
        }
        // A wake-up (or anything that came after the request) is not delivered.
        if (bShutdown) {
            iBatchCount = unsigned(std::max(n, 0));
            return CountUndelivered(0);
        }
        iFailures = 0;
        iBatchCount = unsigned(n);
        iBatchNext = 0;
        TDralRxQueue::Instance().HandOver(*this, [this] { return bShutdown.load(); });
        if (bShutdown) return CountUndelivered(iBatchNext);
        if (iMoreError != 0) {
            ++iFailures;
            Report(udpReceiveError, std::exchange(iMoreError, 0));
            return;
        }
    }
}

void TDralUdpListener::CloseSocket() {
    int error = 0;
    {
        std::lock_guard lock(*csSocket);
        error = sSocket.Close();
        tMemberships.Forget(); // closing the socket left its groups
        // Senders test the state under this lock: none may use the closed handle.
        iState = udpSocketClosed;
    }
    Report(udpSocketClosed, error);
}

// The datagrams of the batch from `from` on, less wake-ups, were taken and not delivered.
void TDralUdpListener::CountUndelivered(unsigned from) {
    std::uint64_t lost = 0;
    for (unsigned slot = from; slot < iBatchCount; ++slot) lost += !IsWakeUp(slot);
    iBatchNext = iBatchCount;
    if (lost == 0) return;
    *pDropped += lost;
    gDropped += lost;
}

// Asked to stop: what still waits in the socket is lost with it, so it is taken and counted.
void TDralUdpListener::DrainWaiting() {
    for (int i = 0; i < kMostDrainingReceives; ++i) {
        const int n = pBuffer->Receive(sSocket.Get(), gReceiveCall.load(), false);
        if (n <= 0) return;
        iBatchCount = unsigned(n);
        CountUndelivered(0);
    }
}

// A receive that keeps failing must not flood the main thread with events 14, 9 and 8.
void TDralUdpListener::PauseAfterFailures() {
    if (iFailures < kFailuresBeforePause) return;
    const int steps = std::min(iFailures - kFailuresBeforePause, 5);
    const auto pause = std::chrono::milliseconds(std::min(kLongestPauseMs, 50 << steps));
    std::unique_lock<std::mutex> lock(mPause);
    cvPause.wait_for(lock, pause, [this] { return bShutdown.load(); });
}

void TDralUdpListener::Report(TDralUdpCode code, int error) {
    iError = error;
    iState = code;
    Deliver(&TDralUdpListener::Event);
}

// Once a shutdown was asked for, the binding may be gone: nothing more is handed over.
void TDralUdpListener::Deliver(void (TDralUdpListener::*method)()) {
    if (bShutdown) return;
    try {
        Synchronize([this, method] {
            bDelivering = true;
            struct TDone {
                bool& Flag;
                ~TDone() { Flag = false; }
            } done{bDelivering};
            (this->*method)();
        });
    } catch (...) {
        // A handler's exception must not end the listener and leave its binding dangling; it
        // is reported on the main thread, where the handler ran, as the loop reports others.
        const std::exception_ptr error = std::current_exception();
        MainLoop().Queue([error] { MainLoop().HandleException(error); });
    }
}

// At least one datagram per call, so that a loop serving batches alone still moves on. A
// stop asked for by a handler ends the batch: the binding may be gone with it.
TDralRxQueue::TOutcome TDralUdpListener::DeliverBatch() {
    bDelivering = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{bDelivering};
    TDeliveryWindow& window = DeliveryWindow();
    window.Open();
    for (bool first = true; !bShutdown; first = false) {
        if (!first && !window.TimeLeft())
            return iBatchNext < iBatchCount ? TDralRxQueue::oLate : TDralRxQueue::oEmpty;
        if (iBatchNext >= iBatchCount && !TakeMoreWaiting())
            return iMoreError != 0 ? TDralRxQueue::oBack : TDralRxQueue::oEmpty;
        const unsigned slot = iBatchNext++;
        if (!IsWakeUp(slot)) DeliverOne(slot);
    }
    return TDralRxQueue::oBack;
}

void TDralUdpListener::DeliverOne(unsigned slot) {
    const sockaddr_storage& from = pBuffer->From(slot);
    pBinding->Receive(PeerText(from), PeerPort(from), pBuffer->Data(slot), pBuffer->Length(slot));
}

// Main thread, the batch delivered with time to spare: what arrived meanwhile is taken by the
// main thread itself rather than handing the listener the turn and being handed the next batch
// back, which costs each thread a wake-up per batch while a flood lasts (and, on a busy
// machine, a wait to be scheduled). The listener waits for its turn meanwhile, so the slots
// and the socket are the main thread's.
bool TDralUdpListener::TakeMoreWaiting() {
    if (bShutdown || iMoreError != 0) return false;
    const int n = pBuffer->Receive(sSocket.Get(), gReceiveCall.load(), false);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) iMoreError = errno;
    if (n <= 0) return false;
    iBatchCount = unsigned(n);
    iBatchNext = 0;
    return true;
}

// A wake-up, this listener's own or that of another binding on this very address and port
// (which the system may hand to this socket instead of its own), is never data.
bool TDralUdpListener::IsWakeUp(unsigned slot) const {
    return SameEndpoint(pBuffer->From(slot), saLocal.Storage) &&
           pBuffer->Length(slot) == int(sizeof kWakeUp - 1) &&
           std::memcmp(pBuffer->Data(slot), kWakeUp, sizeof kWakeUp - 1) == 0;
}

void TDralUdpListener::Event() {
    if (bShutdown) return;
    if (iState == udpListening)
        pBinding->setBound(PeerText(saLocal.Storage), PeerPort(saLocal.Storage));
    pBinding->Event(iState, iError);
}

void TDralUdpListener::Transmit(const AnsiString& host, unsigned short port, const void* data,
                                unsigned short length) {
    if (iState != udpListening) return;
    TDralAddress to;
    if (!Destination(host, port, iFamily, !tNet.V6Only, to)) {
        iTxError = TDralTxResult{udpUnresolved, 0};
        return Raise(iTxError);
    }
    TDralTxResult result;
    {
        // The destination is written under the lock, so two sending threads cannot mix theirs.
        std::lock_guard lock(*csSocket);
        saTo = to;
        result = SendLocked(data, length);
    }
    Raise(result);
}

int TDralUdpListener::Send(const void* data, unsigned short length) {
    TDralTxResult result;
    {
        std::lock_guard lock(*csSocket);
        result = SendLocked(data, length);
    }
    Raise(result);
    return result.Number();
}

// Lock is held. The result is also the transmit result; a failure's event is the caller's to
// raise once the lock is released.
TDralTxResult TDralUdpListener::SendLocked(const void* data, unsigned short length) {
    iTxError = TDralTxResult{udpSending, 0};
    TDralTxResult result;
    if (iState != udpListening) {
        result = {udpOffline, errno};
    } else {
        // Tried at once: a socket with room takes the datagram without the writability wait.
        ssize_t sent = SendTo(data, length, MSG_DONTWAIT);
        const bool full = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!full || WaitWritable(result)) {
            if (full) sent = SendTo(data, length, 0);
            if (sent < 0)
                result = {udpSendError, errno};
            else
                result.Code = sent == length ? udpNoError : udpIncomplete;
        }
    }
    iTxError = result;
    return result;
}

// The binding's handler may stop or free the binding and this listener with it: nothing of
// this object is touched after the call.
void TDralUdpListener::Raise(const TDralTxResult& result) {
    switch (result.Code) {
    case udpSendError:
    case udpOffline:
    case udpSelectError:
    case udpUnresolved:
        pBinding->Event(result.Code, result.Error);
        break;
    default:
        break;
    }
}

ssize_t TDralUdpListener::SendTo(const void* data, unsigned short length, int flags) {
    return ::sendto(sSocket.Get(), data, length, flags, saTo.Get(), saTo.Length);
}

// Waits at most tvWait for room in a full send queue; ready or not, the send follows. False,
// with the failure for event 15, when the wait itself fails. poll rather than select: a
// descriptor beyond FD_SETSIZE must not overrun an fd_set.
bool TDralUdpListener::WaitWritable(TDralTxResult& failure) {
    pollfd wait{sSocket.Get(), POLLOUT, 0};
    const int timeoutMs = int(tvWait.tv_sec * 1000 + tvWait.tv_usec / 1000);
    int ready;
    do ready = ::poll(&wait, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready >= 0) return true;
    failure = {udpSelectError, errno};
    return false;
}

// Only the first request wakes the thread. A batch waiting for the main thread goes back
// undelivered, after the stop was asked for, so that the listener sees it; one being delivered
// goes back once its delivery returns, or, when its handler threw, is queued again and
// withdrawn by the destructor's request: no queue keeps a listener that is gone.
void TDralUdpListener::Shutdown() {
    AskToStop();
    TDralRxQueue::Instance().Withdraw(*this);
}

// Under the socket lock, so that the socket cannot be closed under the wake-up. A later
// request (the destructor's) finds nothing to do.
void TDralUdpListener::AskToStop() {
    std::lock_guard lock(*csSocket);
    if (bShutdown.exchange(true)) return;
    {
        std::lock_guard<std::mutex> pause(mPause);
    }
    cvPause.notify_all();
    if (iState != udpListening) return;
    // A socket on all local addresses is not sent its wake-up: through any one address, a
    // socket of another program bound to that address and port would be the better match and
    // take the datagram as data.
    if (!saLocal.IsAny())
        ::sendto(sSocket.Get(), kWakeUp, sizeof kWakeUp - 1, 0, saLocal.Get(), saLocal.Length);
    // The datagram is lost when the receive queue is full; shutting the receive side down
    // wakes the receive in any case (it then returns 0). The listener closes the socket.
    ::shutdown(sSocket.Get(), SHUT_RD);
}

int TDralUdpListener::setBroadcast(bool value) {
    bBroadcast = value;
    const int option = value ? 1 : 0;
    std::lock_guard lock(*csSocket);
    if (::setsockopt(sSocket.Get(), SOL_SOCKET, SO_BROADCAST, &option, sizeof option) < 0)
        return errno;
    return 0;
}
