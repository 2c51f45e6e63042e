// The worker with a failing owner handler, and the load of several threads on one window.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace logtest;

namespace {

// An OnEvent handler that fails while told to, and an exception handler that records.
struct TRecorder : TObject {
    std::atomic<int> calls{0};
    bool failing = true;
    std::vector<AnsiString> reports;
    std::vector<AnsiString> seen;

    void OnEvent(TObject*, TMemoryStream* ms) {
        ++calls;
        if (failing) throw Exception("handler failed");
        seen.emplace_back(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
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

TEST_F(LogWorkerTest, AFailingHandlerIsReportedAndItsTextRetriedAtTheNextWakeUp) {
    ASSERT_NE(Window, nullptr);
    Component->Log("first");
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return !Recorder.reports.empty(); }, 60000));
    EXPECT_EQ(Recorder.reports, std::vector<AnsiString>{"handler failed"});
    EXPECT_TRUE(Lines(Window).empty()) << "the text stays pending, not shown";
    // The worker sleeps instead of asking again and again.
    for (int pass = 0; pass < 2000; ++pass) {
        MainLoop().ProcessMessages();
        std::this_thread::yield();
    }
    EXPECT_EQ(Recorder.calls, 1);

    Recorder.failing = false;
    Component->Log("second");
    ASSERT_TRUE(PumpUntilLines(Window, 2));
    EXPECT_EQ(Lines(Window), (std::vector<AnsiString>{"14:03:27 second", "14:03:27 first"}));
    EXPECT_EQ(Recorder.seen, (std::vector<AnsiString>{"Event\r\n14:03:27 \r\nfirst\r\n",
                                                      "Event\r\n14:03:27 \r\nsecond\r\n"}));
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

} // namespace
