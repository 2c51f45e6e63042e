// The receive buffer's ring on its own: datagrams of every length, put and read back over many
// laps of the ring, come back whole, cut to the slot, in order and with their senders, wherever
// a lap ends.
#include "udp/Dralrxslots.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace {

struct TScripted {
    std::string Bytes;
    unsigned short Port;
};

// What the next receive call hands over, one datagram per entry, cut to the slot as the system
// cuts it.
std::deque<TScripted> gWaiting;

int ScriptedReceive(int, mmsghdr* messages, unsigned count, int, timespec*) {
    int taken = 0;
    for (; unsigned(taken) < count && !gWaiting.empty(); ++taken) {
        const TScripted& next = gWaiting.front();
        iovec& slot = *messages[taken].msg_hdr.msg_iov;
        const size_t length = std::min(next.Bytes.size(), slot.iov_len);
        std::memcpy(slot.iov_base, next.Bytes.data(), length);
        messages[taken].msg_len = unsigned(length);
        auto* from = static_cast<sockaddr_in*>(messages[taken].msg_hdr.msg_name);
        from->sin_family = AF_INET;
        from->sin_port = htons(next.Port);
        from->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        gWaiting.pop_front();
    }
    return taken;
}

std::string Bytes(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char('a' + (size_t(seed) + i) % 26);
    return bytes;
}

} // namespace

// Each case is one slot size; the lengths step so that records end at every distance from the
// end of a lap, some too close to it for even a record's header, and every third datagram is
// longer than a slot.
TEST(RxRingTest, DatagramsComeBackWholeInOrderOverManyLaps) {
    for (unsigned slotSize : {0u, 16u, 1000u, 8192u, 65535u}) {
        SCOPED_TRACE(slotSize);
        TDralRxSlots slots(slotSize);
        ASSERT_GE(slots.RingSize(), 2u * slotSize);
        std::deque<TScripted> expected;
        std::uint64_t head = 0, tail = 0;
        int seed = 0;
        auto readOne = [&] {
            const TDralRxSlots::TDatagram d = slots.At(head);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(std::string(d.Data, size_t(d.Length)), expected.front().Bytes);
            EXPECT_EQ(ntohs(d.From.sin_port), expected.front().Port);
            head = d.Next;
            expected.pop_front();
        };
        while (tail < 5 * slots.RingSize()) {
            for (unsigned i = 0; i < slots.Capacity(); ++i, ++seed) {
                const size_t length = seed % 3 == 0 ? slotSize + 5 : size_t(seed) * 7 % 1500;
                gWaiting.push_back({Bytes(length, seed), static_cast<unsigned short>(seed)});
                expected.push_back({Bytes(std::min<size_t>(length, slotSize), seed),
                                    static_cast<unsigned short>(seed)});
            }
            const int n = slots.Receive(-1, &ScriptedReceive);
            ASSERT_EQ(n, int(slots.Capacity()));
            for (unsigned slot = 0; slot < unsigned(n); ++slot) {
                // The reader frees what it reads until the datagram fits.
                while (tail - head + slots.SpaceFor(tail, slot) > slots.RingSize()) {
                    ASSERT_NE(head, tail) << "an empty ring has room for any datagram";
                    readOne();
                }
                tail = slots.Put(tail, slot);
            }
        }
        while (head != tail) readOne();
        EXPECT_TRUE(expected.empty());
    }
}
