// The log window: its form, the display of queued texts, trimming with saving, stamps, the
// view kept on the lines a person reads, and the class-wide list of windows.
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <thread>

using namespace logtest;

namespace {

using LogWindowTest = LogTest;

TEST_F(LogWindowTest, TheFormResourceGivesTheWindowItsLayoutAndHandlers) {
    TLog* w = NewWindow();
    EXPECT_EQ(w->Name(), "EventLog");
    EXPECT_EQ(w->Caption(), "Event Log - [ Mon, 19 Nov ]");
    EXPECT_EQ(w->Left(), 21);
    EXPECT_EQ(w->Top(), 341);
    EXPECT_EQ(w->Width(), 345);
    EXPECT_EQ(w->Height(), 599);
    EXPECT_EQ(w->BorderIcons(), 0);
    EXPECT_EQ(w->Color(), clBtnFace);
    EXPECT_EQ(w->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(w->Font()->Height(), -11);
    EXPECT_EQ(w->Font()->Color(), clWindowText);
    EXPECT_TRUE(w->OnShow);
    EXPECT_TRUE(w->OnClose);
    EXPECT_FALSE(w->Visible());

    ASSERT_NE(w->lbEventList, nullptr);
    EXPECT_EQ(w->lbEventList->Align(), alClient);
    EXPECT_EQ(w->lbEventList->Width(), w->ClientWidth());
    EXPECT_EQ(w->lbEventList->Height(), w->ClientHeight());
    EXPECT_EQ(w->lbEventList->ItemHeight(), 20);
    EXPECT_FALSE(w->lbEventList->ParentFont());
    EXPECT_EQ(w->lbEventList->Font()->Height(), -16);
    EXPECT_EQ(w->lbEventList->Font()->Color(), clBlue);
    EXPECT_TRUE(w->lbEventList->Font()->HasStyle(fsBold));
    EXPECT_EQ(w->lbEventList->TabOrder(), 0);

    ASSERT_NE(w->timSave, nullptr);
    EXPECT_FALSE(w->timSave->Enabled());
    EXPECT_EQ(w->timSave->Interval(), 600000u);
    EXPECT_TRUE(w->timSave->OnTimer());

    ASSERT_NE(w->ValWin1, nullptr);
    EXPECT_EQ(w->ValWin1->Form(), w);
    EXPECT_FALSE(w->ValWin1->OnScreen());
    EXPECT_EQ(w->ValWin1->Timeout(), 0);
    EXPECT_FALSE(w->ValWin1->RestoreSize());
    EXPECT_TRUE(w->OnShow == TNotifyEvent(w->ValWin1, &TValWin::OwnerShow)) << "attached";
}

TEST_F(LogWindowTest, ConstructionSetsTheDocumentedStartValues) {
    auto* w = new TLog(nullptr);
    EXPECT_EQ(w->getTitle(), "Event");
    EXPECT_EQ(w->getFilePath(), ".\\Log\\");
    EXPECT_EQ(w->getFileName(), "yyyy%Pmmm%Pdd");
    EXPECT_EQ(w->getFileExt(), ".Log");
    EXPECT_EQ(w->getTimeStamp(), "hh:nn:ss");
    EXPECT_EQ(w->getHistory(), 0);
    EXPECT_EQ(w->getCacheLines(), 30);
    EXPECT_EQ(w->getCacheTime(), 600);
    EXPECT_DOUBLE_EQ(w->getLastMessage(), At(2007, 11, 19, 14, 3, 27));
    ASSERT_NE(TLog::tlLogModules, nullptr);
    EXPECT_EQ(TLog::tlLogModules->IndexOf(w), 0);
    // Nothing was displayed, so leaving on a day other than the log day writes only the
    // start record, into a folder below the working folder: point it at the test's folder.
    w->setFilePath(Folder.string() + "/");
}

TEST_F(LogWindowTest, TitleNamesTheWindowAndDatesItsCaption) {
    TLog* w = NewWindow("Radar 2");
    EXPECT_EQ(w->Name(), "Radar 2Log") << "the name is not checked as an identifier";
    EXPECT_EQ(w->Caption(), "Radar 2 Log - [ Mon, 19 Nov ]");
    SetNow(At(2007, 11, 20, 8, 0, 0));
    w->setTitle("Radar");
    EXPECT_EQ(w->Caption(), "Radar Log - [ Tue, 20 Nov ]");
}

TEST_F(LogWindowTest, AddWithNothingPendingReturnsTrueAndChangesNothing) {
    TLog* w = NewWindow();
    EXPECT_TRUE(w->Add());
    EXPECT_TRUE(Lines(w).empty());
    EXPECT_EQ(TLog::iLastRecordDay, -1) << "no day change without a message";
    EXPECT_FALSE(w->timSave->Enabled());
}

TEST_F(LogWindowTest, EachAddShowsTheOldestTextStampedWithItsLoggingTime) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->Log("first");
    SetNow(At(2007, 11, 19, 14, 3, 28, 900));
    w->Log("second");
    SetNow(At(2007, 11, 19, 15, 0, 0));
    EXPECT_FALSE(w->Add());
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:27 first"}));
    EXPECT_DOUBLE_EQ(w->getLastMessage(), At(2007, 11, 19, 14, 3, 27));
    EXPECT_TRUE(w->Add());
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:28 second", "14:03:27 first"}));
    EXPECT_DOUBLE_EQ(w->getLastMessage(), At(2007, 11, 19, 14, 3, 28));
    EXPECT_EQ(UnsavedCount(w), 2);
    EXPECT_TRUE(w->timSave->Enabled()) << "the first Add starts the save timer";
    EXPECT_EQ(w->timSave->Interval(), 600000u);
}

// A line's time is the logging time as its date-time text reads back: whole seconds, the
// milliseconds rounded first, so that the last half millisecond of a day is the next day.
TEST_F(LogWindowTest, TheStampOfALineIsItsDateTimeTextReadBack) {
    struct Case {
        const char* what;
        TDateTime logged;
        const char* line;
    };
    const double halfMs = 0.5 / 86400000.0;
    const Case cases[] = {
        {"a whole second", At(2007, 11, 19, 14, 3, 27), "19/11 14:03:27.000 t"},
        {"just before the next second", At(2007, 11, 19, 14, 3, 27, 999), "19/11 14:03:27.000 t"},
        {"half a millisecond before midnight", At(2007, 11, 20) - halfMs * 0.8,
         "20/11 00:00:00.000 t"},
        {"just after midnight", At(2007, 11, 20) + halfMs * 0.8, "20/11 00:00:00.000 t"},
        {"the last millisecond of a day", At(2007, 11, 20, 23, 59, 59, 999),
         "20/11 23:59:59.000 t"},
    };
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setTimeStamp("dd/mm hh:nn:ss.zzz");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow(c.logged);
        w->Log("t");
        w->Add();
        EXPECT_EQ(Lines(w).front(), c.line);
        EXPECT_EQ(Lines(w).front(),
                  FormatDateTime(w->getTimeStamp() + " ", StrToDateTime(DateTimeToStr(c.logged))) +
                      "t");
    }
}

