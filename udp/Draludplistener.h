// The listener thread of one UDP binding: it owns the binding's socket, receives every waiting
// datagram into the binding's slots at once and hands the batch to the main thread through the
// queue every binding shares (TDralRxQueue), its events through Synchronize. Senders send
// through it under its socket lock. Also the dotted-quad conversions of IPv4 addresses.
//
// Lifetime: the binding owns its listener; Shutdown asks the thread to end and the destructor
// joins it (a stopped listener ends within one wake-up). Datagrams it took from the socket or
// found still waiting there once asked to stop are not delivered: they are counted as dropped.
//
// Threads: Execute runs in the listener's own thread. DeliverBatch runs in the main thread
// while the listener waits for its turn to come back, Event through Synchronize. Transmit and
// Send run in the sending thread and raise their events there once the socket lock is
// released; Shutdown, setBroadcast and the destructor in the main thread; getTxError,
// getRxError and DroppedTotal anywhere.
#pragma once

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Thread.h"
#include "platform/rtl/UniqueFd.h"
#include "udp/Dralrxqueue.h"
#include "udp/Dralrxslots.h"
#include "udp/Draludpaddress.h"
#include "udp/Draludpgroups.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TDralSocketHandle;

// The event codes of the UDP subsystem; a listener's state is the code of its latest event.
enum TDralUdpCode : int {
    udpNoError = 0,
    udpCreated = 1,
    udpNoMemory = 2,
    udpStartupError = 3,
    udpSocketError = 4,
    udpBindError = 5,
    udpDestroyed = 6,
    udpThreadStarting = 7,
    udpListening = 8,
    udpSocketClosed = 9,
    udpThreadClosing = 10,
    udpSendError = 11,
    udpOffline = 12,
    udpSending = 13,
    udpReceiveError = 14,
    udpSelectError = 15,
    udpIncomplete = 16,
    udpNotActive = 17,
    udpRepeated = 18,
    udpSockOptError = 19,
    udpNoBindings = 20,
    udpDiscarded = 21,
    udpLastCode = udpDiscarded,
    // Codes of multicast groups and host names; 22 to 29 are not used.
    udpFirstNetworkCode = 30,
    udpJoinError = 30,
    udpUnresolved = 31,
    udpLastNetworkCode = udpUnresolved,
};

// The multicast and IPv6 settings of a binding, copied by its listener.
struct TDralNetSettings {
    bool V6Only = false;
    std::vector<AnsiString> Groups;
    AnsiString Interface;
    int MulticastTTL = 1;
    bool MulticastLoop = true;
};

// The outcome of the latest send: udpNoError, udpSending while one is under way,
// udpIncomplete, or the event a failure raised with its system error.
// Aligned to its size so that its std::atomic is lock-free under every compiler (clang would
// otherwise call out to libatomic, which nothing links).
struct alignas(8) TDralTxResult {
    TDralUdpCode Code = udpNoError;
    int Error = 0;
    // The number LastTxError publishes: a failure's system error, otherwise the code.
    int Number() const;
};

// Datagrams a binding's listeners took or found waiting and never delivered, shared by the
// binding and each listener it starts, so that a count made after the binding is gone is kept.
using TDralDropCount = std::shared_ptr<std::atomic<std::uint64_t>>;

// A dotted quad as an IPv4 address in network byte order. Parts are not range-tested: a part
// above 255 spills into the next octet. Anything but four parts gives 0.0.0.0.
unsigned int AnsiToNet(const AnsiString& text);
// An IPv4 address in network byte order as a dotted quad.
AnsiString NetToAnsi(unsigned int address);

class TDralUdpListener : public TThread, private TDralRxQueue::TClient {
public:
    // Created suspended; the binding resumes it. IP, Port and the server's name are taken
    // from the binding here, in the main thread, so the thread never reads the binding.
    TDralUdpListener(TDralSocketHandle* binding, TDralRxBuffer buffer, bool broadcast,
                     TDralDropCount dropped, TDralNetSettings net = {});
    // Asks the thread to end, if nobody did, and joins it. While it waits the main thread
    // serves only this listener's requests, which deliver nothing once a stop was asked for.
    // Never called from inside one of this listener's own deliveries (see Delivering).
    ~TDralUdpListener() override;

