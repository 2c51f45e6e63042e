// The log window's files: names, batches, failures, the day change, history and reload.
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

using namespace logtest;
namespace fs = std::filesystem;

namespace {

using LogFilesTest = LogTest;

// Log only queues the text; Add moves it into the window, where the line counts, Save and the day
// change can see it.
void Show(TLog* w, const AnsiString& text) {
    w->Log(text);
    w->Add();
}

// The parent folders are created first so that a day file under its year and month folders can be
// written. Binary mode keeps "\n" and "\r" exactly as given, which the Load cases depend on.
void WriteFile(const fs::path& file, const AnsiString& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Each "%P" becomes "/" and nothing is escaped. In "%%PP" the first "%" stays, the "%P" at the
// second and third characters becomes "/", and the last "P" stays, which gives "%/P". Lower-case
// "%p" is not a placeholder.
TEST_F(LogFilesTest, PathizeTurnsEveryPlaceholderIntoAFolderSeparator) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"yyyy%Pmmm%Pdd", "yyyy/mmm/dd"},
        {"no placeholder", "no placeholder"},
        {"%P%P", "//"},
        {"%%PP", "%/P"},
        {"%p stays", "%p stays"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TLog::Pathize(c.in), c.out) << c.in;
}

// The extension is stored without its dots, so "tar.gz" becomes "targz". A path without a trailing
// separator is joined directly ("Logs" then "2007" gives "Logs2007"). Backslashes become "/".
// Quoted text is kept literally, and "hhnn" at 14:03 gives "1403".
TEST_F(LogFilesTest, FileNamesAreBuiltFromPathFormatAndExtension) {
    const AnsiString f = Folder.string();
    struct Case {
        AnsiString path, name, ext;
        TDateTime date;
        AnsiString file, storedExt;
    };
    const TDateTime day = At(2007, 11, 19, 14, 3, 27);
    const Case cases[] = {
        {f + "/", "yyyy%Pmmm%Pdd", ".Log", day, f + "/2007/Nov/19.Log", "Log"},
        {f + "/", "yyyy%Pmmm%Pdd", "Log", day, f + "/2007/Nov/19.Log", "Log"},
        {f + "/", "yyyy%Pmmm%Pdd", "tar.gz", day, f + "/2007/Nov/19.targz", "targz"},
        {f + "/Logs", "yyyy%Pmmm%Pdd", ".Log", day, f + "/Logs2007/Nov/19.Log", "Log"},
        {f + "\\sub\\", "yyyy%Pmmm%Pdd", ".Log", day, f + "/sub/2007/Nov/19.Log", "Log"},
        {f + "/", "yyyy%Pmm%Pdd_hhnn", ".txt", day, f + "/2007/11/19_1403.txt", "txt"},
        {f + "/", "\"log\"%Pyyyy%Pmmm%Pdd", ".Log", day, f + "/log/2007/Nov/19.Log", "Log"},
        {f + "/", "yyyy%Pmmm%Pdd", ".Log", At(2008, 2, 29), f + "/2008/Feb/29.Log", "Log"},
    };
    TLog* w = NewWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        w->setFilePath(c.path);
        w->setFileName(c.name);
        w->setFileExt(c.ext);
        // createFileName also creates the file's folders, as the directory check below shows.
        EXPECT_EQ(w->createFileName(c.date), c.file);
        EXPECT_EQ(w->getFileExt(), c.storedExt);
        EXPECT_EQ(w->createFileName(c.date), c.file) << "a second call changes nothing";
        EXPECT_EQ(w->getFileExt(), c.storedExt);
        EXPECT_TRUE(fs::is_directory(fs::path(c.file).parent_path()));
    }
}

