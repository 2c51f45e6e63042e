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
// Threads: HandOver runs in a listener's thread; everything else in the main thread. The
// queue's lock is a leaf: held around one step, never while a delivery runs, never while the
// main loop is called.
#pragma once

#include "platform/rtl/MainLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class TDralRxQueue {
public:
    // What a delivery left: nothing (the socket found empty), datagrams for after the loop's
    // next pass (the main thread's time ran out), or the turn for the listener (it is
    // stopping, or a receive failed).
    enum TOutcome { oEmpty, oLate, oBack };

    // A listener's place in the queue.
    class TClient {
    public:
        // Main thread: delivers what is left of the batch, then what waits in the socket.
        virtual TOutcome DeliverBatch() = 0;
        // The socket the main thread watches while it keeps the turn.
        virtual int Socket() const = 0;

    protected:
        ~TClient() = default;

    private:
        friend class TDralRxQueue;
        // Whose the batch, the slots and the socket are: the listener's; the main thread's,
        // waiting in the queue, being delivered, or watched between datagrams.
        enum TTurn { tListener, tQueued, tMain, tWatched };
        TTurn eTurn = tListener;
        std::condition_variable cvBack;
        TLoopEntry iWatch; // main thread only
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

private:
    TDralRxQueue() = default;
    bool Enqueue(TClient& client, std::unique_lock<std::mutex>& lock);
    void Serve();
    void Readable(TClient& client);
    TOutcome Deliver(TClient& client);
    TClient* Next();
    void Watch(TClient& client);
    void GiveBack(TClient& client);
    void PutBackFirst(TClient& client);
    void QueuePass();

    std::mutex mLock;
    std::deque<TClient*> dQueued;
    // A pass of Serve is queued on the main loop and has not begun.
    bool bPassDue = false;
};
