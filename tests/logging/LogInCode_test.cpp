// The log window built in code, without its form resource, beside the window read from it: the
// same lines shown, saved, timed and placed; and the caption's date, which windows share.
#include "logging/Log.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace logtest;

namespace {

// What the form file describes, made one part at a time.
void BuildInCode(TLog* w) {
    w->SetBounds(21, 341, 345, 599);
    w->OnShow = TNotifyEvent(w, &TLog::FormShow);
    w->OnClose = TCloseEvent(w, &TLog::FormClose);
    auto* list = new TListBox(w);
    list->SetName("lbEventList");
    list->SetParent(w);
    list->SetAlign(alClient);
    list->SetItemHeight(20);
    auto* timer = new TTimer(w);
    timer->SetName("timSave");
    timer->SetEnabled(false);
    timer->SetInterval(600000);
    timer->SetOnTimer(TNotifyEvent(w, &TLog::SaveLogsToFile));
    auto* keeper = new TValWin(w);
    keeper->SetName("ValWin1");
    keeper->SetOnScreen(false);
    keeper->SetTimeout(0);
    w->FindComponents();
}

class LogInCodeTest : public LogTest {
protected:
    // A window of the title whose files go below the test's folder, in a folder of its own.
    TLog* Window(bool inCode, const AnsiString& title) {
        TLog* w = inCode ? new TLog(nullptr, 0) : new TLog(nullptr);
        if (inCode) BuildInCode(w);
        w->setTitle(title);
        w->setFilePath((Folder / title).string() + "/");
        w->setHistory(0);
        w->setCacheLines(3);
        w->setCacheTime(1);
        return w;
    }
    std::filesystem::path TitleDay(const AnsiString& title) const {
        return Folder / title / "2007" / "Nov" / "19.Log";
    }
};

TEST_F(LogInCodeTest, AWindowBuiltInCodeShowsSavesAndPlacesItsLinesAsTheFormResourcesDoes) {
    std::ofstream(Folder / "logtest.ini")
        << "[CodeLog]\nLeft=60\nTop=70\n[FormLog]\nLeft=60\nTop=70\n";
    TLog* windows[] = {Window(true, "Code"), Window(false, "Form")};
    // Texts of another thread go through each window's worker.
    std::thread caller([&] {
        for (int i = 1; i <= 5; ++i)
            for (TLog* w : windows) w->Log(Format("line %d", i));
    });
    caller.join();
    for (TLog* w : windows) {
        SCOPED_TRACE(w->getTitle().c_str());
        ASSERT_NE(w->lbEventList, nullptr);
        ASSERT_NE(w->timSave, nullptr);
        ASSERT_NE(w->ValWin1, nullptr);
        EXPECT_EQ(w->Name(), w->getTitle() + "Log");
        EXPECT_EQ(w->Caption(), w->getTitle() + " Log - [ Mon, 19 Nov ]");
        ASSERT_TRUE(PumpUntilLines(w, 3));
        ASSERT_TRUE(MainLoop().PumpUntil([&] { return Lines(w).front() == "14:03:27 line 5"; },
                                         60000));
        EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:27 line 5", "14:03:27 line 4",
                                                     "14:03:27 line 3"}));
        // The save timer writes what is not in the file yet.
        EXPECT_TRUE(w->timSave->Enabled());
        ASSERT_TRUE(MainLoop().PumpUntil([&] { return UnsavedCount(w) == 0; }, 60000));
        EXPECT_EQ(FileLines(TitleDay(w->getTitle())).size(), 5u);
        // The keeper gives the window its kept place, and takes the new one on closing.
        w->Show();
        EXPECT_EQ(w->Left(), 60);
        EXPECT_EQ(w->Top(), 70);
        w->SetLeft(130);
        w->Close();
    }
    const AnsiString ini = ReadAll(Folder / "logtest.ini");
    EXPECT_EQ(ini.find("Left=60"), AnsiString::npos) << ini;
    EXPECT_EQ(FileLines(TitleDay("Code")), FileLines(TitleDay("Form")));
}

// A part the program did not make, or one it frees, is not there for the window: it logs and
// goes without it.
TEST_F(LogInCodeTest, AWindowBuiltInCodeFindsOnlyThePartsItWasGiven) {
    auto* w = new TLog(nullptr, 0);
    w->setFilePath(Folder.string() + "/");
    w->setHistory(0);
    auto* timer = new TTimer(w);
    timer->SetName("timSave");
    (new TListBox(w))->SetName("somethingElse");
    w->FindComponents();
    EXPECT_EQ(w->lbEventList, nullptr);
    EXPECT_EQ(w->ValWin1, nullptr);
    ASSERT_EQ(w->timSave, timer);
    EXPECT_EQ(w->getTitle(), "Event");
    EXPECT_EQ(w->Name(), "EventLog");
    w->Log("nowhere to show");
    EXPECT_TRUE(w->Add());
    EXPECT_TRUE(w->timSave->Enabled());
    delete timer;
    EXPECT_EQ(w->timSave, nullptr);
    delete w;
}

// Every window's caption carries the day's date; it follows the clock and the day and month
// names a program sets.
TEST_F(LogInCodeTest, TheCaptionsDateFollowsTheDayAndTheNamesOfDaysAndMonths) {
    TLog* first = NewWindow("A");
    EXPECT_EQ(first->Caption(), "A Log - [ Mon, 19 Nov ]");
    const AnsiString monday = ShortDayNames[2], november = ShortMonthNames[11];
    ShortDayNames[2] = "Mo";
    ShortMonthNames[11] = "nov.";
    TLog* second = NewWindow("B");
    ShortDayNames[2] = monday;
    ShortMonthNames[11] = november;
    EXPECT_EQ(second->Caption(), "B Log - [ Mo, 19 nov. ]");
    SetNow(At(2007, 11, 20, 9, 0, 0));
    first->setTitle("A");
    EXPECT_EQ(first->Caption(), "A Log - [ Tue, 20 Nov ]");
}

} // namespace
