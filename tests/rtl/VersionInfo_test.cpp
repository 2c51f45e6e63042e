// Version blocks: the stamp of a library read back through the version calls, the search for
// a bare file name, files without a block or with a damaged one, and blocks built at run time.
#include "platform/rtl/VersionInfo.h"

#include "platform/rtl/SysUtils.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

// Declared here and defined in the fixture library, so calling it needs that library linked into
// the test program.
int NvVersionFixture();

namespace {

// A bare file name with no folder, so every lookup through it goes through the module search that
// BareNamesAreFoundInTheLibrarySearchOrder checks.
const char kFixture[] = "libnvver_fixture.so";

// Asks for the block's size first, then reads the block into a buffer of exactly that size; a file
// without a block gives size zero and an empty vector, and the read is skipped.
std::vector<unsigned char> ReadVersion(const char* name) {
    // Preset to a nonzero value so that the check below proves the size call writes zero into the
    // handle rather than leaving it untouched.
    Cardinal handle = 99;
    const Cardinal size = GetFileVersionInfoSizeA(name, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<unsigned char> block(size);
    // With size zero the vector is empty and its data() may be null, so the read is not attempted.
    if (size > 0) {
        EXPECT_TRUE(GetFileVersionInfoA(name, handle, size, block.data()));
    }
    return block;
}

// The text at a path, or "<none>" when the query fails.
AnsiString Query(const std::vector<unsigned char>& block, const char* path) {
    void* value = nullptr;
    unsigned length = 0;
    if (!VerQueryValueA(block.data(), path, &value, &length)) return "<none>";
    const auto* text = static_cast<const char*>(value);
    // A nonzero length must equal the text's characters plus its zero, e.g. 5 for "V2.5"; a length
    // of zero is accepted without that check.
    EXPECT_EQ(length, length ? std::strlen(text) + 1 : 0) << "length counts the zero";
    // The AnsiString copies the text up to its zero, so the result does not point into block.
    return text;
}

// A missing file leaves the stream failed, the two iterators compare equal at once, and the result
// is empty.
std::vector<char> ReadFile(const AnsiString& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const AnsiString& path, const std::vector<char>& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs the body in another current folder (and with an environment variable set, if named).
void WithCurrentFolder(const AnsiString& folder, const std::function<void()>& body) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // An ASSERT failing inside body returns only from the lambda, so the old folder is still
    // restored on the next line.
    body();
    ASSERT_EQ(chdir(old), 0);
}

AnsiString ProgramPath() {
    char buffer[4096];
    // readlink writes no terminating zero, so its count n gives the AnsiString its length; a
    // failed or empty read gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? AnsiString(buffer, std::size_t(n)) : AnsiString();
}

} // namespace

TEST(VersionInfoTest, StampedStringsReadBackUnderTheirLanguage) {
    ASSERT_EQ(NvVersionFixture(), 25); // keeps the library loaded
    const auto block = ReadVersion(kFixture);
    ASSERT_FALSE(block.empty());
    struct Case {
        const char* path;
        const char* text;
    };
    // These paths show that lookup ignores case, that the leading backslash may be left out and a
    // trailing one is ignored, and that a missing key, another language's table or a path below a
    // string value all fail.
    const Case cases[] = {
        {"\\StringFileInfo\\0C0904E4\\ProductName", "Fixture Product"},
        {"\\StringFileInfo\\0C0904E4\\ProductVersion", "V2.5"},
        {"\\StringFileInfo\\0C0904E4\\CompanyName", "Norvanta"},
        {"\\StringFileInfo\\0C0904E4\\FileVersion", "2.5.1.7"},
        {"\\StringFileInfo\\0C0904E4\\Comments", "quote \" backslash \\ end"},
        {"\\StringFileInfo\\0C0904E4\\Private", "kept"},
        {"\\StringFileInfo\\0C0904E4\\Blank", ""},
        {"\\stringfileinfo\\0c0904e4\\productname", "Fixture Product"},
        {"StringFileInfo\\0C0904E4\\ProductName\\", "Fixture Product"},
        {"\\StringFileInfo\\0C0904E4\\LegalCopyright", "<none>"},
        {"\\StringFileInfo\\040904E4\\ProductName", "<none>"},
        {"\\StringFileInfo\\0C0904E4\\ProductName\\Deeper", "<none>"},
        {"\\StringFileInfo", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Query(block, c.path), c.text);
    }
}

TEST(VersionInfoTest, FixedInformationAndTranslation) {
    const auto block = ReadVersion(kFixture);
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    unsigned length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // Copied rather than read through a cast pointer, so where value sits inside the byte buffer
    // cannot matter for the structure's alignment.
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, (2u << 16) | 5u);
    EXPECT_EQ(fixed.dwFileVersionLS, (1u << 16) | 7u);
    EXPECT_EQ(fixed.dwProductVersionMS, (2u << 16) | 5u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0u);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);

    // The translation is one pair of 16-bit values, four bytes, whose halves are the two halves of
    // the table name 0C0904E4 used above.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* pair = static_cast<const unsigned char*>(value);
    // Assembled low byte first, so the check holds whatever the host's byte order.
    EXPECT_EQ(pair[0] | pair[1] << 8, 0x0C09);
    EXPECT_EQ(pair[2] | pair[3] << 8, 0x04E4);
}

