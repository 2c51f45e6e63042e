// The receive slots of one binding, the batch receive that fills them, and the ring in which
// their datagrams wait for the main thread.
#include "udp/Dralrxslots.h"

#include <algorithm>
#include <cstring>

namespace {

unsigned SlotsFor(unsigned slotSize) {
    return std::clamp(TDralRxSlots::BatchBytes / std::max(slotSize, 1u), 1u,
                      TDralRxSlots::MostSlots);
}

// A datagram in the ring: this header, its bytes, then room up to the next multiple of 8. A
// header that says kEndOfLap sends the reader to the next lap, as does a lap's end too short
// for a header.
struct TRecordHeader {
    std::int32_t Length;
    sockaddr_in From;
};
constexpr std::int32_t kEndOfLap = -1;
constexpr std::uint64_t kAlign = 8;
constexpr std::uint64_t kHeaderBytes = (sizeof(TRecordHeader) + kAlign - 1) / kAlign * kAlign;

std::uint64_t Record(std::uint64_t length) {
    return kHeaderBytes + (length + kAlign - 1) / kAlign * kAlign;
}

} // namespace

// A ring holds at least two of the longest records, so that one always fits once the ring is
// empty, wherever its lap stands.
TDralRxSlots::TDralRxSlots(unsigned slotSize)
    : iSlotSize(slotSize), pBytes(new char[size_t(slotSize) * SlotsFor(slotSize)]),
      vSlots(SlotsFor(slotSize)), vFrom(vSlots.size()), vMessages(vSlots.size()),
      iRingSize(std::max<std::uint64_t>(RingBytes, 2 * Record(slotSize))),
      pRing(new char[iRingSize]) {
    for (unsigned i = 0; i < Capacity(); ++i) {
        vSlots[i] = {pBytes.get() + size_t(i) * iSlotSize, iSlotSize};
        msghdr& header = vMessages[i].msg_hdr;
        header.msg_name = &vFrom[i];
        header.msg_iov = &vSlots[i];
        header.msg_iovlen = 1;
    }
}

int TDralRxSlots::Receive(int socket, TDralReceiveCall call) {
    // The system writes each sender's address length back: every slot starts afresh.
    for (mmsghdr& m : vMessages) {
        m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        m.msg_len = 0;
    }
    return call(socket, vMessages.data(), Capacity(), MSG_WAITFORONE, nullptr);
}

std::uint64_t TDralRxSlots::RecordBytes(unsigned slot) const {
    return Record(vMessages[slot].msg_len);
}

std::uint64_t TDralRxSlots::SpaceFor(std::uint64_t tail, unsigned slot) const {
    const std::uint64_t left = iRingSize - tail % iRingSize;
    const std::uint64_t bytes = RecordBytes(slot);
    return bytes <= left ? bytes : left + bytes;
}

std::uint64_t TDralRxSlots::Put(std::uint64_t tail, unsigned slot) {
    const std::uint64_t bytes = RecordBytes(slot);
    std::uint64_t left = iRingSize - tail % iRingSize;
    if (bytes > left) {
        if (left >= kHeaderBytes) {
            TRecordHeader end{kEndOfLap, {}};
            std::memcpy(pRing.get() + tail % iRingSize, &end, sizeof end);
        }
        tail += left;
    }
    char* at = pRing.get() + tail % iRingSize;
    const TRecordHeader header{std::int32_t(vMessages[slot].msg_len), vFrom[slot]};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + kHeaderBytes, Data(slot), vMessages[slot].msg_len);
    return tail + bytes;
}

TDralRxSlots::TDatagram TDralRxSlots::At(std::uint64_t head) const {
    const std::uint64_t left = iRingSize - head % iRingSize;
    TRecordHeader header;
    if (left >= kHeaderBytes) std::memcpy(&header, pRing.get() + head % iRingSize, sizeof header);
    if (left < kHeaderBytes || header.Length == kEndOfLap) {
        head += left;
        std::memcpy(&header, pRing.get() + head % iRingSize, sizeof header);
    }
    const char* data = pRing.get() + head % iRingSize + kHeaderBytes;
    return {data, header.Length, header.From, head + Record(std::uint64_t(header.Length))};
}
