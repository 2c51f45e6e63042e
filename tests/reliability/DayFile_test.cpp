// Day files left damaged by an earlier run (cut off in the middle of a line, holding NUL
// bytes, or ended by carriage returns alone): the window reloads what they hold, and the lines
// it appends afterwards start on a line of their own, so that a later reload finds them whole.
// A FIFO or a device in a day file's place is a day file that is not there.
#include "logging/DayFile.h"
#include "logging/Log.h"

#include "platform/rtl/SysUtils.h"
#include "tests/logging/LogTesting.h"
#include "tests/reliability/Reliability.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>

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

// A symbolic link in a day file's place is refused as a FIFO is, whether it leads to a file,
// nowhere yet, or replaces the file between two saves: nothing is written through it, nothing
// is made at its target, and the line stays unsaved with the reason.
TEST_F(DayFileTest, ALinkInADayFilesPlaceIsNeverFollowed) {
    struct Case {
        const char* what;
        bool target;       // the link leads to a file that exists
        bool savedBefore;  // a first line is saved to the real file before the link replaces it
    };
    const Case cases[] = {
        {"link to a file", true, false},
        {"dangling link", false, false},
        {"file replaced by a link between saves", true, true},
    };
    const fs::path today = DayFile("19"), target = Folder / "target";
    const std::string refused = "Cannot write log file \"" + today.string() + "\". " +
                                SysErrorMessage(ENotRegularFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder / "2007");
        fs::remove(target);
        fs::create_directories(today.parent_path());
        if (c.target) std::ofstream(target) << "the target\n";
        TLog* w = NewWindow();
        w->setHistory(0);
        if (c.savedBefore) {
            w->Log("before");
            w->Add();
            w->Save();
            EXPECT_EQ(ReadAll(today), "14:03:27 before\n");
            fs::remove(today);
        }
        ASSERT_TRUE(reliability::LinkTo(target.string())(today));
        w->Log("line");
        w->Add();
        w->Save();
        const TLogSaveState state = w->getSaveState();
        EXPECT_EQ(state.Unsaved, 1);
        EXPECT_EQ(state.Error, refused);
        EXPECT_TRUE(fs::is_symlink(today));
        if (c.target) {
            EXPECT_EQ(ReadAll(target), "the target\n");
        } else {
            EXPECT_FALSE(fs::exists(target)) << "the link's target was made";
        }
        delete w;
        EXPECT_EQ(c.target ? ReadAll(target) : "", c.target ? "the target\n" : "");
    }
}

// Appends batches of numbered lines of many lengths as writer `id`; the lines say how long
// they are, so that a cut one is seen.
void AppendNumbered(const fs::path& file, int id, int batches) {
    TDayFile day;
    int next = 0;
    for (int b = 0; b < batches; ++b) {
        AnsiString bytes;
        std::vector<std::size_t> ends;
        for (int k = 0; k < 1 + b % 4; ++k) {
            const int pad = (next * 37 + id * 11) % 300;
            bytes += Format("w%d %d %d ", id, next++, pad) + AnsiString(std::size_t(pad), 'x');
            bytes += '\n';
            ends.push_back(bytes.size());
        }
        int error = 0;
        day.Append(file.string(), bytes, ends, error);
    }
}

// Two programs append to one day file at once, freely or both against a full disk (a file
// size limit): the file holds whole lines only, each writer's in order, with no blank line and
// no NUL byte.
TEST_F(DayFileTest, TwoWritersOfOneDayFileLeaveWholeLinesOnly) {
    struct Case {
        const char* what;
        rlim_t limit;
    };
    const Case cases[] = {{"room enough", RLIM_INFINITY}, {"full disk", 200000}};
    const fs::path file = Folder / "shared.Log";
    const std::regex whole(R"(w([01]) (\d+) (\d+) (x*))");
    for (const Case& c : cases)
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.what) + " round " + std::to_string(round));
            fs::remove(file);
            const reliability::TChildResult result = reliability::RunInChild([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit size{c.limit, c.limit};
                setrlimit(RLIMIT_FSIZE, &size);
                const pid_t other = fork();
                if (other == 0) {
                    AppendNumbered(file, 1, 1500);
                    _exit(0);
                }
                AppendNumbered(file, 0, 1500);
                int status = 0;
                waitpid(other, &status, 0);
                return std::string("done");
            });
            ASSERT_TRUE(result.Finished);
            const AnsiString content = ReadAll(file);
            ASSERT_FALSE(content.empty());
            EXPECT_EQ(content.back(), '\n') << "the file ends with a cut line";
            EXPECT_EQ(content.find('\0'), AnsiString::npos) << "a NUL byte";
            int next[2] = {0, 0};
            for (const AnsiString& line : FileLines(file)) {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(line, m, whole)) << "not a whole line: " << line;
                ASSERT_EQ(std::stoul(m[3].str()), m[4].length()) << line;
                const int id = std::stoi(m[1].str()), number = std::stoi(m[2].str());
                ASSERT_GE(number, next[id]) << line;
                next[id] = number + 1;
            }
        }
}

} // namespace
