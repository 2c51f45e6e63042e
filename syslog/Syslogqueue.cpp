// The sender's bounded queue: oldest lines dropped and counted, an eventfd to wake the sender.
#include "syslog/Syslogqueue.h"

#include "platform/rtl/SysUtils.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// At least one line, so the drop in Push always leaves room; the eventfd starts at zero and is
// non-blocking, so Wake and ClearWake return at once.
TSyslogQueue::TSyslogQueue(std::size_t capacity) : FCapacity(std::max<std::size_t>(capacity, 1)) {
    FWakeFd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FWakeFd.Valid())
        throw ESyslogError("Cannot make the syslog sender's wake-up: " + SysErrorMessage(errno));
}

void TSyslogQueue::Push(const std::function<TSyslogLine(unsigned sequence)>& make) {
    bool wasEmpty;
    {
        std::lock_guard lock(FLock);
        // The number is taken and the line made under the same lock as the append, so two pushing
        // threads never queue their lines out of number order.
        FSequence = NextSyslogSequence(FSequence);
        TSyslogLine line = make(FSequence);
        // Drops just enough to make room for one: with capacity 4 and 4 lines waiting, it drops 1.
        if (FLines.size() >= FCapacity)
            DropOldest(FLines.size() - FCapacity + 1);
        // Checked after the drop: with capacity 1, the drop empties the queue, so that push wakes
        // the sender too.
        wasEmpty = FLines.empty();
        FLines.push_back(std::move(line));
    }
    // The sender empties the queue before it waits, so only the first line needs to wake it.
    if (wasEmpty)
        Wake();
}

unsigned TSyslogQueue::TakeSequence() {
    std::lock_guard lock(FLock);
    FSequence = NextSyslogSequence(FSequence);
    return FSequence;
}

std::size_t TSyslogQueue::Take(std::deque<TSyslogLine>& into, std::size_t maxLines) {
    std::lock_guard lock(FLock);
    const std::size_t n = std::min(maxLines, FLines.size());
    for (std::size_t i = 0; i < n; ++i) {
        into.push_back(std::move(FLines.front()));
        FLines.pop_front();
    }
    return n;
}

std::size_t TSyslogQueue::DropAll() {
    std::lock_guard lock(FLock);
    // DropOldest also adds these lines to the unreported count, so the next drop report includes
    // them.
    const std::size_t n = FLines.size();
    DropOldest(n);
    return n;
}

void TSyslogQueue::CountDropped(std::size_t lines) {
    std::lock_guard lock(FLock);
    FUnreported += lines;
    FDropped += lines;
}

void TSyslogQueue::SetCapacity(std::size_t capacity) {
    std::lock_guard lock(FLock);
    FCapacity = std::max<std::size_t>(capacity, 1);
    if (FLines.size() > FCapacity)
        DropOldest(FLines.size() - FCapacity);
}

std::size_t TSyslogQueue::Capacity() const {
    std::lock_guard lock(FLock);
    return FCapacity;
}

std::size_t TSyslogQueue::Size() const {
    std::lock_guard lock(FLock);
    return FLines.size();
}

std::uint64_t TSyslogQueue::TakeUnreported() {
    std::lock_guard lock(FLock);
    // The count is read and reset under one lock, so each drop goes into exactly one report.
    const std::uint64_t n = FUnreported;
    FUnreported = 0;
    return n;
}

void TSyslogQueue::Wake() {
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all a wake-up needs.
    [[maybe_unused]] const ssize_t n = ::write(FWakeFd.Get(), &one, sizeof one);
}

// The read returns the whole counter and sets it to zero; on a zero counter it fails at once
// instead of blocking.
void TSyslogQueue::ClearWake() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(FWakeFd.Get(), &count, sizeof count);
}

// The caller holds FLock and passes at most FLines.size(); FDropped is atomic, so Dropped() reads
// it without the lock.
void TSyslogQueue::DropOldest(std::size_t lines) {
    FLines.erase(FLines.begin(), FLines.begin() + long(lines));
    FUnreported += lines;
    FDropped += lines;
}
