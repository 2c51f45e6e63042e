/*
 * Tests one log message: it links behind the end of the chain it is given, keeps its text byte for
 * byte, takes its date-time text from the test clock when it is made, and saves as a formatted
 * stamp followed by the text. Each test starts at 2007-11-19 14:03:27.600, and the fixture's clock
 * hook reads the shared test clock value, so later SetNow calls steer new messages. TearDown
 * clears the hook again.
 */
#include "logging/Logmsg.h"

#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using logtest::At;
using logtest::SetNow;

namespace {

class LogMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNow(At(2007, 11, 19, 14, 3, 27, 600));
        // The hook reads the value at each call rather than capturing it, so SetNow inside a test
        // still takes effect.
        SetClock([] { return logtest::ClockValue().load(); });
    }
    void TearDown() override { SetClock({}); }
};

TEST_F(LogMsgTest, MessagesLinkBehindTheEndOfTheChainInTheOrderMade) {
    std::vector<std::unique_ptr<LogMsg>> made;
    made.push_back(std::make_unique<LogMsg>(nullptr, "first", nullptr));
    LogMsg* head = made[0].get();
    EXPECT_EQ(head->getNext(), nullptr);
    // Linking from the head walks to the end; linking from the newest one takes one step.
    made.push_back(std::make_unique<LogMsg>(nullptr, "second", head));
    made.push_back(std::make_unique<LogMsg>(nullptr, "third", head));
    // An empty text still links and is walked like any other.
    made.push_back(std::make_unique<LogMsg>(nullptr, "", made.back().get()));
    std::vector<AnsiString> texts;
    for (LogMsg* m = head; m; m = m->getNext()) texts.push_back(m->getMessage());
    EXPECT_EQ(texts, (std::vector<AnsiString>{"first", "second", "third", ""}));
    EXPECT_EQ(made.back()->getNext(), nullptr);
}

TEST_F(LogMsgTest, TheTextIsKeptExactly) {
    const AnsiString text = "  two\r\nlines\tand a \x01 byte  ";
    LogMsg m(nullptr, text, nullptr);
    EXPECT_EQ(m.getMessage(), text);
}

TEST_F(LogMsgTest, TheDateTimeTextParsesBackToTheLoggingSecond) {
    struct Case {
        const char* what;
        TDateTime when;
        TDateTime parsed;
        bool hasDate;
        bool hasTime;
    };
    // The text holds whole seconds and the milliseconds are dropped: 27.600 reads back as 27, and
    // 23:59:59.999 stays on the same day. Exactly midnight gives a date with no time part.
    const Case cases[] = {
        {"afternoon", At(2007, 11, 19, 14, 3, 27, 600), At(2007, 11, 19, 14, 3, 27), true, true},
        {"last second", At(2007, 11, 19, 23, 59, 59, 999), At(2007, 11, 19, 23, 59, 59), true,
         true},
        {"midnight", At(2007, 11, 19), At(2007, 11, 19), true, false},
        {"time alone", EncodeTime(9, 5, 7, 250), EncodeTime(9, 5, 7, 0), false, true},
        {"noon of day 0", 0.5, 0.5, false, true},
        {"day 0 itself", 0.0, 0.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow(c.when);
        LogMsg m(nullptr, "x", nullptr);
        const AnsiString text = m.getDateTime();
        EXPECT_DOUBLE_EQ(StrToDateTime(text), c.parsed);
        // Day 0 has a short date form of its own, which a time alone must not carry.
        EXPECT_EQ(text.find(DateToStr(c.when)) != AnsiString::npos, c.hasDate) << text;
        EXPECT_EQ(text.find(':') != AnsiString::npos, c.hasTime) << text;
    }
}

TEST_F(LogMsgTest, AMessageKeepsTheMomentItWasLoggedWhateverTheClockSaysLater) {
    SetNow(At(2007, 11, 19, 23, 59, 59));
    LogMsg m(nullptr, "late", nullptr);
    // Four seconds past midnight the message still reads the previous day, because its moment was
    // fixed at construction.
    SetNow(At(2007, 11, 20, 0, 0, 3));
    EXPECT_DOUBLE_EQ(StrToDateTime(m.getDateTime()), At(2007, 11, 19, 23, 59, 59));
}

TEST_F(LogMsgTest, SaveWritesTheFormattedTimeDirectlyFollowedByTheText) {
    LogMsg m(nullptr, "started", nullptr);
    struct Case {
        const char* format;
        const char* line;
    };
    const Case cases[] = {
        {"hh:nn:ss", "14:03:27started\n"},
        {"hh:nn:ss - ", "14:03:27 - started\n"},
        {"yyyy-mm-dd\" at \"hh:nn ", "2007-11-19 at 14:03 started\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::ostringstream out;
        // Save puts nothing between the stamp and the text, so the format must carry its own
        // separator.
        m.Save(out, c.format);
        EXPECT_EQ(out.str(), c.line);
    }
}

} // namespace
