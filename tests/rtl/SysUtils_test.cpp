/*
 * Checks the SysUtils helpers through table-driven cases, each row run under SCOPED_TRACE so that
 * a failure names its row. The cases cover text-to-number parsing, Format and FormatFloat output,
 * trimming, comparing and replacing text, splitting file names, creating folders, opening regular
 * files and wording error messages. The file-system tests build their own trees inside a
 * TTempFolder, and the separator test sets global state and puts it back.
 */
#include "platform/rtl/SysUtils.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// "$FFFFFFFF" reads as 32 bits and comes back as -1, while the decimal "99999999999" is out of
// range and gives the default. Trailing text, as in "12abc" or "1.5", is refused, while
// surrounding spaces are accepted.
TEST(SysUtils, StrToIntDefAcceptsSignsAndHexAndRejectsTheRest) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42},       {" -17 ", -17},   {"+5", 5},         {"$1F", 31},
        {"0x10", 16},     {"$FFFFFFFF", -1}, {"12abc", -99},   {"", -99},
        {"-", -99},       {"$", -99},       {"99999999999", -99}, {"1.5", -99},
        {"2147483647", 2147483647},         {"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntDef(c.text, -99), c.expected);
    }
    // Where StrToIntDef returns its default, StrToInt raises EConvertError instead.
    EXPECT_THROW(StrToInt("x1"), EConvertError);
}

TEST(SysUtils, FormatTakesTextsAndNumbers) {
    AnsiString name = "UdpSvr1";
    // Format takes AnsiString arguments as they are, alongside plain ints.
    EXPECT_EQ(Format("%s_%s:%d", name, AnsiString("10.0.0.5"), 4000), "UdpSvr1_10.0.0.5:4000");
    EXPECT_EQ(Format("%sLog", AnsiString("Event")), "EventLog");
    // "%05.1f" pads 3.1 with zeros to a width of 5, giving "003.1"; "%x" writes lowercase hex.
    EXPECT_EQ(Format("%05.1f|%x", 3.14159, 255), "003.1|ff");
}

TEST(SysUtils, TrimAndCompareAndReplace) {
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(TrimRight("hh:nn:ss   "), "hh:nn:ss");
    EXPECT_EQ(AnsiCompareText("Speed", "SPEED"), 0);
    EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
    EXPECT_TRUE(SameText("TDralLog", "tdrallog"));
    EXPECT_EQ(StringReplace("a\\b\\c", "\\", "/", rfReplaceAll), "a/b/c");
    // A flag value of 0 replaces only the first match; in the next line rfIgnoreCase lets "%p"
    // match "%P".
    EXPECT_EQ(StringReplace("a\\b\\c", "\\", "/", 0), "a/b\\c");
    EXPECT_EQ(StringReplace("x%Py%pz", "%p", "/", rfReplaceAll | rfIgnoreCase), "x/y/z");
}

// The path keeps its trailing slash, and ChangeFileExt looks for a dot only in the file part:
// "app.v2" keeps its dot, and "./log/" gets ".ini" after the slash.
TEST(SysUtils, FileNameParts) {
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* withIni;
    } cases[] = {
        {"/usr/bin/monitor", "/usr/bin/", "monitor", "/usr/bin/monitor.ini"},
        {"/opt/app.v2/run.exe", "/opt/app.v2/", "run.exe", "/opt/app.v2/run.ini"},
        {"plain", "", "plain", "plain.ini"},
        {"./log/", "./log/", "", "./log/.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ChangeFileExt(c.name, ".ini"), c.withIni);
    }
}

TEST(SysUtils, ForceDirectoriesCreatesEveryLevel) {
    const TTempFolder base("nvsys");
    AnsiString deep = base.Path() + "/log/2007/Nov/";
    EXPECT_FALSE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep)); // already there
    // A folder is not a file.
    EXPECT_FALSE(FileExists(deep));
    // Failure is reported as false, not thrown.
    EXPECT_FALSE(ForceDirectories("/proc/no/such/place"));
}