TEST_F(LogWindowTest, TheStampFormatIsKeptWithExactlyOneTrailingBlank) {
    struct Case {
        const char* set;
        const char* got;
        const char* line;
    };
    const Case cases[] = {
        {"hh:nn:ss", "hh:nn:ss", "14:03:27 text"},
        {"hh:nn:ss   ", "hh:nn:ss", "14:03:27 text"},
        {"hh:nn", "hh:nn", "14:03 text"},
        {"\"[\"hh:nn:ss\"]\" ", "\"[\"hh:nn:ss\"]\"", "[14:03:27] text"},
        {"", "", " text"},
    };
    TLog* w = NewWindow();
    w->setHistory(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        w->setTimeStamp(c.set);
        EXPECT_EQ(w->getTimeStamp(), c.got);
        w->Log("text");
        w->Add();
        EXPECT_EQ(Lines(w).front(), c.line);
    }
}

TEST_F(LogWindowTest, TheThirtyFirstLineSavesAllUnsavedLinesBeforeTheOldestGoes) {
    TLog* w = NewWindow();
    w->setHistory(0);
    for (int i = 1; i <= 30; ++i) {
        w->Log(Format("line %02d", i));
        w->Add();
    }
    EXPECT_EQ(Lines(w).size(), 30u);
    EXPECT_FALSE(std::filesystem::exists(DayFile())) << "nothing dropped, nothing written";
    w->Log("line 31");
    w->Add();
    const std::vector<AnsiString> shown = Lines(w);
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.front(), "14:03:27 line 31");
    EXPECT_EQ(shown.back(), "14:03:27 line 02");
    EXPECT_EQ(UnsavedCount(w), 0);
    const std::vector<AnsiString> saved = FileLines(DayFile());
    ASSERT_EQ(saved.size(), 31u);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(saved[i], Format("14:03:27 line %02d", i + 1));

    // Saved lines leave the window unwritten; later lines are written once, behind.
    for (int i = 32; i <= 40; ++i) {
        w->Log(Format("line %02d", i));
        w->Add();
    }
    EXPECT_EQ(FileLines(DayFile()).size(), 31u);
    EXPECT_TRUE(w->Save());
    const std::vector<AnsiString> all = FileLines(DayFile());
    ASSERT_EQ(all.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(all[i], Format("14:03:27 line %02d", i + 1));
}

