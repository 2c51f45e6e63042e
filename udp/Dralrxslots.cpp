// The receive slots of one binding and the batch receive that fills them.
#include "udp/Dralrxslots.h"

#include <algorithm>

namespace {

unsigned SlotsFor(unsigned slotSize) {
    return std::clamp(TDralRxSlots::BatchBytes / std::max(slotSize, 1u), 1u,
                      TDralRxSlots::MostSlots);
}

} // namespace

TDralRxSlots::TDralRxSlots(unsigned slotSize)
    : iSlotSize(slotSize), pBytes(new char[size_t(slotSize) * SlotsFor(slotSize)]),
      vSlots(SlotsFor(slotSize)), vFrom(vSlots.size()), vMessages(vSlots.size()) {
    for (unsigned i = 0; i < Capacity(); ++i) {
        vSlots[i] = {pBytes.get() + size_t(i) * iSlotSize, iSlotSize};
        msghdr& header = vMessages[i].msg_hdr;
        header.msg_name = &vFrom[i];
        header.msg_iov = &vSlots[i];
        header.msg_iovlen = 1;
    }
}

int TDralRxSlots::Receive(int socket, TDralReceiveCall call, bool wait) {
    // The system writes each sender's address length back: every slot starts afresh.
    for (mmsghdr& m : vMessages) {
        m.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        m.msg_len = 0;
    }
    return call(socket, vMessages.data(), Capacity(), wait ? MSG_WAITFORONE : MSG_DONTWAIT,
                nullptr);
}