// Only a regular file is opened, and a blocking descriptor is given back. A FIFO or a device
// in a file's place is refused before a byte moves. The test holds the FIFO open for reading
// and writing itself, so that no open of it can wait.
TEST(SysUtils, OpenRegularFileOpensRegularFilesOnly) {
    const TTempFolder base("nvregular");
    const AnsiString dir = base.Path();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    const int holder = open((dir + "/fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/to-fifo").c_str()), 0);
    ASSERT_TRUE(ForceDirectories(dir + "/folder"));
    const int made = open((dir + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    close(made);
    struct Case {
        const char* name;
        int flags;
        int error; // 0: opened
    } cases[] = {
        {"file", O_RDONLY, 0},
        {"file", O_RDWR | O_APPEND, 0},
        {"new", O_WRONLY | O_CREAT | O_TRUNC, 0},
        {"missing", O_RDONLY, ENOENT},
        {"fifo", O_RDONLY, ENotRegularFile},
        {"fifo", O_WRONLY | O_APPEND | O_CREAT, ENotRegularFile},
        {"to-fifo", O_RDWR, ENotRegularFile},
        {"zero", O_RDONLY, ENotRegularFile},
        {"zero", O_RDWR | O_APPEND | O_CREAT, ENotRegularFile},
        {"folder", O_RDONLY, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        // Cleared first so that each row sees only this call's errno.
        errno = 0;
        const int fd = OpenRegularFile(dir + "/" + c.name, c.flags);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << SysErrorMessage(errno);
            // The descriptor comes back blocking and close-on-exec, although the flags passed
            // include neither O_NONBLOCK nor O_CLOEXEC.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            // "to-fifo" is refused with ENotRegularFile, not a link error, so the check applies to
            // the link's target; O_CREAT on an existing FIFO or device does not change that.
            EXPECT_EQ(errno, c.error) << SysErrorMessage(errno);
        }
    }
    EXPECT_EQ(SysErrorMessage(ENotRegularFile), "Not a regular file");
    close(holder);
}

TEST(SysUtils, SysErrorMessageIsOneLine) {
    // 99999 is a code with no known meaning; its text must still be one non-empty line.
    for (int code : {ENOENT, EACCES, EADDRINUSE, 99999}) {
        SCOPED_TRACE(code);
        AnsiString text = SysErrorMessage(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), AnsiString::npos);
    }
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}

// Worked cases: -0.04 under "##0.0" prints "0.0" without a sign; 359.95 carries to "360.0"; "#.#"
// drops the leading zero of 0.25 to give ".3"; with ";" sections, -3 uses "(0)" and 0 uses "zero".
TEST(SysUtils, FormatFloatPatterns) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"##0.0", 12.34, "12.3"},    {"##0.0", -4.56, "-4.6"},   {"##0.0", 0, "0.0"},
        {"##0.0", -0.04, "0.0"},     {"##0.0", 12345.6, "12345.6"}, {"0.00", 1.005, "1.01"},
        {"0.00", 2.5, "2.50"},       {"#,##0", 1234567, "1,234,567"}, {"#,##0", -999, "-999"},
        {"0.##", 1.5, "1.5"},        {"0.##", 2, "2"},           {"000", 7, "007"},
        {"#.#", 0.25, ".3"},         {"0.0 'deg'", 5, "5.0 deg"}, {"0;(0);zero", -3, "(3)"},
        {"0;(0);zero", 0, "zero"},   {"##0.0", 359.95, "360.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatFloat(c.format, c.value), c.expected);
    }
}

TEST(SysUtils, FormatFloatUsesTheDecimalSeparator) {
    DecimalSeparator = ',';
    ThousandSeparator = '.';
    AnsiString a = FormatFloat("##0.0", 12.34), b = FormatFloat("#,##0.00", 1234.5);
    // The separators are put back before any check, so a failing EXPECT cannot leave them changed
    // for later tests.
    DecimalSeparator = '.';
    ThousandSeparator = ',';
    EXPECT_EQ(a, "12,3");
    EXPECT_EQ(b, "1.234,50");
}

} // namespace