// DateSeparator is global, so it is restored right after the call, before any check can stop the
// test.
TEST_F(LogFilesTest, FolderSeparatorsAreNotTakenForTheDateSeparator) {
    const char saved = DateSeparator;
    DateSeparator = '-';
    TLog* w = NewWindow();
    const AnsiString name = w->createFileName(At(2007, 11, 19));
    DateSeparator = saved;
    EXPECT_EQ(name, Folder.string() + "/2007/Nov/19.Log");
}

// The file name is built from the log's day rather than the current time, so "hh-nn" gives "00-00"
// although the clock reads 14:03:27.
TEST_F(LogFilesTest, LinesGoToTheLogDaysFileWhoseTimeLettersGiveZero) {
    TLog* w = NewWindow();
    w->setFileName("yyyy%Pmmm%Pdd_hh-nn");
    w->setHistory(0);
    Show(w, "stamped");
    w->Save();
    EXPECT_EQ(w->getLogFile(), (Folder / "2007/Nov/19_00-00.Log").string());
    EXPECT_EQ(ReadAll(w->getLogFile()), "14:03:27 stamped\n");
}

// SaveLogsToFile with timSave acts as one tick of the save timer.
TEST_F(LogFilesTest, BatchesAreAppendedInOrderAndNothingIsWrittenTwice) {
    TLog* w = NewWindow();
    w->setHistory(0);
    Show(w, "one");
    Show(w, "two");
    w->Save();
    SetNow(At(2007, 11, 19, 14, 5, 0));
    Show(w, "three");
    w->SaveLogsToFile(w->timSave);
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 one\n14:03:27 two\n14:05:00 three\n");
    EXPECT_EQ(UnsavedCount(w), 0);

    // With no unsaved line Save opens no file, so the removed day file is not created again.
    fs::remove(DayFile());
    w->Save();
    EXPECT_FALSE(fs::exists(DayFile())) << "no unsaved line, no file opened";
}

// The window keeps its day file open between saves; whatever happened to the file under its
// name meanwhile, the next lines go to the file that has the name then, as whole lines.
TEST_F(LogFilesTest, WhateverHappenedToTheFileBetweenSavesTheNextLinesGoUnderItsName) {
    // Each case changes the file between the save of "one" and the save of "two". The window
    // reopens the file by its name, so after a move or removal "one" is not in the new file. When
    // the file does not end in a line end, a line end is added before "two".
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> meanwhile;
        AnsiString dayFile;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, "14:03:27 one\n14:03:27 two\n"},
        {"moved away (a rotation)",
         [](const fs::path& file) { fs::rename(file, file.string() + ".1"); },
         "14:03:27 two\n"},
        {"removed with its folders",
         [this](const fs::path&) { fs::remove_all(Folder / "2007"); }, "14:03:27 two\n"},
        {"appended to by another writer without a line end",
         [](const fs::path& file) { std::ofstream(file, std::ios::app) << "other"; },
         "14:03:27 one\nother\n14:03:27 two\n"},
        {"replaced by a file of the same size",
         [](const fs::path& file) {
             // The 13 bytes of "14:03:27 one\n" are replaced by 13 "x" with no line end, so the
             // same size does not stop "two" from starting on its own line.
             const AnsiString same(ReadAll(file).size(), 'x');
             fs::remove(file);
             std::ofstream(file, std::ios::binary) << same;
         },
         "xxxxxxxxxxxxx\n14:03:27 two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no day file. The window is deleted at the end of each case so that
        // its open file goes with it.
        fs::remove_all(Folder / "2007");
        TLog* w = NewWindow();
        w->setHistory(0);
        Show(w, "one");
        w->Save();
        c.meanwhile(DayFile());
        Show(w, "two");
        w->Save();
        EXPECT_EQ(ReadAll(DayFile()), c.dayFile);
        EXPECT_EQ(UnsavedCount(w), 0);
        delete w;
    }
}

