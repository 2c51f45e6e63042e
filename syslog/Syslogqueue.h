// The lines waiting for the syslog sender: a bounded queue that drops its oldest line when a
// new one finds it full, counting every drop, and wakes the sender through a descriptor it can
// poll beside its socket. Any thread may call every operation.
#pragma once

#include "platform/rtl/UniqueFd.h"
#include "syslog/Syslogmsg.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class TSyslogQueue {
public:
    explicit TSyslogQueue(std::size_t capacity);
    TSyslogQueue(const TSyslogQueue&) = delete;
    TSyslogQueue& operator=(const TSyslogQueue&) = delete;

    // Appends the line that make() returns for the next sequence number; a full queue first
    // drops its oldest. The line is made inside the queue's lock, so that sequence numbers and
    // times follow the order of the queue.
    void Push(const std::function<TSyslogLine(unsigned sequence)>& make);
    // A fresh sequence number for a line that does not go through the queue.
    unsigned TakeSequence();
    // Moves up to maxLines of the oldest lines to the end of `into`; the number moved.
    std::size_t Take(std::deque<TSyslogLine>& into, std::size_t maxLines);
    // Drops every waiting line, counted as dropped; the number dropped.
    std::size_t DropAll();
    // Counts lines lost outside the queue (taken but never sent) as dropped.
    void CountDropped(std::size_t lines);

    // The capacity in lines (at least 1); a smaller one drops the oldest lines over it.
    void SetCapacity(std::size_t capacity);
    std::size_t Capacity() const;
    std::size_t Size() const;
    // Every line dropped so far.
    std::uint64_t Dropped() const { return FDropped.load(); }
    // The lines dropped since the last call, for the one message that reports them.
    std::uint64_t TakeUnreported();

    // Readable while lines wait or after Wake; the sender polls it and calls ClearWake.
    int WakeFd() const { return FWakeFd.Get(); }
    void Wake();
    void ClearWake();

private:
    void DropOldest(std::size_t lines);

    mutable std::mutex FLock;
    std::deque<TSyslogLine> FLines;
    std::size_t FCapacity;
    unsigned FSequence = 0;
    std::uint64_t FUnreported = 0;
    std::atomic<std::uint64_t> FDropped{0};
    UniqueFd FWakeFd;
};
