// Day files left damaged by an earlier run (cut off in the middle of a line, holding NUL
// bytes, or ended by carriage returns alone): the window reloads what they hold, and the lines
// it appends afterwards start on a line of their own, so that a later reload finds them whole.
#include "logging/Log.h"

#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

using namespace logtest;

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

} // namespace