TEST_F(LogWindowTest, CacheLinesZeroWritesEveryLineAtOnceAndKeepsTheWindowEmpty) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheLines(0);
    for (const char* text : {"a line", "another"}) {
        w->Log(text);
        w->Add();
        EXPECT_TRUE(Lines(w).empty());
    }
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 a line\n14:03:27 another\n");
}

TEST_F(LogWindowTest, ANegativeCacheLimitActsAsZero) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheLines(-3);
    w->Log("kept in the file");
    w->Add();
    EXPECT_TRUE(Lines(w).empty());
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 kept in the file\n");
}

TEST_F(LogWindowTest, ANewCacheLimitTakesEffectAtTheNextAdd) {
    TLog* w = NewWindow();
    w->setHistory(0);
    for (int i = 0; i < 5; ++i) {
        w->Log(Format("%d", i));
        w->Add();
    }
    w->setCacheLines(2);
    EXPECT_EQ(Lines(w).size(), 5u);
    w->Log("5");
    w->Add();
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:27 5", "14:03:27 4"}));
    EXPECT_EQ(FileLines(DayFile()).size(), 6u);
}

TEST_F(LogWindowTest, TheWorkerShowsTextsFromSeveralThreadsEachThreadInOrder) {
    const int threads = 4, perThread = 100;
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheLines(threads * perThread);
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t)
        loggers.emplace_back([w, t] {
            for (int i = 0; i < perThread; ++i) w->Log(Format("%d %03d", t, i));
        });
    for (auto& l : loggers) l.join();
    ASSERT_TRUE(PumpUntilLines(w, threads * perThread));
    std::vector<int> next(threads, 0);
    const std::vector<AnsiString> shown = Lines(w);
    for (auto line = shown.rbegin(); line != shown.rend(); ++line) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line->c_str(), "14:03:27 %d %d", &t, &i), 2) << *line;
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    EXPECT_EQ(next, std::vector<int>(threads, perThread));
}

TEST_F(LogWindowTest, ATextLoggedAtAnyMomentIsShownWithoutAFurtherLog) {
    // The logger hands over its next text only once the previous one is shown, so each text
    // arrives while the worker is deciding to sleep, asleep, or waking up.
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheLines(5);
    const int rounds = 2000;
    std::atomic<int> shown{0};
    std::thread logger([&] {
        for (int i = 0; i < rounds; ++i) {
            w->Log(Format("%d", i));
            while (shown.load() <= i) std::this_thread::yield();
        }
    });
    int done = 0;
    for (; done < rounds; ++done) {
        const AnsiString expected = Format("14:03:27 %d", done);
        if (!MainLoop().PumpUntil([&] { return Lines(w).size() && Lines(w).front() == expected; },
                                  30000))
            break;
        shown = done + 1;
    }
    shown = rounds;
    logger.join();
    EXPECT_EQ(done, rounds);
}

TEST_F(LogWindowTest, BroadcastQueuesTheTextOnEveryWindow) {
    TLog::Broadcast("nobody listens");
    EXPECT_EQ(TLog::tlLogModules, nullptr);
    TLog* a = NewWindow("A");
    TLog* b = NewWindow("B");
    a->setHistory(0);
    TLog::Broadcast("to all");
    EXPECT_TRUE(a->Add());
    EXPECT_TRUE(b->Add());
    EXPECT_EQ(Lines(a).front(), "14:03:27 to all");
    EXPECT_EQ(Lines(b).front(), "14:03:27 to all");
}

