// The worker with a failing owner handler, the load of several threads on one window, and a
// logging thread held up in the middle of its call.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace logtest;

namespace {

// An OnEvent handler that fails on the texts it is told to (all of them while `failing`), and
// an exception handler that records.
struct TRecorder : TObject {
    std::atomic<int> calls{0};
    bool failing = true;
    AnsiString badText;
    std::vector<AnsiString> reports;
    std::vector<AnsiString> seen;

    void OnEvent(TObject*, TMemoryStream* ms) {
        ++calls;
        const AnsiString stream(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
        if (failing || (!badText.empty() && stream.find(badText) != AnsiString::npos))
            throw Exception("handler failed");
        seen.push_back(stream);
    }
    void OnException(TObject*, Exception* e) { reports.push_back(e->Message()); }
};

class LogWorkerTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        Application->OnException = TExceptionEvent(&Recorder, &TRecorder::OnException);
        Component = new TDralLog(nullptr);
        Component->setFilePath(Folder.string() + "/");
        Component->setHistory(0);
        Component->SetOnEvent(TLogEvent(&Recorder, &TRecorder::OnEvent));
        Component->Loaded();
        Window = Component->getLog();
    }
    void TearDown() override {
        delete Component;
        Application->OnException = nullptr;
        LogTest::TearDown();
    }

    TRecorder Recorder;
    TDralLog* Component = nullptr;
    TLog* Window = nullptr;
};

// The line whose handler fails is reported once and still shown and saved; the lines behind
// it go on, and the worker does not come back to it.
TEST_F(LogWorkerTest, ALineWhoseHandlerFailsIsReportedOnceShownAndSavedAndLaterLinesGoOn) {
    ASSERT_NE(Window, nullptr);
    Recorder.failing = false;
    Recorder.badText = "bad";
    const std::vector<std::vector<const char*>> cases = {
        {"bad first", "two", "three"},
        {"one", "bad in the middle", "three"},
        {"one", "two", "bad last"},
    };
    std::vector<AnsiString> file;
    for (const auto& texts : cases) {
        SCOPED_TRACE(texts[0]);
        Recorder.calls = 0;
        Recorder.reports.clear();
        Recorder.seen.clear();
        for (const char* text : texts) Component->Log(text);
        ASSERT_TRUE(PumpUntilLines(Window, int(file.size() + texts.size())));
        std::vector<AnsiString> notified;
        for (const char* text : texts) {
            file.push_back(Format("14:03:27 %s", text));
            if (AnsiString(text).find("bad") == AnsiString::npos)
                notified.push_back(Format("Event\r\n14:03:27 \r\n%s\r\n", text));
        }
        EXPECT_EQ(Recorder.reports, std::vector<AnsiString>{"handler failed"});
        EXPECT_EQ(Recorder.seen, notified);
        // The worker sleeps: nothing is asked again.
        for (int pass = 0; pass < 200; ++pass) MainLoop().ProcessMessages();
        EXPECT_EQ(Recorder.calls, 3) << "one call per line, the failed one not retried";
        std::vector<AnsiString> shown = Lines(Window);
        std::reverse(shown.begin(), shown.end());
        EXPECT_EQ(shown, file);
    }
    Window->Save();
    EXPECT_EQ(FileLines(DayFile()), file);
}

TEST_F(LogWorkerTest, DestructionShowsAndSavesTextsWhoseHandlerKeepsFailing) {
    for (const char* text : {"one", "two", "three"}) Component->Log(text);
    delete Component;
    Component = nullptr;
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 one\n14:03:27 two\n14:03:27 three\n");
    EXPECT_EQ(Recorder.reports.size(), 3u);
}

using LogLoadTest = LogTest;

TEST_F(LogLoadTest, FourThreadsOfFiftyThousandTextsReachTheDayFileOnceEachInOrder) {
    const int threads = 4, perThread = 50000;
    TLog* w = NewWindow();
    w->setHistory(0);
    std::atomic<int> finished{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t)
        loggers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) w->Log(Format("t%d %d", t, i));
            ++finished;
        });
    // The main thread keeps displaying while the texts pour in.
    MainLoop().PumpUntil([&] { return finished == threads; }, 600000);
    for (auto& l : loggers) l.join();
    w->Log("end");
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return Lines(w).front() == "14:03:27 end"; }, 600000));
    EXPECT_EQ(Lines(w).size(), 30u);
    delete w;

    std::vector<int> next(threads, 0);
    int lines = 0;
    for (const AnsiString& line : FileLines(DayFile())) {
        ++lines;
        if (line == "14:03:27 end") continue;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "14:03:27 t%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(threads, perThread));
    EXPECT_EQ(lines, threads * perThread + 1);
}

// The thread whose clock reads stall in the test below.
thread_local bool tHeldUp = false;

class LogHeldUpThreadTest : public LogTest {};

// A logging thread held up in the middle of its Log call (here while it reads the clock; a
// thread put off its core may stop anywhere) holds up neither the main thread's own texts nor
// the main loop's timers: the main thread logs and shows its line, and a timer of its loop lets
// the held-up thread go on, whose line is shown after it.
TEST_F(LogHeldUpThreadTest, NeitherTheMainThreadsTextsNorItsTimersWaitForIt) {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, released = false, timedOut = false;
    SetClock([&] {
        if (tHeldUp) {
            std::unique_lock g(lock);
            inside = true;
            changed.notify_all();
            timedOut = !changed.wait_for(g, std::chrono::seconds(10), [&] { return released; });
        }
        return ClockValue().load();
    });
    TLog* w = NewWindow();
    w->setHistory(0);
    std::thread logger([w] {
        tHeldUp = true;
        w->Log("from the held-up thread");
    });
    {
        std::unique_lock g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return inside; }));
    }
    const int timer = MainLoop().AddTimer(1, [&] {
        std::lock_guard g(lock);
        released = true;
        changed.notify_all();
    });
    w->Log("from the main thread");
    const bool shown = PumpUntilLines(w, 2);
    MainLoop().RemoveTimer(timer);
    logger.join();
    EXPECT_FALSE(timedOut) << "the main thread waited for the held-up thread";
    ASSERT_TRUE(shown);
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:27 from the held-up thread",
                                                 "14:03:27 from the main thread"}));
}

} // namespace
