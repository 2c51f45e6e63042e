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

// The loop found a watched socket readable. A socket of a listener whose batch is queued or
// being delivered waits for that, so that its datagrams keep their order. Being delivered, a
// handler pumps the loop: the watch ends until the delivery has returned, or the loop, finding
// the socket readable at every wait, would never sleep.
void TDralRxQueue::Readable(TClient& client) {
    TClient::TTurn turn;
    {
        std::lock_guard lock(mLock);
        turn = client.eTurn;
        if (turn == TClient::tWatched) client.eTurn = TClient::tMain;
    }
    if (turn == TClient::tWatched)
        Deliver(client);
    else if (turn == TClient::tMain)
        client.iWatch.Reset();
}

// A batch whose delivery ran out of time goes first again after the loop's next pass; so does
// the rest of one whose handler threw, after the exception is reported as the loop reports
// others.
TDralRxQueue::TOutcome TDralRxQueue::Deliver(TClient& client) {
    TOutcome outcome = oLate;
    try {
        outcome = client.DeliverBatch();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        MainLoop().Queue([error] { MainLoop().HandleException(error); });
    }
    switch (outcome) {
    case oEmpty:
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

// The entry goes before the listener does: Withdraw or GiveBack removes it first.
void TDralRxQueue::Watch(TClient& client) {
    {
        std::lock_guard lock(mLock);
        client.eTurn = TClient::tWatched;
    }
    if (!client.iWatch)
        client.iWatch = MainLoop().EventSource(client.Socket(), [&client] {
            Instance().Readable(client);
        });
}

void TDralRxQueue::GiveBack(TClient& client) {
    client.iWatch.Reset();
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