    void SetName();
    // Both raise a failure's event (11, 12 or 15) through the binding after the socket lock is
    // released, as their last act: its handler may stop or free the binding, and with it this
    // listener.
    void Transmit(const AnsiString& host, unsigned short port, const void* data,
                  unsigned short length);
    int Send(const void* data, unsigned short length);
    void Shutdown();
    int setBroadcast(bool value);
    // Main thread: leaves the groups joined and joins these; a listener not listening joins
    // them when it next opens its socket. What fails to join is returned, for event 30.
    std::vector<TDralMemberships::TFailure> setGroups(const std::vector<AnsiString>& groups);
    int getTxError() const { return iTxError.load().Number(); }
    TDralTxResult getTxResult() const { return iTxError; }
    TDralUdpCode getRxError() const { return iState; }
    const AnsiString& getThreadName() const { return asName; }
    // Main thread: true while one of this listener's requests or batches runs a handler. Its
    // thread waits for that delivery, so whoever stops the listener then cannot join it before
    // the delivery returns (TDralSocketHandle hands it to the main loop to join).
    bool Delivering() const { return bDelivering; }

    // Listener objects that exist, across all bindings; a listener leaves the count when its
    // binding has joined and freed it. Lets a program (or a test) wait until every stopped
    // listener has really ended.
    static int Running();
    // Datagrams every listener so far took or found waiting but did not deliver because it
    // was asked to stop.
    static std::uint64_t DroppedTotal();

    // Datagrams of a batch take the main thread for this long at most, counted across every
    // binding, before the loop runs its timers, input and paints and the rest follow. The rest
    // opens the next pass, ahead of its timers: a due timer may wait for twice this.
    static constexpr std::chrono::milliseconds DeliveryBudget{2};
    // Replaceable, to inject receive failures and to hold a batch back (null restores the
    // system's), and the clock of the delivery budget (null restores the steady clock).
    static void SetReceiveCall(TDralReceiveCall call);
    using TClockCall = std::chrono::steady_clock::time_point (*)();
    static void SetClock(TClockCall call);
    // The socket's receive queue the listener asks for, in bytes.
    static constexpr int ReceiveQueueBytes = 4 << 20;

protected:
    void Execute() override;

private:
    TDralRxQueue::TOutcome DeliverBatch() override;
    int Socket() const override { return sSocket.Get(); }
    void DeliverOne(unsigned slot);
    bool TakeMoreWaiting();
    bool IsWakeUp(unsigned slot) const;
    void Event();
    void Report(TDralUdpCode code, int error);
    void Deliver(void (TDralUdpListener::*method)());
    bool OpenSocket();
    void AskForALongReceiveQueue();
    bool BindSocket();
    void SetFamilyOptions();
    void JoinGroups();
    void ReceiveLoop();
    void CloseSocket();
    void CountUndelivered(unsigned from);
    void DrainWaiting();
    void PauseAfterFailures();
    void AskToStop();
    TDralTxResult SendLocked(const void* data, unsigned short length);
    ssize_t SendTo(const void* data, unsigned short length, int flags);
    bool WaitWritable(TDralTxResult& failure);
    void Raise(const TDralTxResult& result);

    TDralSocketHandle* pBinding;
    TDralRxBuffer pBuffer;
    // The batch in the slots, and the next of it to deliver; the main thread advances it.
    unsigned iBatchCount = 0;
    unsigned iBatchNext = 0;
    std::atomic<TDralTxResult> iTxError{};
    std::atomic<bool> bShutdown{false};
    std::atomic<bool> bBroadcast;
    int bReuse = 1;
    int iError = 0;
    std::atomic<TDralUdpCode> iState{udpNoError};
    bool bDelivering = false;
    TDralDropCount pDropped;
    std::unique_ptr<TCriticalSection> csSocket;
    AnsiString asName;
    AnsiString asServerName;
    AnsiString asIP;
    unsigned short usPort;
    UniqueFd sSocket;
    TDralAddress saTo;
    // The family of the socket, fixed by the IP for the listener's life.
    int iFamily;
    TDralAddress saLocal;
    // Read in the main thread and, under the socket lock, in the listener's.
    TDralNetSettings tNet;
    TDralMemberships tMemberships;
    timeval tvWait{0, 10000};
    // Receives that failed in a row; reopening pauses once there are several.
    int iFailures = 0;
    // The failure of a receive the main thread made while delivering, for the listener to
    // report as its own.
    int iMoreError = 0;
    std::mutex mPause;
    std::condition_variable cvPause;
};
