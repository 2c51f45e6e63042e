// The one queue of batches from every listener to the main thread, the pass that delivers
// them, and the watch the main thread keeps on a socket between datagrams.
#include "udp/Dralrxqueue.h"

#include <algorithm>
#include <exception>

TDralRxQueue& TDralRxQueue::Instance() {
    static TDralRxQueue* queue = new TDralRxQueue; // listeners may outlive statics
    return *queue;
}

// Lock is held; released (true) when a pass has to be queued, which is done without it.
bool TDralRxQueue::Enqueue(TClient& client, std::unique_lock<std::mutex>& lock) {
    dQueued.push_back(&client);
    client.eTurn = TClient::tQueued;
    if (bPassDue) return false;
    bPassDue = true;
    lock.unlock();
    MainLoop().Queue([] { Instance().Serve(); });
    return true;
}

void TDralRxQueue::Withdraw(TClient& client) {
    {
        std::lock_guard lock(mLock);
        if (client.eTurn == TClient::tQueued)
            dQueued.erase(std::find(dQueued.begin(), dQueued.end(), &client));
        else if (client.eTurn != TClient::tWatched)
            return;
    }
    GiveBack(client);
}

// Every batch queued, also those handed over while the pass runs. A handler may pump the loop:
// a pass begun inside it serves the other listeners.
void TDralRxQueue::Serve() {
    {
        std::lock_guard lock(mLock);
        bPassDue = false;
    }
    while (TClient* client = Next())
        if (Deliver(*client) == oLate) return;
}

// The loop found a watched socket readable, or a rest is over. A socket of a listener whose
// batch is queued or being delivered waits for that, so that its datagrams keep their order.
// Being delivered, a handler pumps the loop: the watch (or the rest) ends until the delivery
// has returned, or the loop, finding the socket readable at every wait, would never sleep.
void TDralRxQueue::Readable(TClient& client) {
    TClient::TTurn turn;
    {
        std::lock_guard lock(mLock);
        turn = client.eTurn;
        if (turn == TClient::tWatched) client.eTurn = TClient::tMain;
    }
    if (turn == TClient::tWatched) {
        Deliver(client);
    } else if (turn == TClient::tMain) {
        client.iWatch.Reset();
        client.iRest.Reset();
    }
}

// A batch whose delivery ran out of time goes first again after the loop's next pass; so does
// the rest of one whose handler threw, after the exception is reported as the loop reports
// others.
TDralRxQueue::TOutcome TDralRxQueue::Deliver(TClient& client) {
    TDelivered delivered;
    try {
        delivered = client.DeliverBatch();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        MainLoop().Queue([error] { MainLoop().HandleException(error); });
    }
    const TOutcome outcome = delivered.Outcome;
    switch (outcome) {
    case oEmpty:
        if (!delivered.Answered && Rests(client, delivered.Datagrams))
            Rest(client);
        else
            Watch(client);
        break;
    case oBack:
        GiveBack(client);
        break;
    case oLate:
        PutBackFirst(client);
        QueuePass();
        break;
    }
    return outcome;
}

TDralRxQueue::TClient* TDralRxQueue::Next() {
    std::lock_guard lock(mLock);
    if (dQueued.empty()) return nullptr;
    TClient* client = dQueued.front();
    dQueued.pop_front();
    client->eTurn = TClient::tMain;
    return client;
}

// The entries go before the listener does: Withdraw or GiveBack removes them first.
void TDralRxQueue::Watch(TClient& client) {
    client.iRest.Reset();
    {
        std::lock_guard lock(mLock);
        client.eTurn = TClient::tWatched;
    }
    if (!client.iWatch)
        client.iWatch = MainLoop().EventSource(client.Socket(), [&client] {
            Instance().Readable(client);
        });
}

// Nothing delivered: the socket is idle, and watched. Many for the length of a rest: the
// sender outpaced the rests, or waited for credit through them, and rests are put off.
bool TDralRxQueue::Rests(TClient& client, unsigned datagrams) const {
    if (datagrams == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (client.iRest) {
        if (tRest * datagrams >= (now - client.tRestBegan) * FewDatagrams) {
            client.tNoRestUntil = now + client.tNoRest;
            client.tNoRest = std::min(client.tNoRest * 2, LongestNoRest);
            return false;
        }
        client.tNoRest = NoRestAfterMany;
    } else if (datagrams >= FewDatagrams) {
        return false;
    }
    if (now < client.tNoRestUntil) return false;
    client.tRestBegan = now;
    return true;
}

// The timer is kept from one rest to the next while each finds a few datagrams: a pace that
// holds costs no timer made and removed per rest.
void TDralRxQueue::Rest(TClient& client) {
    client.iWatch.Reset();
    {
        std::lock_guard lock(mLock);
        client.eTurn = TClient::tWatched;
    }
    if (!client.iRest)
        client.iRest = MainLoop().Timer(unsigned(tRest.count()), [&client] {
            Instance().Readable(client);
        });
}

void TDralRxQueue::GiveBack(TClient& client) {
    client.iWatch.Reset();
    client.iRest.Reset();
    std::lock_guard lock(mLock);
    client.eTurn = TClient::tListener;
    client.cvBack.notify_one();
}

void TDralRxQueue::PutBackFirst(TClient& client) {
    std::lock_guard lock(mLock);
    dQueued.push_front(&client);
    client.eTurn = TClient::tQueued;
}

// Main thread: its own Queue writes no wake-up, and the loop looks at the queue before it
// waits.
void TDralRxQueue::QueuePass() {
    {
        std::lock_guard lock(mLock);
        if (bPassDue) return;
        bPassDue = true;
    }
    MainLoop().Queue([] { Instance().Serve(); });
}
