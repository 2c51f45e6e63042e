/*
 * Tests TIniFile against real files in a fresh temporary folder. Reads match section and key names
 * without regard to case or surrounding spaces and skip comment lines, and numbers or flags that
 * cannot be parsed fall back to the default. A write changes one spot and keeps every other line
 * and its line ending, a missing file reads as empty until the first write creates it, and the
 * file is swapped for a new inode with the old mode. Failures and names or values that would break
 * the file's structure raise EIniFileException.
 */
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/Lists.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// Built so each case has a trap: Other holds Left twice (reads give the first, 7), top is hex
// (0x20 reads as 32), Width is not a number, Height has spaces around it, and Key's value itself
// contains '='.
const char* const kSample = "\xEF\xBB\xBF[Main]\n"
                            "; comment = not a key\n"
                            "Left = 100\n"
                            "top=0x20\n"
                            "Width=abc\n"
                            " Height =  -5  \n"
                            "Flag=1\n"
                            "Empty=\n"
                            "\n"
                            "[Other]\n"
                            "Left=7\n"
                            "# hash comment\n"
                            "Left=8\n"
                            "\n"
                            "; about the next section\n"
                            "[Spaced Name]\n"
                            "Key=a=b\n";

class IniFileTest : public testing::Test {
protected:
    // Each test gets its own folder, so FPath does not exist until Put or a write creates it.
    void SetUp() override {
        FTemp = std::make_unique<TTempFolder>("ini_test");
        FDir = FTemp->Path();
        FPath = FDir + "/settings.ini";
    }
    void TearDown() override { FTemp.reset(); }