// Clear drops the unsaved lines as well as the shown ones, so Save finds nothing and opens no
// file.
TEST_F(LogFilesTest, ClearedLinesAreNeverWritten) {
    TLog* w = NewWindow();
    w->setHistory(0);
    Show(w, "gone");
    w->Clear();
    EXPECT_TRUE(Lines(w).empty());
    w->Save();
    EXPECT_FALSE(fs::exists(DayFile()));
}

// A file named "blocker" stands where the folder should be, so the day file cannot be created.
// Save still reports success and keeps the line unsaved. Once the path is valid, both lines are
// written in the order shown.
TEST_F(LogFilesTest, ALineThatCouldNotBeWrittenIsTriedAgain) {
    WriteFile(Folder / "blocker", "a file where a folder should be");
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setFilePath((Folder / "blocker").string() + "/");
    Show(w, "kept");
    EXPECT_TRUE(w->Save()) << "failures stay silent";
    EXPECT_EQ(UnsavedCount(w), 1);
    w->setFilePath(Folder.string() + "/");
    Show(w, "next");
    w->Save();
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 kept\n14:03:27 next\n");
    EXPECT_EQ(UnsavedCount(w), 0);
}

// ChangeOfDay is static and acts on every window, including b, which never had setHistory called.
// Each window in turn writes its pending line and an end record to the 19th's file, then a start
// record to the 20th's.
TEST_F(LogFilesTest, TheDayChangeMovesEveryWindowTogether) {
    TLog* a = NewWindow("A");
    TLog* b = NewWindow("B");
    a->setHistory(0);
    Show(a, "a before midnight");
    Show(b, "b before midnight");
    SetNow(At(2007, 11, 20, 0, 0, 4));
    TLog::ChangeOfDay();

    EXPECT_EQ(FileLines(DayFile("19")),
              (std::vector<AnsiString>{"14:03:27 a before midnight", "Midnight - End of day record",
                                       "14:03:27 b before midnight",
                                       "Midnight - End of day record"}));
    EXPECT_EQ(FileLines(DayFile("20")),
              (std::vector<AnsiString>{"Midnight - Start of day record",
                                       "Midnight - Start of day record"}));
    // Afterwards each window's newest line is the header of the day that ended and its caption
    // names the new day. Its log file is the 20th's file and its last message time is the moment
    // of the change.
    for (TLog* w : {a, b}) {
        SCOPED_TRACE(w->getTitle());
        EXPECT_EQ(Lines(w).front(), "[ Mon, 19 Nov ]");
        EXPECT_EQ(UnsavedCount(w), 0);
        EXPECT_EQ(w->Caption(), w->getTitle() + " Log - [ Tue, 20 Nov ]");
        EXPECT_EQ(w->getLogFile(), DayFile("20").string());
        EXPECT_DOUBLE_EQ(w->getLastMessage(), At(2007, 11, 20, 0, 0, 4));
    }
    // iLastRecordDay holds the whole-day part of the TDateTime of the new day.
    EXPECT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 20)));
}

// This window has nothing unsaved and its timer is not running, so no file for the 19th appears.
// The start record for the 20th is still written.
TEST_F(LogFilesTest, AWindowWithoutRunningTimerWritesNoEndOfDayRecord) {
    TLog* w = NewWindow();
    w->setHistory(0);
    w->Save();
    SetNow(At(2007, 11, 20, 0, 0, 1));
    TLog::ChangeOfDay();
    EXPECT_FALSE(fs::exists(DayFile("19")));
    EXPECT_EQ(ReadAll(DayFile("20")), "Midnight - Start of day record\n");
}

// A tick on a new day runs the day change, and the day change does the saving. The late line and
// the end record both go to the 19th's file.
TEST_F(LogFilesTest, ATimerTickOnANewDayRunsTheDayChangeWhichDoesTheSaving) {
    TLog* w = NewWindow();
    w->setHistory(0);
    Show(w, "late work");
    SetNow(At(2007, 11, 20, 0, 0, 1));
    w->SaveLogsToFile(w->timSave);
    EXPECT_EQ(ReadAll(DayFile("19")), "14:03:27 late work\nMidnight - End of day record\n");
    EXPECT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 20)));
}