// Key names match regardless of case, and every failure here (a missing key, a program without a
// block, a missing file) gives an empty string, the same as a key whose text is blank.
TEST(VersionInfoTest, OneStringOfAFileIsReadFromItsFirstTable) {
    ASSERT_EQ(NvVersionFixture(), 25); // keeps the library loaded
    const struct {
        const char* file;
        const char* key;
        const char* text;
    } cases[] = {
        {kFixture, "ProductName", "Fixture Product"},
        {kFixture, "productversion", "V2.5"},
        {kFixture, "Private", "kept"},
        {kFixture, "Blank", ""},
        {kFixture, "NoSuchKey", ""},
        {"/proc/self/exe", "ProductName", ""}, // a program without a block
        {"/nonexistent/libnone.so", "ProductName", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key);
        EXPECT_EQ(FileVersionString(c.file, c.key), c.text);
    }
}

TEST(VersionInfoTest, ReadingNeedsTheWholeBlock) {
    // A null handle pointer is accepted by the size call.
    const Cardinal size = GetFileVersionInfoSizeA(kFixture, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> buffer(size);
    // Cleared first so that the ERANGE checked next can only come from this call, where a buffer
    // one byte short is refused rather than filled in part.
    errno = 0;
    EXPECT_FALSE(GetFileVersionInfoA(kFixture, 0, size - 1, buffer.data()));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_FALSE(GetFileVersionInfoA(kFixture, 0, size, nullptr));
    void* value = nullptr;
    unsigned length = 0;
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
}

TEST(VersionInfoTest, BareNamesAreFoundInTheLibrarySearchOrder) {
    const AnsiString program = ProgramPath();
    const AnsiString programName = ExtractFileName(program);
    TTempFolder current, listed;
    // A file named like the program in the current folder, which must lose to the program's own
    // folder.
    WriteFile(current.File(programName), {'x'});
    WriteFile(current.File("only-here.so"), {'x'});
    WriteFile(current.File("both.so"), {'x'});
    WriteFile(listed.File("both.so"), {'x'});
    WriteFile(listed.File("on-path.so"), {'x'});
    // An unset variable is saved as empty; for LD_LIBRARY_PATH an empty saved value leads to
    // unsetting it again below.
    const AnsiString oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const AnsiString oldLibraries =
        std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "";

    struct Case {
        const char* name;
        AnsiString expected;
        const char* why;
    };
    WithCurrentFolder(current.Path(), [&] {
        // listed is appended last, so it is searched only after every folder PATH held before.
        setenv("PATH", (oldPath + ":" + listed.Path()).c_str(), 1);
        const Case cases[] = {
            {programName.c_str(), program, "the program's folder before the current one"},
            {"only-here.so", current.File("only-here.so"), "the current folder"},
            {"on-path.so", listed.File("on-path.so"), "a folder of PATH, last"},
            {"both.so", current.File("both.so"), "the current folder before PATH"},
            {"nowhere.so", "", "not found"},
            {"", "", "no name"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            EXPECT_EQ(SearchModuleFile(c.name), c.expected);
        }
        // Set only after the cases above so that they run without it; with it, listed wins over
        // the current folder for both.so.
        setenv("LD_LIBRARY_PATH", listed.Path().c_str(), 1);
        EXPECT_EQ(SearchModuleFile("both.so"), listed.File("both.so"))
            << "LD_LIBRARY_PATH before the current folder";
    });
    setenv("PATH", oldPath.c_str(), 1);
    if (oldLibraries.empty())
        unsetenv("LD_LIBRARY_PATH");
    else
        setenv("LD_LIBRARY_PATH", oldLibraries.c_str(), 1);

    // With the environment restored, the bare fixture name resolves through the loaded library to
    // a full path.
    const AnsiString library = SearchModuleFile(kFixture);
    EXPECT_EQ(ExtractFileName(library), kFixture) << "a loaded module's folder";
    EXPECT_EQ(SearchModuleFile(library), library) << "a name with a folder is taken as it is";
}

TEST(VersionInfoTest, FilesWithoutABlockOrWithADamagedOneGiveNothing) {
    const AnsiString library = SearchModuleFile(kFixture);
    const std::vector<char> good = ReadFile(library);
    ASSERT_FALSE(good.empty());
    // The root node: its length, 52 bytes of fixed information, binary, then its key.
    const char rootHead[] = "\x34\x00\x00\x00VS_VERSION_INFO";
    const auto found =
        std::search(good.begin(), good.end(), rootHead, rootHead + sizeof rootHead - 1);
    ASSERT_NE(found, good.end());
    // The pattern begins at the value's length, two bytes after the node's start, so the root's
    // own length is in the two bytes before the match.
    const std::size_t root = std::size_t(found - good.begin()) - 2;
    // Little-endian: the low byte first, the high byte shifted by 8.
    const std::size_t length =
        std::size_t(std::uint8_t(good[root])) | std::size_t(std::uint8_t(good[root + 1])) << 8;
    // The value of the first string: after its key, its zero and the padding to four bytes.
    const char firstString[] = "ProductName";
    // sizeof counts the zero, so the match needs the key followed by its zero; searching from
    // found skips any earlier match outside the block.
    const auto key = std::search(found, good.end(), firstString, firstString + sizeof firstString);
    ASSERT_NE(key, good.end());
    // Offsets count from the root: the key's offset plus 11 characters and the zero, rounded up to
    // four. A key at root + 100 gives (100 + 12 + 3) & ~3 = 112, so the value starts at root +
    // 112.
    const std::size_t value = root + ((std::size_t(key - good.begin()) - root + 12 + 3) & ~3u);

    struct Case {
        const char* name;
        std::function<void(std::vector<char>&)> damage;
        int error;
    };
    const Case cases[] = {
        {"not an ELF file", [](std::vector<char>& b) { b[1] = 'X'; }, EINVAL},
        {"cut before the section headers", [](std::vector<char>& b) { b.resize(200); }, EINVAL},
        {"root longer than its section",
         [&](std::vector<char>& b) { b[root] = char(0xFF), b[root + 1] = char(0x7F); }, EINVAL},
        {"root shorter than its header",
         [&](std::vector<char>& b) { b[root] = 4, b[root + 1] = 0; }, EINVAL},
        {"text without its zero",
         [&](std::vector<char>& b) {
             // "Fixture Product" is 15 characters plus its zero, so these 16 bytes overwrite the
             // whole value including the zero.
             for (std::size_t i = value; i < value + 16; ++i) b[i] = 'x';
         },
         EINVAL},
        {"key running to the end",
         [&](std::vector<char>& b) {
             // Fills from the key, which starts 6 bytes into the root, to the root's end, so the
             // key never ends inside the root.
             for (std::size_t i = root + 6; i < root + length; ++i) b[i] = 'k';
         },
         EINVAL},
        {"another root", [&](std::vector<char>& b) { b[root + 6] = 'X'; }, EINVAL},
        {"section renamed",
         [&](std::vector<char>& b) {
             // sizeof counts the zero, so only the whole zero-ended section name matches; changing
             // its second character leaves the file without that section, which is reported as
             // ENODATA, not as damage.
             const char name[] = NV_VERSION_SECTION_NAME;
             auto at = std::search(b.begin(), b.end(), name, name + sizeof name);
             ASSERT_NE(at, b.end());
             at[1] = 'X';
         },
         ENODATA},
    };
    TTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damages do not add up; every case writes the same file
        // again.
        std::vector<char> bytes = good;
        c.damage(bytes);
        const AnsiString path = folder.File("damaged.so");
        WriteFile(path, bytes);
        errno = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
        EXPECT_EQ(errno, c.error);
        // A buffer as big as the whole file, so a refusal cannot come from the buffer being too
        // small.
        std::vector<unsigned char> buffer(good.size());
        EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, Cardinal(buffer.size()), buffer.data()));
    }
    // The program itself carries no block; a missing file is no file.
    errno = 0;
    // The program's bare name is found through its own folder by the search order above.
    EXPECT_EQ(GetFileVersionInfoSizeA(ExtractFileName(ProgramPath()).c_str(), nullptr), 0u);
    EXPECT_EQ(errno, ENODATA);
    errno = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA("no-such-library.so", nullptr), 0u);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetFileVersionInfoSizeA(folder.Path().c_str(), nullptr), 0u) << "a folder";
}

