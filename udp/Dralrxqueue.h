// The batches that listeners hand to the main thread, every binding's in one queue: however
// many listeners have a batch ready, the main thread is woken once and takes them all in one
// pass, and a listener that hands over while a pass is already due wakes nobody.
//
// A batch delivered, the main thread keeps the listener's turn and watches its socket as an
// event source of the loop, taking what arrives in the loop's own passes, beside its timers and
// input: while datagrams keep coming no thread hands anything to another, and one wake-up of
// the loop serves every binding with datagrams waiting. The listener gets its turn back (and
// with it its socket) when it is asked to stop or when a receive of the main thread failed.
//
// Datagrams that come one by one at a steady pace would wake the loop for each of them, and a
// wake-up (the wait, the look at every source, a receive that finds the socket empty) costs
// the main thread several times what delivering one datagram does. So a delivery of only a few
// datagrams is followed by a rest: the socket is not watched for a millisecond, the system's
// receive queue holds what arrives meanwhile, and a timer then takes it all at once. A rest
// that finds nothing ends the resting and the socket is watched again, so an idle socket costs
// no wake-ups and the first datagram after a quiet spell is delivered at once. A rest that
// finds many means a sender faster than the rests, or one that waits for credit and would
// stall in each: the socket is then watched, without rests, for a while. Nor does a delivery
// whose handlers sent anything rest: a peer waiting for the answer sends its next datagram at
// once.
//
// Threads: HandOver runs in a listener's thread; everything else in the main thread. The
// queue's lock is a leaf: held around one step, never while a delivery runs, never while the
// main loop is called.
#pragma once

#include "platform/rtl/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

class TDralRxQueue {
public:
    // What a delivery left: nothing (the socket found empty), datagrams for after the loop's
    // next pass (the main thread's time ran out), or the turn for the listener (it is
    // stopping, or a receive failed).
    enum TOutcome { oEmpty, oLate, oBack };
    // What a delivery left, and the datagrams it delivered.
    struct TDelivered {
        TOutcome Outcome = oLate;
        unsigned Datagrams = 0;
        // A handler sent a datagram meanwhile: its peer may be waiting for the answer to send
        // the next, which a rest would hold back a millisecond at every exchange.
        bool Answered = false;
    };

    // A delivery that left the socket empty after fewer datagrams than this rests before the
    // socket is watched again. A rest that brought as many per DefaultRest of its length (a
    // timer may fire late) puts rests off: for NoRestAfterMany, twice as long after each such
    // rest in a row up to LongestNoRest, back to NoRestAfterMany after a rest that brought few.
    // So a rest holds few datagrams in the system's receive queue, far below what it keeps; a
    // sender's burst to catch up costs a short spell without rests, and a sender that waits for
    // credit stalls in one rest per second at most.
    static constexpr unsigned FewDatagrams = 16;
    static constexpr std::chrono::milliseconds DefaultRest{1};
    static constexpr std::chrono::milliseconds NoRestAfterMany{10};
    static constexpr std::chrono::milliseconds LongestNoRest{1000};

    // A listener's place in the queue.
    class TClient {
    public:
        // Main thread: delivers what is left of the batch, then what waits in the socket.
        virtual TDelivered DeliverBatch() = 0;
        // The socket the main thread watches while it keeps the turn.
        virtual int Socket() const = 0;

    protected:
        ~TClient() = default;

    private:
        friend class TDralRxQueue;
        // Whose the batch, the slots and the socket are: the listener's; the main thread's,
        // waiting in the queue, being delivered, or between datagrams (the socket watched, or
        // resting while iRest is held).
        enum TTurn { tListener, tQueued, tMain, tWatched };
        TTurn eTurn = tListener;
        std::condition_variable cvBack;
        TLoopEntry iWatch; // main thread only
        TLoopEntry iRest;  // main thread only
        // When the rest under way began, and when rests may begin again; main thread only.
        std::chrono::steady_clock::time_point tRestBegan{};
        std::chrono::steady_clock::time_point tNoRestUntil{};
        std::chrono::milliseconds tNoRest = NoRestAfterMany;
    };

    static TDralRxQueue& Instance();

    // Listener thread: queues the batch and waits until the turn comes back. Queues nothing
    // once `stopping` holds (tested under the queue's lock, so that a Withdraw made after the
    // stop was asked for cannot miss the batch).
    template <typename TStopping> void HandOver(TClient& client, const TStopping& stopping) {
        std::unique_lock lock(mLock);
        if (stopping()) return;
        if (Enqueue(client, lock)) lock.lock();
        client.cvBack.wait(lock, [&] { return client.eTurn == TClient::tListener; });
    }
    // Main thread, once a stop was asked for: a batch waiting in the queue goes back to its
    // listener undelivered, a watched socket at once; one being delivered goes back when its
    // delivery returns.
    void Withdraw(TClient& client);
    // Main thread: how long a rest lasts from now on, a millisecond at least; the default is
    // DefaultRest.
    void SetRest(std::chrono::milliseconds rest) {
        tRest = std::max(rest, std::chrono::milliseconds(1));
    }

private:
    TDralRxQueue() = default;
    bool Enqueue(TClient& client, std::unique_lock<std::mutex>& lock);
    void Serve();
    void Readable(TClient& client);
    TOutcome Deliver(TClient& client);
    TClient* Next();
    void Watch(TClient& client);
    void Rest(TClient& client);
    bool Rests(TClient& client, unsigned datagrams) const;
    void GiveBack(TClient& client);
    void PutBackFirst(TClient& client);
    void QueuePass();

    std::mutex mLock;
    std::deque<TClient*> dQueued;
    // A pass of Serve is queued on the main loop and has not begun.
    bool bPassDue = false;
    std::chrono::milliseconds tRest = DefaultRest; // main thread only
};
