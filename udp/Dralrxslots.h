// The receive slots of one binding: room for a batch of datagrams, each in a slot of the
// binding's buffer size, with its sender. One receive call fills as many slots as datagrams
// are waiting, so that a burst reaches the main thread in one request instead of one each.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

// The receive call a listener makes, shaped as recvmmsg; replaceable to inject failures.
using TDralReceiveCall = int (*)(int, mmsghdr*, unsigned int, int, timespec*);

class TDralRxSlots {
public:
    // A datagram burst costs the main thread one request per batch; the bounds keep a batch's
    // memory modest whatever the slot size.
    static constexpr unsigned BatchBytes = 512 << 10;
    static constexpr unsigned MostSlots = 64;

    // As many slots of slotSize bytes as the bounds allow, at least one. The bytes are left
    // unwritten, so the pages of slots no burst ever fills cost nothing.
    explicit TDralRxSlots(unsigned slotSize);
    TDralRxSlots(const TDralRxSlots&) = delete;
    TDralRxSlots& operator=(const TDralRxSlots&) = delete;

    unsigned SlotSize() const { return iSlotSize; }
    unsigned Capacity() const { return unsigned(vMessages.size()); }

    // Waits for one datagram, then takes every one already waiting that finds a free slot.
    // Returns how many it took, or -1 with errno set. A datagram longer than a slot is cut.
    // Without `wait`, only what is waiting is taken: none fails with EAGAIN.
    int Receive(int socket, TDralReceiveCall call, bool wait = true);

    const char* Data(unsigned slot) const { return pBytes.get() + size_t(slot) * iSlotSize; }
    int Length(unsigned slot) const { return int(vMessages[slot].msg_len); }
    const sockaddr_storage& From(unsigned slot) const { return vFrom[slot]; }

private:
    unsigned iSlotSize;
    std::unique_ptr<char[]> pBytes;
    std::vector<iovec> vSlots;
    std::vector<sockaddr_storage> vFrom;
    std::vector<mmsghdr> vMessages;
};

// Shared by a binding and its listener, so that a listener still blocked in its last receive
// never writes into memory its binding has already released.
using TDralRxBuffer = std::shared_ptr<TDralRxSlots>;