TEST_F(LogWindowTest, BroadcastFromOtherThreadsWhileWindowsComeAndGo) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 200000 && !stop; ++i) TLog::Broadcast("ping");
        });
    int made = 0;
    for (; made < 40; ++made) {
        TLog* w = NewWindow(Format("W%d", made));
        w->setHistory(0);
        MainLoop().ProcessMessages();
        delete w;
    }
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_EQ(TLog::tlLogModules, nullptr);
    EXPECT_EQ(made, 40);
}

TEST_F(LogWindowTest, DestructionShowsAndSavesWhateverIsPendingWhereverTheWorkerIs) {
    // The worker may not have started, may wait for the main thread, or may sleep; the
    // window may have shown some texts already. Every text ends in the file exactly once.
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        TLog* w = NewWindow();
        w->setHistory(0);
        const int texts = round % 7;
        for (int i = 0; i < texts; ++i) w->Log(Format("r%d t%d", round, i));
        if (round % 3 == 1) PumpUntilLines(w, texts);
        if (round % 3 == 2) MainLoop().ProcessMessages();
        delete w;
    }
    std::map<AnsiString, int> seen;
    for (const AnsiString& line : FileLines(DayFile())) ++seen[line];
    for (int round = 0; round < 60; ++round)
        for (int i = 0; i < round % 7; ++i)
            EXPECT_EQ(seen[Format("14:03:27 r%d t%d", round, i)], 1) << round << " " << i;
}

TEST_F(LogWindowTest, HaltedWorkerLeavesLaterTextsToTheDestruction) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->Log("before");
    ASSERT_TRUE(PumpUntilLines(w, 1));
    w->Halt();
    w->Log("after");
    w->Log("and more");
    delete w;
    EXPECT_EQ(FileLines(DayFile()), (std::vector<AnsiString>{"14:03:27 before", "14:03:27 after",
                                                             "14:03:27 and more"}));
}

TEST_F(LogWindowTest, TheSaveTimerStartsOnceAndRestartsWithANewPeriod) {
    TLog* w = NewWindow();
    w->setCacheTime(5);
    EXPECT_EQ(w->getCacheTime(), 5);
    EXPECT_EQ(w->timSave->Interval(), 5000u);
    EXPECT_FALSE(w->timSave->Enabled());
    w->Commence();
    EXPECT_TRUE(w->timSave->Enabled());
    w->setCacheTime(0);
    EXPECT_EQ(w->timSave->Interval(), 0u) << "an interval of 0 never fires";
    EXPECT_TRUE(w->timSave->Enabled());
    w->timSave->SetInterval(7);
    w->Commence();
    EXPECT_EQ(w->timSave->Interval(), 7u) << "a running timer is left alone";
    w->setCacheTime(-5);
    EXPECT_EQ(w->getCacheTime(), 0);
    w->setCacheTime(3000000);
    EXPECT_EQ(w->getCacheTime(), INT_MAX / 1000) << "the milliseconds do not overflow";
}

TEST_F(LogWindowTest, TheSaveTimerWritesTheUnsavedLines) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheTime(1);
    w->Log("on the timer");
    w->Add();
    ASSERT_TRUE(w->timSave->Enabled());
    ASSERT_TRUE(MainLoop().PumpUntil([&] { return UnsavedCount(w) == 0; }, 60000));
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 on the timer\n");
}

TEST_F(LogWindowTest, TheWindowsPlacementIsKeptUnderItsNameBesideTheProgram) {
    std::ofstream(Folder / "logtest.ini") << "[EventLog]\nLeft=-40\nTop=50\n";
    TLog* w = NewWindow();
    w->Show();
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(w->Left(), -40) << "restored and not pulled onto the desktop";
    EXPECT_EQ(w->Top(), 50);
    w->SetLeft(120);
    w->Close();
    EXPECT_FALSE(w->Visible()) << "closing hides";
    const AnsiString ini = ReadAll(Folder / "logtest.ini");
    EXPECT_NE(ini.find("Left=120"), AnsiString::npos) << ini;
}

