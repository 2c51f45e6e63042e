// The log under load: eight threads log into two log components while another thread
// broadcasts to every window and the main thread keeps making and freeing a third log. Every
// text must reach its day file exactly once, each thread's texts in the order it logged them.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"
#include "tests/reliability/Reliability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 100000 / reliability::kLoadDivisor;
// One broadcast for every forty texts shown in the first log.
constexpr int kBroadcasts = kPerThread / 10;
constexpr int kBroadcastStep = kThreads * kPerThread / 2 / kBroadcasts;

// Counts the lines a log component shows, for the thread that paces the broadcasts.
struct TShownCounter : TObject {
    std::atomic<int> shown{0};
    void OnEvent(TObject*, TMemoryStream*) {
        shown.fetch_add(1);
        shown.notify_all();
    }
};

class LogLoadTest : public LogTest {
protected:
    TDralLog* NewLog(const char* title, TShownCounter* counter = nullptr) {
        auto* log = new TDralLog(nullptr);
        log->setTitle(title);
        log->setFilePath((Folder / title).string() + "/");
        log->setHistory(0);
        if (counter) log->SetOnEvent(TLogEvent(counter, &TShownCounter::OnEvent));
        log->Loaded();
        return log;
    }
    std::vector<AnsiString> DayLines(const char* title) const {
        return FileLines(Folder / title / "2007" / "Nov" / "19.Log");
    }
};

// Checks one log's file: each logger's texts for this log in order, every broadcast once and
// in order; returns the number of lines checked. Only the first faults are listed.
int CheckFile(const std::vector<AnsiString>& lines, int parity, int broadcasts) {
    std::vector<int> next(kThreads, parity);
    int nextBroadcast = 0, faults = 0;
    auto fault = [&](const AnsiString& line, const char* what) {
        if (faults++ < 5) ADD_FAILURE() << what << ": " << line;
    };
    for (const AnsiString& line : lines) {
        int t = -1, i = -1;
        if (std::sscanf(line.c_str(), "14:03:27 b %d", &i) == 1) {
            if (i != nextBroadcast) fault(line, "broadcast out of order");
            nextBroadcast = i + 1;
        } else if (std::sscanf(line.c_str(), "14:03:27 t%d %d", &t, &i) != 2 || t < 0 ||
                   t >= kThreads) {
            fault(line, "not a logged text");
        } else {
            if (i != next[t]) fault(line, "text out of order");
            next[t] = i + 2;
        }
    }
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(nextBroadcast, broadcasts);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread + parity) << "thread " << t;
    EXPECT_EQ(int(lines.size()), kThreads * kPerThread / 2 + broadcasts);
    return int(lines.size());
}

TEST_F(LogLoadTest, EightThreadsTwoLogsBroadcastsAndAThirdLogComingAndGoing) {
    TShownCounter counter, counterB;
    TDralLog* a = NewLog("A", &counter);
    TDralLog* b = NewLog("B", &counterB);

    std::atomic<int> loggersDone{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) (i % 2 ? b : a)->Log(Format("t%d %d", t, i));
            ++loggersDone;
        });
    std::atomic<int> broadcasts{0};
    threads.emplace_back([&] {
        for (int k = 0; k < kBroadcasts && !stop; ++k) {
            // Paced by what the first log has shown, so that broadcasts go on as long as the
            // texts are being displayed, not in one burst at the start.
            for (int seen = counter.shown; seen < k * kBroadcastStep && !stop; seen = counter.shown)
                counter.shown.wait(seen);
            TDralLog::Broadcast(Format("b %d", k));
            ++broadcasts;
        }
    });

    const int expected = kThreads * kPerThread / 2 + kBroadcasts;
    auto allShown = [&] {
        return loggersDone == kThreads && broadcasts == kBroadcasts &&
               counter.shown == expected && counterB.shown == expected;
    };
    // Each third log lives while the first log shows another batch of texts (or, at the end,
    // while the last texts are shown).
    int thirdLogs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!allShown() && std::chrono::steady_clock::now() < deadline) {
        TDralLog* c = NewLog("C");
        const int until = counter.shown + kBroadcastStep * 50;
        MainLoop().PumpUntil([&] { return counter.shown >= until || allShown(); }, 100);
        delete c;
        ++thirdLogs;
    }
    const int shown = counter.shown;
    // A waiting broadcaster wakes only for a new count.
    stop = true;
    counter.shown.fetch_add(1 << 30);
    counter.shown.notify_all();
    for (auto& t : threads) t.join();
    ASSERT_EQ(shown, expected) << "texts shown in the first log";
    // B may still be behind A: its destruction shows and saves what it still holds.
    delete a;
    delete b;

    int checked = CheckFile(DayLines("A"), 0, kBroadcasts);
    checked += CheckFile(DayLines("B"), 1, kBroadcasts);
    // Each third log took some broadcasts while it lived; together they hold each at most once.
    int last = -1;
    for (const AnsiString& line : DayLines("C")) {
        int k = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "14:03:27 b %d", &k), 1) << line;
        EXPECT_GT(k, last);
        last = k;
        ++checked;
    }
    EXPECT_GT(thirdLogs, 1);
    RecordProperty("LinesChecked", checked);
    RecordProperty("ThirdLogs", thirdLogs);
    std::printf("%d texts logged, %d broadcasts, %d lines checked, %d third logs\n",
                kThreads * kPerThread, kBroadcasts, checked, thirdLogs);
}

} // namespace
