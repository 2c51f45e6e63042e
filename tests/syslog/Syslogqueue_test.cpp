// The sender's queue: bounded, its oldest lines dropped and counted, the count of drops not yet
// reported taken once, sequence numbers in queue order, and a wake-up that is not lost.
#include "syslog/Syslogqueue.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

namespace {

// The queue hands the factory the sequence number it assigns, so the numbers follow queue order.
// The lambda holds text by reference, which is valid only while Push runs.
void PushText(TSyslogQueue& queue, const AnsiString& text) {
    queue.Push([&](unsigned sequence) {
        TSyslogLine line;
        line.Sequence = sequence;
        line.Text = text;
        return line;
    });
}

// Each line becomes "text#sequence", so one comparison checks both the text and its number.
std::vector<AnsiString> TakeTexts(TSyslogQueue& queue, std::size_t most) {
    std::deque<TSyslogLine> taken;
    queue.Take(taken, most);
    std::vector<AnsiString> texts;
    for (const TSyslogLine& line : taken)
        texts.push_back(line.Text + "#" + std::to_string(line.Sequence));
    return texts;
}

// A poll with zero timeout: true only when a byte waits on the descriptor.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

} // namespace

TEST(SyslogQueue, AFullQueueDropsItsOldestAndCountsEveryDrop) {
    struct Case {
        std::size_t capacity;
        int pushed;
        std::vector<AnsiString> kept;
        std::uint64_t dropped;
    } cases[] = {
        {3, 2, {"1#1", "2#2"}, 0},
        {3, 3, {"1#1", "2#2", "3#3"}, 0},
        {3, 5, {"3#3", "4#4", "5#5"}, 2},
        {1, 4, {"4#4"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        TSyslogQueue queue(c.capacity);
        for (int i = 1; i <= c.pushed; ++i)
            PushText(queue, std::to_string(i));
        EXPECT_EQ(queue.Size(), c.kept.size());
        EXPECT_EQ(queue.Dropped(), c.dropped);
        EXPECT_EQ(queue.TakeUnreported(), c.dropped);
        EXPECT_EQ(queue.TakeUnreported(), 0u) << "reported once";
        EXPECT_EQ(TakeTexts(queue, 100), c.kept);
        EXPECT_EQ(queue.Dropped(), c.dropped) << "the total stays";
    }
}

TEST(SyslogQueue, ShrinkingDropsTheOldestAndLeftoversCountAsDropped) {
    TSyslogQueue queue(10);
    for (int i = 1; i <= 6; ++i)
        PushText(queue, std::to_string(i));
    queue.SetCapacity(4);
    EXPECT_EQ(queue.Dropped(), 2u);
    EXPECT_EQ(TakeTexts(queue, 1), (std::vector<AnsiString>{"3#3"}));
    queue.CountDropped(1); // the line taken and never sent
    EXPECT_EQ(queue.DropAll(), 3u);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.Dropped(), 6u);
    EXPECT_EQ(queue.TakeUnreported(), 6u);
    queue.SetCapacity(0);
    EXPECT_EQ(queue.Capacity(), 1u) << "a queue holds at least one line";
}

// A wake is signalled only when a line goes into an empty queue, and ClearWake drains it.
TEST(SyslogQueue, TheFirstLineOfAnEmptyQueueWakesTheSender) {
    TSyslogQueue queue(10);
    EXPECT_FALSE(Readable(queue.WakeFd()));
    PushText(queue, "a");
    EXPECT_TRUE(Readable(queue.WakeFd()));
    queue.ClearWake();
    EXPECT_FALSE(Readable(queue.WakeFd()));
    PushText(queue, "b");
    EXPECT_FALSE(Readable(queue.WakeFd())) << "lines were waiting already";
    TakeTexts(queue, 10);
    PushText(queue, "c");
    EXPECT_TRUE(Readable(queue.WakeFd()));
}

// One taker runs alongside four pushers until every push is either taken or counted as dropped;
// the final Take picks up anything left once the pushers have joined.
TEST(SyslogQueue, ThreadsPushingWhileOneTakesLoseNothingUncounted) {
    TSyslogQueue queue(64);
    const int threads = 4, each = 5000;
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t)
        pushers.emplace_back([&] {
            for (int i = 0; i < each; ++i)
                PushText(queue, "x");
        });
    std::size_t taken = 0;
    unsigned last = 0;
    bool ordered = true;
    while (taken + queue.Dropped() < std::size_t(threads * each)) {
        std::deque<TSyslogLine> lines;
        taken += queue.Take(lines, 16);
        for (const TSyslogLine& line : lines) {
            ordered = ordered && line.Sequence > last;
            last = line.Sequence;
        }
    }
    for (auto& p : pushers)
        p.join();
    std::deque<TSyslogLine> rest;
    taken += queue.Take(rest, 1000);
    EXPECT_EQ(taken + queue.Dropped(), std::size_t(threads * each));
    EXPECT_TRUE(ordered) << "sequence numbers rise in the order lines are taken";
}
