// A log window going away while texts still arrive: from other threads (through DeleteAll, the
// component's deletion, its form freed), and from its own OnEvent handler (which frees the
// log, or logs a reply while the log is destroyed). Nothing freed is touched, destruction ends,
// texts logged before it began are shown and saved, later ones are dropped and counted.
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

// The text of a notification stream: its third line.
AnsiString TextOf(TMemoryStream* ms) {
    const AnsiString stream(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
    const std::size_t first = stream.find("\r\n");
    const std::size_t second = stream.find("\r\n", first + 2);
    return stream.substr(second + 2, stream.size() - second - 4);
}

// Records the texts notified and runs the test's action on one of them.
struct THandler : TObject {
    AnsiString trigger;
    std::function<void(TObject* Sender, const AnsiString& text)> action;
    std::vector<AnsiString> seen;

    void OnEvent(TObject* Sender, TMemoryStream* ms) {
        const AnsiString text = TextOf(ms);
        seen.push_back(text);
        if (action && (trigger.empty() || text == trigger)) action(Sender, text);
    }
};

class LogTeardownTest : public LogTest {
protected:
    TDralLog* NewLog(const char* title, TComponent* owner = nullptr, THandler* handler = nullptr) {
        auto* log = new TDralLog(owner);
        log->setTitle(title);
        log->setFilePath((Folder / title).string() + "/");
        log->setHistory(0);
        if (handler) log->SetOnEvent(TLogEvent(handler, &THandler::OnEvent));
        log->Loaded();
        return log;
    }
    std::vector<AnsiString> DayLines(const char* title) const {
        return FileLines(Folder / title / "2007" / "Nov" / "19.Log");
    }
};

std::vector<AnsiString> Stamped(const std::vector<AnsiString>& texts) {
    std::vector<AnsiString> lines;
    for (const AnsiString& text : texts) lines.push_back("14:03:27 " + text);
    return lines;
}

// The handler of the third of five texts frees the log while the worker shows them in one
// batch: the third line is finished, the last two are saved without calling the handler
// again, and the Add that called the handler touches nothing of the freed window.
TEST_F(LogTeardownTest, AHandlerMayFreeItsOwnLog) {
    struct Case {
        const char* how;
        // Frees the log from inside its handler; clears what it deleted.
        std::function<void(TDralLog*& log, TComponent*& form)> free;
    };
    const Case cases[] = {
        {"deletes its component",
         [](TDralLog*& log, TComponent*&) {
             delete log;
             log = nullptr;
         }},
        {"calls DeleteAll", [](TDralLog*&, TComponent*&) { TLog::DeleteAll(); }},
        {"deletes the window", [](TDralLog*& log, TComponent*&) { delete log->getLog(); }},
        {"frees the form",
         [](TDralLog*& log, TComponent*& form) {
             delete form;
             form = nullptr;
             log = nullptr;
         }},
    };
    const std::vector<AnsiString> texts = {"one", "two", "three", "four", "five"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(Folder / "A");
        THandler handler;
        auto* form = new TComponent(nullptr);
        TDralLog* log = NewLog("A", form, &handler);
        bool freed = false;
        handler.trigger = "three";
        handler.action = [&](TObject*, const AnsiString&) {
            c.free(log, form);
            freed = true;
        };
        for (const AnsiString& text : texts) log->Log(text);
        {
            THangGuard guard(c.how);
            ASSERT_TRUE(MainLoop().PumpUntil([&] { return freed; }, 60000));
        }
        EXPECT_EQ(handler.seen, (std::vector<AnsiString>{"one", "two", "three"}));
        EXPECT_EQ(DayLines("A"), Stamped(texts));
        EXPECT_EQ(TLog::tlLogModules, nullptr);
        if (log) {
            EXPECT_EQ(log->getLog(), nullptr);
        }
        delete form;
        // Whatever the worker still asks of the main thread finds nothing to do.
        for (int pass = 0; pass < 20; ++pass) MainLoop().ProcessMessages();
        EXPECT_EQ(handler.seen.size(), 3u);
    }
}

// During the destruction's drain the handler answers every line with a text of its own. The
// answers come after destruction began: they are dropped and counted, never shown, and never
// start a worker for the dying window.
TEST_F(LogTeardownTest, TextsAHandlerLogsDuringDestructionAreDroppedAndCounted) {
    struct Case {
        const char* how;
        std::function<void(TObject* Sender, const AnsiString& reply)> reply;
    };
    TLog* window = nullptr;
    const Case cases[] = {
        {"through its component",
         [](TObject* Sender, const AnsiString& reply) {
             static_cast<TDralLog*>(Sender)->Log(reply);
         }},
        {"through Broadcast",
         [](TObject*, const AnsiString& reply) { TDralLog::Broadcast(reply); }},
        {"through the window", [&](TObject*, const AnsiString& reply) { window->Log(reply); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(Folder / "A");
        THandler handler;
        handler.action = [&](TObject* Sender, const AnsiString& text) {
            c.reply(Sender, "re " + text);
        };
        TDralLog* log = NewLog("A", nullptr, &handler);
        window = log->getLog();
        const long long droppedBefore = TLog::getDroppedTexts();
        for (const char* text : {"one", "two", "three"}) log->Log(text);
        {
            THangGuard guard(c.how);
            delete log;
        }
        EXPECT_EQ(handler.seen, (std::vector<AnsiString>{"one", "two", "three"}));
        EXPECT_EQ(DayLines("A"), Stamped({"one", "two", "three"}));
        EXPECT_EQ(TLog::getDroppedTexts() - droppedBefore, 3);
        for (int pass = 0; pass < 20; ++pass) MainLoop().ProcessMessages();
        EXPECT_EQ(TLog::tlLogModules, nullptr);
    }
}

// DeleteAll frees window A, whose worker has shown a text of another thread and sleeps, while
// window B holds a line of the main thread that a request queued on the main loop is to show;
// B's handler frees A's component. Ending A's worker runs nothing of B: B's handler runs when
// B's own destruction shows the line, A's component is freed then, and A's window only once.
TEST_F(LogTeardownTest, EndingAWorkerRunsNoOtherWindowsQueuedLine) {
    THandler handlerB;
    TDralLog* b = NewLog("B", nullptr, &handlerB);
    // Made after B: DeleteAll frees the newest window first.
    TDralLog* a = NewLog("A");
    std::thread([a] { a->Log("from a thread"); }).join();
    ASSERT_TRUE(PumpUntilLines(a->getLog(), 1));
    handlerB.action = [&](TObject*, const AnsiString&) {
        delete a;
        a = nullptr;
    };
    b->Log("from the main thread");
    {
        THangGuard guard("DeleteAll");
        TLog::DeleteAll();
    }
    EXPECT_EQ(handlerB.seen, std::vector<AnsiString>{"from the main thread"});
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(DayLines("A"), Stamped({"from a thread"}));
    EXPECT_EQ(DayLines("B"), Stamped({"from the main thread"}));
    EXPECT_EQ(TLog::tlLogModules, nullptr);
    delete a;
    delete b;
}

// Four threads log without a pause, through a component and through Broadcast, while the
// main thread takes a window away. Each thread's texts reach the files of the windows that
// lived when they were logged in the order logged, with no gap; destruction ends while the
// threads go on; texts for a window that is gone are counted as dropped.
struct TeardownCase {
    const char* name;
    // The survivor takes each thread's odd texts; the broadcasts (even texts) reach every
    // window. `a` is the log whose window goes.
    void (*destroy)(TDralLog*& a, TComponent*& form);
    bool aSurvives;
};

void PrintTo(const TeardownCase& c, std::ostream* os) { *os << c.name; }

class LogTeardownThreadsTest : public LogTeardownTest,
                               public testing::WithParamInterface<TeardownCase> {};

// The numbers of one thread's texts in a file, in file order.
std::vector<int> NumbersOf(const std::vector<AnsiString>& lines, int thread) {
    std::vector<int> numbers;
    for (const AnsiString& line : lines) {
        int t = -1, i = -1;
        if (std::sscanf(line.c_str(), "14:03:27 t%d %d", &t, &i) == 2 && t == thread)
            numbers.push_back(i);
    }
    return numbers;
}

TEST_P(LogTeardownThreadsTest, ThreadsLogWhileAWindowGoesAway) {
    const TeardownCase& c = GetParam();
    constexpr int kThreads = 4, kRounds = 4, kBefore = 200, kDuring = 5000, kAfter = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        auto* form = new TComponent(nullptr);
        TDralLog* a = NewLog("A", form);
        TDralLog* b = NewLog("B");
        TDralLog* survivor = c.aSurvives ? a : b;
        const long long droppedBefore = TLog::getDroppedTexts();
        // How many texts each thread may have logged: raised by the main thread, so that the
        // threads log all through the destruction but do not outrun the display without end.
        std::atomic<int> allowance{kBefore};
        std::atomic<bool> stop{false};
        std::vector<std::atomic<int>> logged(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; !stop; ++i) {
                    while (i >= allowance && !stop) std::this_thread::yield();
                    if (stop) break;
                    const AnsiString text = Format("t%d %d", t, i);
                    if (i % 2)
                        survivor->Log(text);
                    else
                        TDralLog::Broadcast(text);
                    logged[t] = i + 1;
                }
            });
        auto everyThreadAt = [&](int count) {
            for (auto& n : logged)
                if (n < count) return false;
            return true;
        };
        MainLoop().PumpUntil([&] { return everyThreadAt(kBefore); }, 60000);
        std::vector<int> loggedAtDestruction(kThreads);
        allowance = kBefore + kDuring;
        {
            THangGuard guard(c.name);
            c.destroy(a, form);
            for (int t = 0; t < kThreads; ++t) loggedAtDestruction[t] = logged[t];
        }
        // Texts logged once the window is gone, while the survivor goes on showing.
        allowance =
            *std::max_element(loggedAtDestruction.begin(), loggedAtDestruction.end()) + kAfter;
        MainLoop().PumpUntil([&] { return everyThreadAt(allowance); }, 60000);
        stop = true;
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(everyThreadAt(allowance)) << "the threads went on logging";
        for (int t = 0; t < kThreads; ++t) {
            SCOPED_TRACE(t);
            // What the window that went took from this thread: every text (odd ones through
            // its component) or every broadcast, from the first on, without a gap.
            const std::vector<int> numbers = NumbersOf(DayLines("A"), t);
            const int step = c.aSurvives ? 1 : 2;
            for (std::size_t k = 0; k < numbers.size(); ++k)
                ASSERT_EQ(numbers[k], int(k) * step) << "in the file of the window that went";
            EXPECT_GE(int(numbers.size()) * step, kBefore) << "texts logged before are kept";
            EXPECT_LE(int(numbers.size()) * step, loggedAtDestruction[t] + 1);
        }
        if (c.aSurvives) {
            EXPECT_EQ(a->getLog(), nullptr);
            // Each thread's odd texts logged after the destruction returned were dropped.
            EXPECT_GE(TLog::getDroppedTexts() - droppedBefore, kThreads * (kAfter / 2 - 1));
        }
        delete form;
        delete b;
        if (!c.aSurvives)
            for (int t = 0; t < kThreads; ++t) {
                SCOPED_TRACE(t);
                const std::vector<int> numbers = NumbersOf(DayLines("B"), t);
                ASSERT_EQ(int(numbers.size()), logged[t].load()) << "the survivor lost texts";
                for (std::size_t k = 0; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], int(k));
            }
        EXPECT_EQ(TLog::tlLogModules, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LogTeardownThreadsTest,
    testing::Values(TeardownCase{"DeleteAll", [](TDralLog*&, TComponent*&) { TLog::DeleteAll(); },
                                 true},
                    TeardownCase{"delete_component",
                                 [](TDralLog*& a, TComponent*&) {
                                     delete a;
                                     a = nullptr;
                                 },
                                 false},
                    TeardownCase{"form_freed",
                                 [](TDralLog*& a, TComponent*& form) {
                                     delete form;
                                     form = nullptr;
                                     a = nullptr;
                                 },
                                 false}),
    [](const testing::TestParamInfo<TeardownCase>& info) { return std::string(info.param.name); });

} // namespace