// The text is stamped 23:59:59 but is shown only after the tick at 00:00:02 has run the day
// change. Adding it runs the day change again: a second end record and start record go into the
// 20th's file, and the window gets the 19th's header again below the 20th's.
TEST_F(LogFilesTest, ATextLoggedBeforeMidnightAndShownAfterRunsTheDayChangeAgain) {
    TLog* w = NewWindow();
    SetNow(At(2007, 11, 19, 23, 59, 50));
    w->setHistory(0);
    w->Commence();
    SetNow(At(2007, 11, 19, 23, 59, 59));
    w->Log("just before midnight");
    SetNow(At(2007, 11, 20, 0, 0, 2));
    w->SaveLogsToFile(w->timSave);
    ASSERT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 20)));
    w->Add();
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"23:59:59 just before midnight",
                                                 "[ Tue, 20 Nov ]", "[ Mon, 19 Nov ]"}));
    w->Save();
    EXPECT_EQ(FileLines(DayFile("20")),
              (std::vector<AnsiString>{"Midnight - Start of day record",
                                       "Midnight - End of day record",
                                       "Midnight - Start of day record",
                                       "23:59:59 just before midnight"}));
}

// iLastRecordDay starts at -1, so the first shown line runs the day change. The window gets a day
// header below the line, and the file so far has only the start record, because the line itself is
// not yet saved.
TEST_F(LogFilesTest, AWindowWithoutHistoryChangesDayAtItsFirstLine) {
    TLog* w = NewWindow();
    ASSERT_EQ(TLog::iLastRecordDay, -1);
    Show(w, "first");
    EXPECT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 19)));
    EXPECT_EQ(Lines(w).size(), 2u);
    EXPECT_EQ(Lines(w)[0], "14:03:27 first");
    EXPECT_EQ(Lines(w)[1].substr(0, 2), "[ ");
    EXPECT_EQ(ReadAll(DayFile()), "Midnight - Start of day record\n");
}

// setHistory(0) empties the window, including text put there directly, and runs the day change.
// With 3 days, each missing file is reported, and each day before today is preceded by its header.
// These messages count as saved, so none are written.
TEST_F(LogFilesTest, HistoryWithoutFilesReportsEachMissingDay) {
    TLog* w = NewWindow();
    w->lbEventList->Items()->Add("old content");
    w->setHistory(0);
    EXPECT_TRUE(Lines(w).empty());
    EXPECT_EQ(w->getHistory(), 0);
    EXPECT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 19)));

    w->setHistory(3);
    const AnsiString f = Folder.string();
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{
                            "...File '" + f + "/2007/Nov/19.Log' not found",
                            "[ Sun, 18 Nov ]",
                            "...File '" + f + "/2007/Nov/18.Log' not found",
                            "[ Sat, 17 Nov ]",
                            "...File '" + f + "/2007/Nov/17.Log' not found",
                        }));
    EXPECT_EQ(w->getHistory(), 3);
    EXPECT_EQ(UnsavedCount(w), 0);
}

TEST_F(LogFilesTest, HistoryStopsAtTheDayThatFillsTheWindow) {
    AnsiString today;
    for (int i = 1; i <= 40; ++i) today += Format("10:00:%02d line %02d\n", i, i);
    WriteFile(DayFile("19"), today);
    WriteFile(DayFile("18"), "09:00:00 yesterday\n");
    TLog* w = NewWindow();
    w->setHistory(5);
    const std::vector<AnsiString> shown = Lines(w);
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.front(), "10:00:40 line 40");
    EXPECT_EQ(shown.back(), "10:00:11 line 11");
}

