// The pending texts' blocks: texts of any length come out whole, in order, with their times,
// also across block borders, after blocks were handed back to be filled again, and when a
// text is longer than a block.
#include "logging/PendingTexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Batch {
    const char* what;
    std::vector<AnsiString> texts;
};

AnsiString Filled(std::size_t size, char c) { return AnsiString(size, c); }

TEST(PendingTextsTest, TextsComeOutWholeInOrderWithTheirTimesBatchAfterBatch) {
    std::vector<AnsiString> many;
    for (int i = 0; i < 3000; ++i) many.push_back(Filled(std::size_t(i % 50), char('a' + i % 26)));
    const Batch batches[] = {
        {"one text", {"x"}},
        {"empty texts and zero bytes", {"", AnsiString("a\0b", 3), ""}},
        {"many short texts over several blocks", many},
        {"a text longer than a block between short ones", {"s", Filled(100000, 'L'), "t"}},
        {"short texts again in recycled blocks", {"u", "v", Filled(16370, 'w'), "x"}},
    };
    TPendingTexts linked, taken;
    std::vector<std::unique_ptr<char[]>> freed;
    double time = 1000;
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.what);
        const double first = time;
        for (const AnsiString& text : batch.texts) linked.Append(time++, text);
        ASSERT_TRUE(taken.Exhausted());
        taken.TakeAll(linked, freed);
        EXPECT_TRUE(linked.Exhausted());
        TPendingText out;
        for (std::size_t i = 0; i < batch.texts.size(); ++i) {
            ASSERT_TRUE(taken.Next(out)) << i;
            EXPECT_EQ(out.Time, first + double(i));
            ASSERT_EQ(out.Text, batch.texts[i]) << i;
        }
        EXPECT_FALSE(taken.Next(out));
        EXPECT_TRUE(taken.Exhausted());
    }
    EXPECT_FALSE(freed.empty()) << "the block of the long text is not kept";
}

} // namespace