namespace {
constexpr TVersionString kSample[] = {{"ProductName", "Sample"}, {"ProductVersion", ""}};
constexpr TVersionBlockSpec kSampleSpec{{1, 4, 0, 0}, {1, 4, 0, 0}, "040904E4", kSample, 2,
                                        VFT_APP};
// The template argument is the size computed from the same spec, so the array is exactly as long
// as the block; the static_assert checks that the root's length in its first two bytes equals it.
constexpr auto kSampleBlock = MakeVersionBlock<VersionBlockSize(kSampleSpec)>(kSampleSpec);
static_assert((kSampleBlock[0] | kSampleBlock[1] << 8) == kSampleBlock.size(),
              "a stamp is built whole at compile time");
} // namespace

TEST(VersionInfoTest, BlocksBuiltAtRunTimeMatchTheStampsAndReadBack) {
    const std::vector<unsigned char> block = BuildVersionBlock(kSampleSpec);
    EXPECT_EQ(block, std::vector<unsigned char>(kSampleBlock.begin(), kSampleBlock.end()));
    EXPECT_EQ(block[0] | block[1] << 8, int(block.size())) << "the root spans the block";
    EXPECT_EQ(Query(block, "\\StringFileInfo\\040904E4\\ProductName"), "Sample");
    EXPECT_EQ(Query(block, "\\StringFileInfo\\040904E4\\ProductVersion"), "");
    EXPECT_EQ(Query(block, "\\StringFileInfo\\0C0904E4\\ProductName"), "<none>");

    // A default spec with no strings still builds a block that can be queried; only the lookup
    // fails.
    const TVersionBlockSpec none{};
    EXPECT_EQ(Query(BuildVersionBlock(none), "\\StringFileInfo\\0C0904E4\\ProductName"), "<none>");

    // 70000 characters exceed what a 16-bit node length can hold (at most 65535), so building is
    // expected to throw EConvertError.
    const AnsiString huge(70000, 'x');
    const TVersionString big[] = {{"Comments", huge.c_str()}};
    TVersionBlockSpec tooLarge;
    tooLarge.Strings = big;
    tooLarge.StringCount = 1;
    EXPECT_THROW(BuildVersionBlock(tooLarge), EConvertError);
}