// With 6 lines as the limit, the start record is skipped. Today's 2 lines plus 2 lines for the
// 18th and 2 for the 17th fill the window exactly.
TEST_F(LogFilesTest, HistoryFillsFromEarlierDaysNewestFirst) {
    WriteFile(DayFile("19"), "Midnight - Start of day record\n08:00:00 today one\n"
                             "08:30:00 today two\n");
    WriteFile(DayFile("17"), "07:00:00 older\n");
    TLog* w = NewWindow();
    w->setCacheLines(6);
    w->setHistory(4);
    const AnsiString f = Folder.string();
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{
                            "08:30:00 today two", "08:00:00 today one", "[ Sun, 18 Nov ]",
                            "...File '" + f + "/2007/Nov/18.Log' not found", "[ Sat, 17 Nov ]",
                            "07:00:00 older"}));
}

// Changing the history saves the unsaved line before the window is emptied. The reload then brings
// the line back from the file.
TEST_F(LogFilesTest, HistoryWritesUnsavedLinesBeforeItEmptiesTheWindow) {
    TLog* w = NewWindow();
    w->setHistory(0);
    Show(w, "not lost");
    w->setHistory(1);
    EXPECT_EQ(ReadAll(DayFile()), "14:03:27 not lost\n");
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{"14:03:27 not lost"}));
}

// Load returns false while the window is not full. Lines shorter than 4 characters are dropped,
// including the 3 spaces, and so is any line containing "Midnight" with a capital M. CR, LF and CR
// LF all end a line.
TEST_F(LogFilesTest, LoadKeepsTheQualifyingLinesNewestFirst) {
    struct Case {
        const char* what;
        AnsiString content;
        std::vector<AnsiString> lines;
    };
    const Case cases[] = {
        {"line feeds", "aaaa\nbbbb\ncccc\n", {"cccc", "bbbb", "aaaa"}},
        {"no final line end", "aaaa\nbbbb", {"bbbb", "aaaa"}},
        {"CR LF, CR alone, LF CR", "aaaa\r\nbbbb\rcccc\n\rdddd", {"dddd", "cccc", "bbbb", "aaaa"}},
        {"short lines", "abc\n\n   \nabcd\nab\n", {"abcd"}},
        {"Midnight anywhere", "Midnight - End of day record\n12:00:00 at Midnight we go\n"
                              "12:00:01 midnight is fine\n",
         {"12:00:01 midnight is fine"}},
        {"nothing qualifies", "abc\nMidnight\n", {"...File empty"}},
        {"empty file", "", {"...File empty"}},
    };
    TLog* w = NewWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Folder / "in.Log", c.content);
        // Load adds to the lines already there, so each case starts from an empty window.
        w->Clear();
        EXPECT_FALSE(w->Load((Folder / "in.Log").string()));
        EXPECT_EQ(Lines(w), c.lines);
    }
}

// The 4000 lines have lengths that vary with i*37%211, and every third line ends in CR LF instead
// of LF. The last line is 300000 characters long with no line end. With 5000 as the limit every
// line fits, so any line split where the file is read in parts would show up as a mismatch.
TEST_F(LogFilesTest, LoadReadsLinesAcrossBlockBordersWhole) {
    std::vector<AnsiString> lines;
    AnsiString content;
    for (int i = 0; i < 4000; ++i) {
        lines.push_back(Format("%04d ", i) + AnsiString(std::size_t(i * 37 % 211), 'x'));
        content += lines.back() + (i % 3 ? "\n" : "\r\n");
    }
    lines.push_back("long " + AnsiString(300000, 'y'));
    content += lines.back();
    WriteFile(Folder / "big.Log", content);
    TLog* w = NewWindow();
    w->setCacheLines(5000);
    EXPECT_FALSE(w->Load((Folder / "big.Log").string()));
    const std::vector<AnsiString> expected(lines.rbegin(), lines.rend());
    EXPECT_EQ(Lines(w), expected);
}

