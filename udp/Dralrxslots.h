// The receive buffer of one binding: a batch of slots, each of the binding's buffer size, that
// one receive call fills with as many datagrams as are waiting, and a ring in which the
// datagrams wait, packed, for the main thread. The listener fills the ring at its tail while the
// main thread delivers from its head, so the socket is drained while a handler runs.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <vector>

// The receive call a listener makes, shaped as recvmmsg; replaceable to inject failures.
using TDralReceiveCall = int (*)(int, mmsghdr*, unsigned int, int, timespec*);

class TDralRxSlots {
public:
    // A datagram burst costs the main thread one request per batch; the bounds keep a batch's
    // memory modest whatever the slot size.
    static constexpr unsigned BatchBytes = 256 << 10;
    static constexpr unsigned MostSlots = 64;
    // The ring: as much memory again as the batch, enough for thousands of short datagrams.
    static constexpr unsigned RingBytes = 256 << 10;

    // As many slots of slotSize bytes as the bounds allow, at least one, and the ring. The bytes
    // are left unwritten, so the pages no burst ever fills cost nothing.
    explicit TDralRxSlots(unsigned slotSize);
    TDralRxSlots(const TDralRxSlots&) = delete;
    TDralRxSlots& operator=(const TDralRxSlots&) = delete;

    unsigned SlotSize() const { return iSlotSize; }
    unsigned Capacity() const { return unsigned(vMessages.size()); }

    // Waits for one datagram, then takes every one already waiting that finds a free slot.
    // Returns how many it took, or -1 with errno set. A datagram longer than a slot is cut.
    int Receive(int socket, TDralReceiveCall call);

    const char* Data(unsigned slot) const { return pBytes.get() + size_t(slot) * iSlotSize; }
    int Length(unsigned slot) const { return int(vMessages[slot].msg_len); }
    const sockaddr_in& From(unsigned slot) const { return vFrom[slot]; }

    // Positions in the ring count bytes from its start and only grow; the ring holds what lies
    // between a head and a tail at most RingSize apart. The listener writes beyond the tail, the
    // main thread reads from the head; whoever calls owns the position it passes.
    std::uint64_t RingSize() const { return iRingSize; }
    // The bytes slot's datagram takes when put at tail, the rest of the ring's lap included
    // when it does not fit before the end.
    std::uint64_t SpaceFor(std::uint64_t tail, unsigned slot) const;
    // Copies slot's datagram and sender to the tail, given room; returns the new tail.
    std::uint64_t Put(std::uint64_t tail, unsigned slot);
    struct TDatagram {
        const char* Data;
        int Length;
        sockaddr_in From;
        std::uint64_t Next; // the position after it
    };
    // The datagram at head, put there before.
    TDatagram At(std::uint64_t head) const;

private:
    std::uint64_t RecordBytes(unsigned slot) const;

    unsigned iSlotSize;
    std::unique_ptr<char[]> pBytes;
    std::vector<iovec> vSlots;
    std::vector<sockaddr_in> vFrom;
    std::vector<mmsghdr> vMessages;
    std::uint64_t iRingSize;
    std::unique_ptr<char[]> pRing;
};

// Shared by a binding and its listener, so that a listener still blocked in its last receive
// never writes into memory its binding has already released.
using TDralRxBuffer = std::shared_ptr<TDralRxSlots>;
