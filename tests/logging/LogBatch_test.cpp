// The worker's batches: each request shows pending lines until the chain is empty or the
// window's batch time is up. Order, one notification per line, Halt and a handler that runs the
// main loop keep their meaning in the middle of a batch, and a batch gives the loop back.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

using namespace logtest;

namespace {

// Records the text of every notification and runs the test's action on one of them.
struct TNotified : TObject {
    AnsiString trigger;
    std::function<void()> action;
    std::vector<AnsiString> texts;

    void OnEvent(TObject*, TMemoryStream* ms) {
        const AnsiString stream(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
        // Title, stamp and text, each ended by CR LF: the text is what follows the stamp.
        const std::size_t stamp = stream.find("\r\n") + 2;
        const std::size_t text = stream.find("\r\n", stamp) + 2;
        texts.push_back(stream.substr(text, stream.size() - text - 2));
        if (action && texts.back() == trigger) action();
    }
};

class LogBatchTest : public LogTest {
protected:
    TDralLog* NewLog(const char* title, TNotified* notified, int batchTime, int cacheLines = 30) {
        auto* log = new TDralLog(nullptr);
        log->setTitle(title);
        log->setFilePath((Folder / title).string() + "/");
        log->setHistory(0);
        log->setCacheLines(cacheLines);
        log->SetOnEvent(TLogEvent(notified, &TNotified::OnEvent));
        log->Loaded();
        log->getLog()->setBatchTime(batchTime);
        return log;
    }
    std::vector<AnsiString> DayLines(const char* title) const {
        return FileLines(Folder / title / "2007" / "Nov" / "19.Log");
    }
};

std::vector<AnsiString> Texts(const char* prefix, int count) {
    std::vector<AnsiString> texts;
    for (int i = 0; i < count; ++i) texts.push_back(Format("%s%d", prefix, i));
    return texts;
}

std::vector<AnsiString> Stamped(const std::vector<AnsiString>& texts) {
    std::vector<AnsiString> lines;
    for (const AnsiString& text : texts) lines.push_back("14:03:27 " + text);
    return lines;
}

// Checks that each thread's texts come in the order logged, all of them, once each.
void ExpectEachThreadInOrder(const std::vector<AnsiString>& texts, int threads, int each,
                             const char* where) {
    std::vector<int> next(threads, 0);
    for (const AnsiString& text : texts) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d %d", &t, &i), 2) << where << ": " << text;
        ASSERT_TRUE(t >= 0 && t < threads) << where << ": " << text;
        ASSERT_EQ(i, next[t]) << where << ", thread " << t;
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(threads, each)) << where;
}

// A batch time of 0 ends a batch after every line, the default after a few milliseconds, a
// minute only when the chain is empty: the lines of every thread come in order, each once,
// with one notification each, in the order of the lines. The main thread logs too, between
// passes of its loop, so that the lines it shows itself and those the worker has it show
// meet in one chain.
TEST_F(LogBatchTest, EachThreadsLinesKeepTheirOrderAcrossBatchBoundaries) {
    constexpr int kThreads = 4, kEach = 300;
    for (int batchTime : {0, 5, 60000}) {
        SCOPED_TRACE(batchTime);
        std::filesystem::remove_all(Folder / "A");
        TNotified notified;
        TDralLog* log = NewLog("A", &notified, batchTime);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([log, t] {
                for (int i = 0; i < kEach; ++i) log->Log(Format("t%d %d", t, i));
            });
        for (int i = 0; i < kEach; ++i) {
            log->Log(Format("t%d %d", kThreads, i));
            if (i % 7 == 0) MainLoop().ProcessMessages();
        }
        ASSERT_TRUE(MainLoop().PumpUntil(
            [&] { return int(notified.texts.size()) == (kThreads + 1) * kEach; }, 60000));
        for (auto& thread : threads) thread.join();
        TLog* window = log->getLog();
        window->Save();
        const std::vector<AnsiString> file = DayLines("A");
        ExpectEachThreadInOrder(notified.texts, kThreads + 1, kEach, "notifications");
        EXPECT_EQ(file, Stamped(notified.texts)) << "lines in the order notified";
        delete log;
    }
}

// The handler of the fourth of ten texts halts the worker: the batch they came in ends there,
// and the other six are shown (and notified) only by the destruction.
TEST_F(LogBatchTest, AHaltInTheMiddleOfABatchDeliversNothingAfterIt) {
    TNotified notified;
    TDralLog* log = NewLog("A", &notified, 60000);
    TLog* window = log->getLog();
    notified.trigger = "x3";
    notified.action = [&] { window->Halt(); };
    const std::vector<AnsiString> texts = Texts("x", 10);
    for (const AnsiString& text : texts) log->Log(text);
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return notified.texts.size() >= 4; }, 60000));
    for (int pass = 0; pass < 200; ++pass) MainLoop().ProcessMessages();
    EXPECT_EQ(notified.texts, Texts("x", 4));
    EXPECT_EQ(Lines(window).size(), 4u);
    delete log;
    EXPECT_EQ(notified.texts, texts);
    EXPECT_EQ(DayLines("A"), Stamped(texts));
}

