// Day files left damaged by an earlier run (cut off in the middle of a line, holding NUL
// bytes, or ended by carriage returns alone): the window reloads what they hold, and the lines
// it appends afterwards start on a line of their own, so that a later reload finds them whole.
// A FIFO or a device in a day file's place is a day file that is not there.
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"
#include "tests/reliability/Reliability.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

using namespace logtest;
namespace fs = std::filesystem;

namespace {

using DayFileTest = LogTest;

TEST_F(DayFileTest, DamagedFilesReloadAndLaterLinesStartOnTheirOwnLine) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        AnsiString content;
        std::vector<AnsiString> reloaded; // newest first
        AnsiString appended;              // what the window writes behind the content
    };
    const Case cases[] = {
        {"torn last line", "14:03:25 one\n14:03:26 tw", {"14:03:26 tw", "14:03:25 one"},
         "\n14:03:27 next\n"},
        {"torn in the stamp", "14:03:25 one\n14:", {"14:03:25 one"}, "\n14:03:27 next\n"},
        {"NUL bytes", "14:03:25 a\0b\n\0\0\0\0\n\0\0\n14:03:26 c\n"s,
         {"14:03:26 c", "\0\0\0\0"s, "14:03:25 a\0b"s}, "14:03:27 next\n"},
        {"NUL bytes at the end", "14:03:25 one\n\0\0\0\0\0\0"s, {"\0\0\0\0\0\0"s, "14:03:25 one"},
         "\n14:03:27 next\n"},
        {"carriage returns alone", "14:03:25 one\r14:03:26 two\r", {"14:03:26 two", "14:03:25 one"},
         "14:03:27 next\n"},
        {"carriage return and line feed", "14:03:25 one\r\n", {"14:03:25 one"}, "14:03:27 next\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(DayFile().parent_path());
        std::ofstream(DayFile(), std::ios::binary | std::ios::trunc) << c.content;
        TLog* w = NewWindow();
        w->setHistory(1);
        EXPECT_EQ(Lines(w), c.reloaded);

        w->Log("next");
        w->Add();
        w->Save();
        EXPECT_EQ(ReadAll(DayFile()), c.content + c.appended);

        w->setHistory(1);
        std::vector<AnsiString> again = {"14:03:27 next"};
        again.insert(again.end(), c.reloaded.begin(), c.reloaded.end());
        EXPECT_EQ(Lines(w), again);
        delete w;
    }
}

// The reload names such a file as missing, at once; lines meant for it stay unsaved in the
// window, with the reason, instead of waiting for a reader of the FIFO or vanishing into the
// device. Each case runs in a child process: a window that waits is killed there.
TEST_F(DayFileTest, AFifoOrADeviceInADayFilesPlaceIsADayFileThatIsNotThere) {
    struct Kind {
        const char* what;
        std::function<bool(const fs::path&)> make;
    };
    const Kind kinds[] = {
        {"FIFO", reliability::MakeFifo},
        {"link to /dev/zero", reliability::LinkTo("/dev/zero")},
        {"link to /dev/full", reliability::LinkTo("/dev/full")},
        {"link to /dev/null", reliability::LinkTo("/dev/null")},
    };
    const fs::path today = DayFile("19"), yesterday = DayFile("18");
    const std::string reload = "...File '" + today.string() + "' not found\n[ Sun, 18 Nov ]\n" +
                               "...File '" + yesterday.string() + "' not found\n";
    const std::string refused = "Cannot write log file \"" + today.string() + "\". " +
                                SysErrorMessage(ENotRegularFile);
    struct Case {
        const fs::path* file;
        std::string unsaved; // after the save: the count and the reason
        const char* caption;
    };
    const Case cases[] = {
        {&today, "1 " + refused, "Event Log - [ Mon, 19 Nov ] - lines not saved"},
        {&yesterday, "0 ", "Event Log - [ Mon, 19 Nov ]"},
    };
    for (const Kind& kind : kinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.what) + " at " + c.file->string());
            fs::remove_all(Folder / "2007");
            fs::create_directories(today.parent_path());
            ASSERT_TRUE(kind.make(*c.file));
            const reliability::TChildResult result = reliability::RunInChild([&] {
                TLog* w = NewWindow();
                w->setHistory(2);
                std::string shown;
                for (const AnsiString& line : Lines(w)) shown += line + "\n";
                w->Log("kept");
                w->Add();
                w->Save();
                const TLogSaveState state = w->getSaveState();
                return shown + std::to_string(state.Unsaved) + " " + state.Error + "\n" +
                       w->Caption();
            });
            EXPECT_TRUE(result.Finished) << "the window waited on the file";
            if (result.Finished) {
                EXPECT_EQ(result.Text, reload + c.unsaved + "\n" + c.caption);
            }
            EXPECT_FALSE(fs::is_regular_file(*c.file)) << "the file was replaced";
        }
}

} // namespace