// With 1 line shown and a limit of 3, Load adds the file's newest lines, 4 and then 3, and returns
// true once the window is full.
TEST_F(LogFilesTest, LoadStopsOnceTheWindowIsFull) {
    WriteFile(Folder / "in.Log", "line 1\nline 2\nline 3\nline 4\n");
    TLog* w = NewWindow();
    w->setCacheLines(3);
    w->setHistory(0);
    w->Log("already there");
    w->Add();
    EXPECT_TRUE(w->Load((Folder / "in.Log").string()));
    EXPECT_EQ(Lines(w).size(), 3u);
    EXPECT_EQ(Lines(w)[1], "line 4");
    EXPECT_EQ(Lines(w)[2], "line 3");
    EXPECT_TRUE(w->Load((Folder / "in.Log").string())) << "a full window takes no more";
    EXPECT_EQ(Lines(w).size(), 3u);
}

// The first DeleteAll starts the test with no windows. The second one shows and saves the texts
// that were only logged, each exactly once, and leaves the module list empty.
TEST_F(LogFilesTest, DeleteAllShowsAndSavesEveryWindowsPendingTexts) {
    TLog::DeleteAll();
    TLog* a = NewWindow("A");
    TLog* b = NewWindow("B");
    a->setHistory(0);
    a->Log("from a");
    b->Log("from b");
    TLog::DeleteAll();
    EXPECT_EQ(TLog::tlLogModules, nullptr);
    const std::vector<AnsiString> saved = FileLines(DayFile());
    EXPECT_EQ(std::count(saved.begin(), saved.end(), "14:03:27 from a"), 1);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), "14:03:27 from b"), 1);
}

// Deleting the window on a later day still writes its pending line into the 19th's file, and the
// day change writes the start record for the 20th.
TEST_F(LogFilesTest, DestructionOnANewDayRunsTheDayChange) {
    TLog* w = NewWindow();
    w->setHistory(0);
    Show(w, "yesterday's");
    SetNow(At(2007, 11, 20, 9, 0, 0));
    delete w;
    // The window stops its timer first, so it writes no end-of-day record of its own.
    EXPECT_EQ(ReadAll(DayFile("19")), "14:03:27 yesterday's\n");
    EXPECT_EQ(ReadAll(DayFile("20")), "Midnight - Start of day record\n");
}

// While the day file refuses lines, a line shown past the line limit does not try it again
// (each try writes every line waiting): the save timer does, once per period. Lines the file
// still refuses when the window goes are counted as lost.
TEST_F(LogFilesTest, ARefusedFileIsTriedAgainOncePerSavePeriodAndLinesLeftAreCountedLost) {
    // With a folder in the day file's place, every write is refused, and all 4 lines stay unsaved
    // even though the limit is 2. The save timer's tick, not a shown line, retries and writes all
    // 5 lines.
    fs::create_directories(DayFile());  // a folder in today's file's place
    TLog* w = NewWindow();
    w->setHistory(0);
    w->setCacheLines(2);
    for (const char* text : {"one", "two", "three", "four"}) Show(w, text);
    EXPECT_EQ(UnsavedCount(w), 4);
    fs::remove(DayFile());
    Show(w, "five");
    EXPECT_FALSE(fs::exists(DayFile())) << "a shown line tried the refused file again";
    w->SaveLogsToFile(w->timSave);
    EXPECT_EQ(FileLines(DayFile()), (std::vector<AnsiString>{"14:03:27 one", "14:03:27 two",
                                                             "14:03:27 three", "14:03:27 four",
                                                             "14:03:27 five"}));
    EXPECT_EQ(UnsavedCount(w), 0);

    fs::remove(DayFile());
    fs::create_directories(DayFile());
    for (const char* text : {"six", "seven", "eight"}) Show(w, text);
    // The lost-line count is global, so only its change across the deletion is checked: the 3
    // lines still refused.
    const long long lost = TLog::getLostLines();
    delete w;
    EXPECT_EQ(TLog::getLostLines() - lost, 3);
}

} // namespace