// A person reading older lines is not thrown back by every new one: a line on top moves the
// view only while it shows the top, and lines trimmed to the cache limit leave the view on
// the lines it shows while they are still there. By the window's picture: what the rows showed
// before, they show after, moved down by as many rows as the view did not follow.
TEST_F(LogWindowTest, TheViewStaysOnTheLinesReadWhileNewOnesArrive) {
    constexpr int kLastPage = -1;
    struct Case {
        const char* what;
        int cacheLines;
        int notches; // wheel notches down, three lines each, after 200 lines
        int topAfter; // TopIndex after five more lines
        int rowsMoved; // rows the lines seen before moved down
    } cases[] = {
        {"at the top the newest lines come into view", 500, 0, 0, 5},
        {"scrolled down, the same lines stay", 500, 2, 11, 0},
        {"scrolled down, trimming far below changes nothing seen", 200, 20, 65, 0},
        {"at the end, trimming takes the oldest; the rest stay", 200, 100, kLastPage, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLog* w = NewWindow();
        w->setHistory(0);
        w->setCacheLines(c.cacheLines);
        w->Show();
        TListBox* list = w->lbEventList;
        int next = 0;
        const auto arrive = [&](int n) {
            for (int i = 0; i < n; ++i, ++next) {
                w->Log(Format("line %03d", next));
                w->Add();
            }
        };
        arrive(200);
        const TPoint middle = list->ClientToForm({list->Width() / 2, list->Height() / 2});
        THeadlessBackend::Current()->Wheel(w, middle.x, middle.y, -c.notches);
        const int topBefore = list->TopIndex();
        TBitmap before;
        before.Assign(w->ClientImage());
        arrive(5);
        const int lastPage = list->Items()->Count() - list->VisibleLines();
        EXPECT_EQ(list->TopIndex(), c.topAfter == kLastPage ? lastPage : c.topAfter);
        EXPECT_EQ(list->Items()->Get(list->TopIndex()),
                  Format("14:03:27 line %03d", 204 - list->TopIndex()))
            << "newest first, " << topBefore << " lines above before";
        TBitmap* after = w->ClientImage();
        const TRect rows = list->Scroller().RowsRect();
        const TPoint at = list->ClientToForm({0, 0});
        const int moved = c.rowsMoved * list->ItemHeight();
        // Whole rows: below them the oldest lines were trimmed away.
        const int bottom = rows.Top + list->VisibleLines() * list->ItemHeight();
        int differences = 0;
        for (int y = rows.Top; y + moved < bottom; ++y)
            for (int x = rows.Left; x < rows.Right; ++x)
                differences += after->GetPixel(at.x + x, at.y + y + moved) !=
                               before.GetPixel(at.x + x, at.y + y);
        EXPECT_EQ(differences, 0);
    }
}

} // namespace

namespace {

// The pixels that differ between two pictures of the same size; -1 when the sizes differ.
int Differences(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) count += a.ScanLine(y)[x] != b.ScanLine(y)[x];
    return count;
}

// A window of ten rows that keeps ten lines shows new lines one request at a time, a paint
// after each: a line or two in at the top of a full window moves the rows below (a copy) and
// draws the new rows and the row left at the bottom; a request with more lines than the window
// keeps draws the window once. Each paint leaves the picture a whole repaint gives.
TEST_F(LogWindowTest, NewLinesPaintOnlyTheirRowsAndLeaveTheWholeRepaintsPicture) {
    struct Case {
        const char* what;
        int perPaint;
        int mostRows;
    } cases[] = {
        {"one line", 1, 2},
        {"two lines", 2, 3},
        {"more lines than the window keeps", 25, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLog* w = NewWindow();
        w->setHistory(0);
        w->setCacheLines(10);
        TListBox* list = w->lbEventList;
        w->SetClientHeight(10 * list->ItemHeight() + 4);
        for (int i = 0; i < 10; ++i) w->Log(Format("first %d", i));
        ASSERT_TRUE(PumpUntilLines(w, 10));
        w->ClientImage();
        const double row = double(list->Scroller().RowsRect().Width()) * list->ItemHeight();
        for (int paint = 0; paint < 8; ++paint) {
            const std::uint64_t before = w->PaintedPixels();
            for (int i = 0; i < c.perPaint; ++i) w->Log(Format("line %d.%d", paint, i));
            for (int pass = 0; pass < 3; ++pass) MainLoop().ProcessMessages();
            ASSERT_EQ(Lines(w).front(), Format("14:03:27 line %d.%d", paint, c.perPaint - 1));
            w->UpdatePaint();
            const std::uint64_t painted = w->PaintedPixels() - before;
            EXPECT_GT(painted, 0u);
            EXPECT_LE(double(painted), c.mostRows * row) << "paint " << paint;
        }
        TBitmap coalesced;
        coalesced.Assign(w->ClientImage());
        w->Invalidate();
        EXPECT_EQ(Differences(coalesced, *w->ClientImage()), 0);
        delete w;
    }
}

} // namespace
