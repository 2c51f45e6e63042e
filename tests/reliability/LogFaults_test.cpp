// The log window while its files cannot be written: a folder that refuses new entries, a file
// where the folder should be, a full disk, a day file named as its folder. Nothing is lost:
// lines that did not reach the file stay in the window, whatever the line limit, and go to the
// file once the fault has ended, whole and in order. Nothing is silent either: the window
// tells how many lines wait and why, and its caption says so while they do.
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"
#include "tests/reliability/Reliability.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace logtest;
namespace fs = std::filesystem;

namespace {

// A fault of the folder the log writes into, made and ended by the test.
class TFault {
public:
    virtual ~TFault() = default;
    // Empty when the fault is in place, otherwise why it could not be made here.
    virtual std::string Begin(const fs::path& logs) = 0;
    virtual void End(const fs::path& logs) = 0;
};

// As root no permission keeps a write out: the folder is then a file system mounted read-only.
class TNotWritable : public TFault {
public:
    std::string Begin(const fs::path& logs) override {
        fs::create_directories(logs);
        if (geteuid() != 0) return chmod(logs.c_str(), 0555) == 0 ? "" : "chmod failed";
        FMount = std::make_unique<reliability::TScratchMount>(logs.string(), "1m");
        if (!FMount->Mounted()) return FMount->Why();
        return FMount->SetReadOnly(true) ? "" : "cannot remount read-only";
    }
    void End(const fs::path& logs) override {
        if (FMount) {
            EXPECT_TRUE(FMount->SetReadOnly(false));
        } else {
            chmod(logs.c_str(), 0755);
        }
    }

private:
    std::unique_ptr<reliability::TScratchMount> FMount;
};

class TFileInTheWay : public TFault {
public:
    std::string Begin(const fs::path& logs) override {
        std::ofstream(logs) << "a file where the log folder should be";
        return "";
    }
    void End(const fs::path& logs) override { fs::remove(logs); }
};

// A small tmpfs: the day file is started while there is room, then a filler takes the rest,
// so that a batch may be written in part before the disk refuses more.
class TDiskFull : public TFault {
public:
    std::string Begin(const fs::path& logs) override {
        fs::create_directories(logs);
        FMount = std::make_unique<reliability::TScratchMount>(logs.string(), "64k");
        if (!FMount->Mounted()) return FMount->Why();
        fs::create_directories(logs / "2007" / "Nov");
        std::ofstream(logs / "2007" / "Nov" / "19.Log") << "14:03:26 before\n";
        std::ofstream filler(logs / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
        return "";
    }
    void End(const fs::path& logs) override { fs::remove(logs / "filler"); }

private:
    std::unique_ptr<reliability::TScratchMount> FMount;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<TFault>()> make;
    std::vector<AnsiString> before; // lines in the day file before the fault began
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The lines are long: a difference is shown by its place and the start of the lines.
void ExpectSameLines(const std::vector<AnsiString>& actual, const std::vector<AnsiString>& expected,
                     const char* what) {
    EXPECT_EQ(actual.size(), expected.size()) << what;
    const std::size_t n = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << what << ": line " << i << " is \"" << actual[i].substr(0, 24)
                          << "...\" (" << actual[i].size() << " characters), expected \""
                          << expected[i].substr(0, 24) << "...\"";
            return;
        }
}

// Every line either in the file, whole and once, or in the window still marked unsaved.
void ExpectNothingLost(const TLog* w, const fs::path& file, const std::vector<AnsiString>& before,
                       const std::vector<AnsiString>& logged) {
    std::vector<AnsiString> kept = FileLines(file);
    const AnsiString text = ReadAll(file);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a torn line in the file";
    TStrings* items = w->lbEventList->Items();
    for (int i = items->Count() - 1; i >= 0; --i)
        if (items->Objects(i) == TLog::UnsavedMark()) kept.push_back(items->Get(i));
    std::vector<AnsiString> expected = before;
    expected.insert(expected.end(), logged.begin(), logged.end());
    ExpectSameLines(kept, expected, "file, then unsaved lines");
}

// The window's account of its unsaved lines, and its caption, agree with what it holds.
void ExpectSavingReported(const TLog* w, const fs::path& file) {
    const TLogSaveState state = w->getSaveState();
    EXPECT_EQ(state.Unsaved, UnsavedCount(w));
    const bool failing = state.Unsaved > 0;
    const std::string reason = "Cannot write log file \"" + file.string() + "\". ";
    EXPECT_EQ(state.Error.empty() ? "" : state.Error.substr(0, reason.size()),
              failing ? reason : "");
    EXPECT_EQ(w->Caption(), AnsiString("Event Log - [ Mon, 19 Nov ]") +
                                (failing ? " - lines not saved" : ""));
}

class LogFaultTest : public LogTest, public testing::WithParamInterface<Case> {};

TEST_P(LogFaultTest, LinesStayInTheWindowUntilTheFileTakesThem) {
    const Case& c = GetParam();
    const fs::path logs = Folder / "logs";
    const fs::path file = logs / "2007" / "Nov" / "19.Log";
    std::unique_ptr<TFault> fault = c.make();
    const std::string why = fault->Begin(logs);
    if (!why.empty()) GTEST_SKIP() << c.name << ": " << why;

    TLog* w = NewWindow();
    w->setFilePath(logs.string() + "/");
    w->setHistory(0);
    w->setCacheLines(5);
    std::vector<AnsiString> logged;
    // Long texts, so that a batch does not fit into what is left of the disk's last page.
    auto show = [&](int i) {
        logged.push_back(Format("14:03:27 line %02d ", i) + AnsiString(900, char('a' + i % 26)));
        w->Log(logged.back().substr(9));
        ASSERT_TRUE(w->Add());
    };
    for (int i = 0; i < 12; ++i) {
        show(i);
        w->Save();
        ExpectNothingLost(w, file, c.before, logged);
        ExpectSavingReported(w, file);
    }
    EXPECT_GT(UnsavedCount(w), 5) << "unsaved lines are kept beyond the line limit";

    fault->End(logs);
    show(12);
    ExpectNothingLost(w, file, c.before, logged);
    w->Save();
    EXPECT_EQ(UnsavedCount(w), 0);
    ExpectSavingReported(w, file);
    EXPECT_EQ(Lines(w).size(), 5u) << "the line limit holds again once the lines are written";
    std::vector<AnsiString> expected = c.before;
    expected.insert(expected.end(), logged.begin(), logged.end());
    ExpectSameLines(FileLines(file), expected, "file");
    delete w;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LogFaultTest,
    testing::Values(Case{"folder not writable", [] { return std::make_unique<TNotWritable>(); }, {}},
                    Case{"file in the way", [] { return std::make_unique<TFileInTheWay>(); }, {}},
                    Case{"disk full", [] { return std::make_unique<TDiskFull>(); },
                         {"14:03:26 before"}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Without a file name and an extension the day file's name is its folder. Its lines cannot be
// saved there, and the window says so rather than keeping them quietly.
using DayFileNameTest = LogTest;

TEST_F(DayFileNameTest, ADayFileNamedAsItsFolderIsReportedAsNotSaved) {
    TLog* w = NewWindow();
    w->setFileName("");
    w->setFileExt("");
    w->setHistory(1);
    const std::string name = Folder.string() + "/.";
    EXPECT_EQ(Lines(w), std::vector<AnsiString>{"...File '" + name + "' not found"});
    w->Log("kept");
    ASSERT_TRUE(w->Add());
    w->Save();
    const TLogSaveState state = w->getSaveState();
    EXPECT_EQ(state.Unsaved, 1);
    EXPECT_EQ(state.Error, "Cannot write log file \"" + name + "\". " + SysErrorMessage(EISDIR));
    EXPECT_EQ(w->Caption(), "Event Log - [ Mon, 19 Nov ] - lines not saved");
    delete w;
}

} // namespace