    // Binary mode writes the text byte for byte, so carriage returns reach the file unchanged; the
    // temporary stream is closed at the end of the statement, before any TIniFile opens the path.
    void Put(const AnsiString& text) { std::ofstream(FPath, std::ios::binary) << text; }
    // Reads back the exact bytes, so tests compare the whole file, line endings included.
    AnsiString Get() const {
        std::ifstream in(FPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sorted because readdir's order is unspecified; the tests use this to show that no temporary
    // file is left beside the settings file.
    std::vector<AnsiString> Entries() const {
        std::vector<AnsiString> names;
        DIR* d = opendir(FDir.c_str());
        while (dirent* e = readdir(d))
            if (AnsiString(e->d_name) != "." && AnsiString(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<AnsiString> Lines(const TStringList& list) {
        std::vector<AnsiString> lines;
        for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
        return lines;
    }

    std::unique_ptr<TTempFolder> FTemp;
    AnsiString FDir, FPath;
};

// "; comment" and "# hash comment" find nothing because comment lines are not keys, and Main/Key
// misses because Key lives only in Spaced Name.
TEST_F(IniFileTest, ReadsMatchNamesWithoutCaseAndSkipComments) {
    Put(kSample);
    TIniFile ini(FPath);
    struct Case {
        const char* section;
        const char* ident;
        const char* expected;
    } cases[] = {
        {"Main", "Left", "100"},        {"MAIN", "left", "100"},     {" main ", " LEFT ", "100"},
        {"Main", "Height", "-5"},       {"Main", "Empty", ""},       {"Other", "Left", "7"},
        {"spaced name", "key", "a=b"},  {"Main", "; comment", "?"},  {"Other", "# hash comment", "?"},
        {"Missing", "Left", "?"},       {"Main", "Missing", "?"},    {"Main", "Key", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.ident);
        EXPECT_EQ(ini.ReadString(c.section, c.ident, "?"), c.expected);
    }
    // Left is a key, not a section, so SectionExists is false for it.
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_FALSE(ini.SectionExists("Left"));
    EXPECT_TRUE(ini.ValueExists("main", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("Other", "Flag"));
    TStringList list;
    ini.ReadSections(&list);
    EXPECT_EQ(Lines(list), (std::vector<AnsiString>{"Main", "Other", "Spaced Name"}));
    // The list is reused: its earlier contents are replaced, and Other's duplicate Left is listed
    // once.
    ini.ReadSection("main", &list);
    EXPECT_EQ(Lines(list), (std::vector<AnsiString>{"Left", "top", "Width", "Height", "Flag", "Empty"}));
    ini.ReadSection("Other", &list);
    EXPECT_EQ(Lines(list), (std::vector<AnsiString>{"Left"}));
}

TEST_F(IniFileTest, IntegersAndFlagsFallBackToTheDefaultForGarbage) {
    Put(kSample);
    TIniFile ini(FPath);
    struct Case {
        const char* ident;
        int expected;
    } cases[] = {
        {"Left", 100}, {"top", 32}, {"Width", -1}, {"Height", -5}, {"Empty", -1}, {"Missing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        // Width=abc and the empty value both give the default -1, just as a missing key does.
        EXPECT_EQ(ini.ReadInteger("Main", c.ident, -1), c.expected);
    }
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
    // The garbage value yields whichever default is passed, true or false.
    EXPECT_TRUE(ini.ReadBool("Main", "Width", true));
    EXPECT_FALSE(ini.ReadBool("Main", "Width", false));
}

// Each write changes exactly one place of the file and keeps every other line as it was.
TEST_F(IniFileTest, WritesKeepEverythingElse) {
    // A sample that lacks the searched text yields a marker string, so the mismatch shows in the
    // failure instead of passing unnoticed.
    auto replaced = [](AnsiString text, const AnsiString& from, const AnsiString& to) {
        size_t at = text.find(from);
        return at == AnsiString::npos ? AnsiString("not found: " + from)
                                      : text.replace(at, from.size(), to);
    };
    const AnsiString sample = kSample;
    struct Case {
        const char* name;
        std::function<void(TIniFile&)> change;
        AnsiString expected;
    } cases[] = {
        {"replace a value keeping the key's spelling",
         [](TIniFile& ini) { ini.WriteString("main", "LEFT", "200"); },
         replaced(sample, "Left = 100\n", "Left=200\n")},
        {"add a key after the section's last key",
         [](TIniFile& ini) { ini.WriteInteger("OTHER", "Top", 3); },
         replaced(sample, "Left=8\n", "Left=8\nTop=3\n")},
        {"add a section at the end",
         [](TIniFile& ini) { ini.WriteBool("New", "On", true); },
         sample + "\n[New]\nOn=1\n"},
        {"delete a key", [](TIniFile& ini) { ini.DeleteKey("Main", "width"); },
         replaced(sample, "Width=abc\n", "")},
        {"erase a section up to the next one", [](TIniFile& ini) { ini.EraseSection("other"); },
         replaced(sample, "[Other]\nLeft=7\n# hash comment\nLeft=8\n\n; about the next section\n",
                  "")},
        {"delete what is not there", [](TIniFile& ini) { ini.DeleteKey("Main", "Nothing"); },
         sample},
    };
    // The sample is written again for every case, so no change carries into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(sample);
        TIniFile ini(FPath);
        c.change(ini);
        EXPECT_EQ(Get(), c.expected);
    }
}

// y goes right after the last key x, ahead of the comment, and the new section gets a blank
// separator line; all new lines use the file's \r\n.
TEST_F(IniFileTest, CarriageReturnLineEndsAreKept) {
    Put("[A]\r\nx=1\r\n;note\r\n");
    TIniFile ini(FPath);
    ini.WriteInteger("A", "y", 2);
    ini.WriteString("B", "z", "three");
    EXPECT_EQ(Get(), "[A]\r\nx=1\r\ny=2\r\n;note\r\n\r\n[B]\r\nz=three\r\n");
    EXPECT_EQ(ini.ReadInteger("a", "Y", 0), 2);
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndTheFirstWriteCreatesIt) {
    TIniFile ini(FPath);
    EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
    EXPECT_FALSE(ini.SectionExists("S"));
    TStringList list;
    list.Add("stale");
    // ReadSections empties the list first, so "stale" is gone even with no file.
    ini.ReadSections(&list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(FileExists(FPath));
    ini.WriteInteger("S", "K", -3);
    // The first write into a file that does not exist adds no blank line before the section.
    EXPECT_EQ(Get(), "[S]\nK=-3\n");
    EXPECT_EQ(TIniFile(FPath).ReadInteger("s", "k", 0), -3);
}

// The file is replaced, not rewritten in place: a new inode with the old file's mode, and no
// temporary file left beside it. Through a symbolic link the linked file is replaced.
TEST_F(IniFileTest, ReplacesTheFileAtomicallyKeepingItsMode) {
    Put("[S]\nK=1\n");
    // A mode other than the usual default, so keeping it is really tested.
    ASSERT_EQ(chmod(FPath.c_str(), 0640), 0);
    struct stat before {}, after {};
    ASSERT_EQ(stat(FPath.c_str(), &before), 0);
    TIniFile(FPath).WriteInteger("S", "K", 2);
    ASSERT_EQ(stat(FPath.c_str(), &after), 0);
    // A different inode shows the content was written to a new file that took the old one's name.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The mask keeps only permission bits, dropping the file type bits of st_mode.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Get(), "[S]\nK=2\n");
    EXPECT_EQ(Entries(), std::vector<AnsiString>{"settings.ini"});

    // An unchanged value leaves the file alone.
    TIniFile(FPath).WriteInteger("S", "K", 2);
    // Compared with the stat taken after the first write: the same inode means the unchanged value
    // caused no rewrite.
    ASSERT_EQ(stat(FPath.c_str(), &before), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    AnsiString link = FDir + "/link.ini";
    ASSERT_EQ(symlink(FPath.c_str(), link.c_str()), 0);
    TIniFile(link).WriteInteger("S", "K", 3);
    struct stat ls {};
    // lstat looks at the link itself: it is still a symbolic link, and Get reads the target at
    // FPath, which now holds K=3.
    ASSERT_EQ(lstat(link.c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    EXPECT_EQ(Get(), "[S]\nK=3\n");
}

TEST_F(IniFileTest, WriteFailuresRaiseWithTheFileNameAndTheSystemText) {
    struct Case {
        const char* name;
        AnsiString path;
        int error;
    } cases[] = {
        {"folder missing", FDir + "/none/x.ini", ENOENT},
        {"parent is a file", FDir + "/plain/x.ini", ENOTDIR},
        {"the file is a folder", FDir + "/folder", EISDIR},
    };
    // The written file is renamed to plain, so a path under plain hits a regular file where a
    // folder should be (ENOTDIR).
    Put("x");
    ASSERT_EQ(rename(FPath.c_str(), (FDir + "/plain").c_str()), 0);
    ASSERT_EQ(mkdir((FDir + "/folder").c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIniFile ini(c.path);
        // Reading a path that cannot be opened does not throw; it only gives the default.
        EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5);
        try {
            ini.WriteInteger("S", "K", 1);
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            // The message must name the path in double quotes and include the system's text for
            // the expected error code.
            EXPECT_NE(e.Message().find("\"" + c.path + "\""), AnsiString::npos) << e.Message();
            EXPECT_NE(e.Message().find(SysErrorMessage(c.error)), AnsiString::npos) << e.Message();
        }
    }
    // The folder standing at the file's own path is not removed or replaced by the failed write.
    EXPECT_TRUE(DirectoryExists(FDir + "/folder"));
    EXPECT_EQ(Entries(), (std::vector<AnsiString>{"folder", "plain"})); // no temporary left
}

// A line break in a name or value would make new sections or keys appear in the file.
TEST_F(IniFileTest, NamesAndValuesThatWouldBreakTheFileAreRefused) {
    Put("[S]\nK=1\n");
    TIniFile ini(FPath);
    struct Case {
        const char* section;
        const char* ident;
        const char* value;
    } cases[] = {
        {"S", "K", "2\n[Evil]\nX=1"}, {"S", "K", "2\r"},   {"S", "A=B", "1"}, {"S\nX", "K", "1"},
        {"S]x", "K", "1"},            {"", "K", "1"},      {"S", " ", "1"},   {"S", ";K", "1"},
        {"S", "[K", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.ident << "/" << c.value);
        EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException);
    }
    // The file is unchanged, so a refused write does not write part of its content first.
    EXPECT_EQ(Get(), "[S]\nK=1\n");
}

} // namespace