// The handler of a line in the middle of a batch runs the main loop: a timer fires, another
// log's worker shows its lines, and an Add of this window called meanwhile does nothing.
// Afterwards the batch goes on where it was, each line once and in order.
TEST_F(LogBatchTest, AHandlerThatRunsTheMainLoopInTheMiddleOfABatch) {
    TNotified notifiedA, notifiedB;
    TDralLog* a = NewLog("A", &notifiedA, 60000);
    TDralLog* b = NewLog("B", &notifiedB, 60000);
    TLog* window = a->getLog();
    bool fired = false, nestedAdd = true;
    std::size_t linesDuringNestedAdd = 0;
    const int timer = MainLoop().AddTimer(1, [&] { fired = true; });
    notifiedA.trigger = "a2";
    notifiedA.action = [&] {
        for (const AnsiString& text : Texts("b", 5)) b->Log(text);
        MainLoop().PumpUntil([&] { return fired && notifiedB.texts.size() == 5; }, 60000);
        const std::size_t before = Lines(window).size();
        nestedAdd = window->Add();
        linesDuringNestedAdd = Lines(window).size() - before;
    };
    const std::vector<AnsiString> texts = Texts("a", 6);
    for (const AnsiString& text : texts) a->Log(text);
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return notifiedA.texts.size() == 6; }, 60000));
    MainLoop().RemoveTimer(timer);
    EXPECT_TRUE(fired) << "the timer ran inside the handler";
    EXPECT_FALSE(nestedAdd);
    EXPECT_EQ(linesDuringNestedAdd, 0u);
    EXPECT_EQ(notifiedA.texts, texts);
    EXPECT_EQ(notifiedB.texts, Texts("b", 5));
    std::vector<AnsiString> shown = Lines(window);
    std::reverse(shown.begin(), shown.end());
    EXPECT_EQ(shown, Stamped(texts));
    delete a;
    delete b;
    EXPECT_EQ(DayLines("A"), Stamped(texts));
    EXPECT_EQ(DayLines("B"), Stamped(Texts("b", 5)));
}

// Once a batch's time is up the main loop runs what was queued meanwhile before the batch
// goes on: with a batch time of 0, a request queued by the first line's handler runs after
// that line and before the second.
TEST_F(LogBatchTest, ABatchGivesTheMainLoopBackWhenItsTimeIsUp) {
    TNotified notified;
    TDralLog* log = NewLog("A", &notified, 0, 100);
    TLog* window = log->getLog();
    int linesWhenQueuedRan = -1;
    notified.trigger = "y0";
    notified.action = [&] {
        MainLoop().Queue([&] { linesWhenQueuedRan = int(Lines(window).size()); });
    };
    for (const AnsiString& text : Texts("y", 50)) log->Log(text);
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return notified.texts.size() == 50; }, 60000));
    EXPECT_EQ(linesWhenQueuedRan, 1);
    delete log;
}

} // namespace
