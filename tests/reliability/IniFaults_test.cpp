// The placement INI file when it is a folder, cannot be read, or holds garbage. Reading it
// never stops a form from showing; a save that fails reaches the caller as an INI error,
// and the log window, whose closing saves its placement, reports it and goes on: its lines
// still reach the day file.
#include "logging/Log.h"
#include "valwin/Valwin.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/HeadlessBackend.h"
#include "tests/logging/LogTesting.h"
#include "tests/reliability/Reliability.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace logtest;
namespace fs = std::filesystem;

namespace {

struct TReports : TObject {
    std::vector<AnsiString> messages;
    void OnException(TObject*, Exception* e) { messages.push_back(e->Message()); }
};

class IniFaultTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        Application->OnException = TExceptionEvent(&Reports, &TReports::OnException);
    }
    void TearDown() override {
        Application->OnException = nullptr;
        if (fs::exists(Ini())) chmod(Ini().c_str(), 0644);
        LogTest::TearDown();
    }
    // The keeper's INI file: the program's name with ".ini" (the fixture names the program).
    fs::path Ini() const { return Folder / "logtest.ini"; }

    TReports Reports;
};

TEST_F(IniFaultTest, TheLogWindowShowsAndSavesItsLinesWhateverTheIniFileIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool saveFails;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, true},
        {"unreadable",
         [](const fs::path& p) {
             std::ofstream(p) << "[EventLog]\nLeft=5\n";
             chmod(p.c_str(), 0);
         },
         true},
        {"garbage",
         [](const fs::path& p) {
             std::mt19937 random(15);
             std::string bytes(4096, '\0');
             for (char& c : bytes) c = char(random());
             std::ofstream(p, std::ios::binary) << bytes << "\n[EventLog\nLeft==\n=Top\n";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Ini());
        c.make(Ini());
        Reports.messages.clear();
        // Root would read the unreadable file all the same.
        reliability::TFilePermissionsApply permissions;
        TLog* w = NewWindow();
        w->setHistory(0);
        w->SetBounds(21, 341, 345, 599);
        w->Show(); // restores the placement: nothing readable puts the window in the corner
        EXPECT_TRUE(w->Visible());
        EXPECT_EQ(w->Left(), 0);
        EXPECT_EQ(w->Top(), 0);
        w->Log("kept");
        ASSERT_TRUE(PumpUntilLines(w, 1));
        delete w; // closes the window, which saves its placement
        if (c.saveFails) {
            ASSERT_EQ(Reports.messages.size(), 1u);
            EXPECT_NE(Reports.messages[0].find(Ini().string()), AnsiString::npos)
                << Reports.messages[0];
        } else {
            EXPECT_TRUE(Reports.messages.empty());
            EXPECT_EQ(TIniFile(Ini().string()).ReadInteger("EventLog", "Left", -1), 0);
        }
        EXPECT_EQ(ReadAll(DayFile()), "14:03:27 kept\n");
        std::filesystem::remove(DayFile());
    }
}

// A FIFO, a device or a file of many megabytes where the INI file belongs: it reads as an empty
// file at once, a write raises the INI error naming it and leaves it in place, and the log
// window shows and closes as with any INI file it cannot use. Each case runs in a child
// process, where waiting on the FIFO or reading the device without end is stopped.
TEST_F(IniFaultTest, AFifoADeviceOrAHugeFileIsAnIniFileThatCannotBeRead) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
        int error;
    };
    const Case cases[] = {
        {"FIFO", reliability::MakeFifo, ENotRegularFile},
        {"link to /dev/zero", reliability::LinkTo("/dev/zero"), ENotRegularFile},
        {"64 MB", [](const fs::path& p) { return truncate(p.c_str(), 64 << 20) == 0; }, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Ini());
        if (c.error == EFBIG) std::ofstream(Ini()) << "[EventLog]\nLeft=5\n";
        ASSERT_TRUE(c.make(Ini()));
        const std::string error = "Cannot write INI file \"" + Ini().string() + "\". " +
                                  SysErrorMessage(c.error);
        const reliability::TChildResult file = reliability::RunInChild([&] {
            TIniFile ini(Ini().string());
            std::string text = ini.ReadString("EventLog", "Left", "none");
            try {
                ini.WriteInteger("EventLog", "Left", 7);
                text += "\nwritten";
            } catch (const EIniFileException& e) {
                text += "\n" + e.Message();
            }
            return text;
        });
        EXPECT_TRUE(file.Finished) << "the INI file was waited on or read without end";
        if (file.Finished) {
            EXPECT_EQ(file.Text, "none\n" + error);
        }

        const reliability::TChildResult window = reliability::RunInChild([&] {
            TLog* w = NewWindow();
            w->setHistory(0);
            w->SetBounds(21, 341, 345, 599);
            w->Show();
            std::string text = std::to_string(w->Left()) + "," + std::to_string(w->Top());
            delete w; // saves the placement
            for (const AnsiString& message : Reports.messages) text += "\n" + message;
            return text;
        });
        EXPECT_TRUE(window.Finished) << "the window waited on the INI file";
        if (window.Finished) {
            EXPECT_EQ(window.Text, "0,0\n" + error);
        }
        EXPECT_EQ(fs::is_regular_file(Ini()), c.error == EFBIG) << "the file was replaced";
    }
}

// Values anyone may have typed into the file. The keeper applies what reads as a number and
// pulls the form onto the desktop as far as its size allows; a size too large to paint is
// refused when the form is painted, instead of taking the memory of the process.
TEST_F(IniFaultTest, StoredValuesOutsideEveryRangeNeitherCrashNorExhaustMemory) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string ini;
        TRect bounds; // left, top, width, height after the restore
        bool paints;
    };
    const Case cases[] = {
        {"overflowing numbers", "Left=99999999999999999999\nTop=-99999999999999999999\n",
         {0, 0, 400, 300}, true},
        {"extremes", "Left=2147483647\nTop=-2147483648\n", {1520, 0, 400, 300}, true},
        {"hex and blanks", " Left = $7FFFFFFF \nTop=0x20\n", {1520, 32, 400, 300}, true},
        {"NUL bytes", "Left=1\0\0\nTop=\0\n"s, {1, 0, 400, 300}, true},
        {"negative size", "Width=-2147483648\nHeight=-1\n", {0, 0, 0, 0}, true},
        {"large size", "Width=50000\nHeight=50000\n", {1920 - 50000, 1080 - 50000, 50000, 50000},
         false},
        {"huge size", "Width=2147483647\nHeight=2147483647\nLeft=-5\n",
         {0, 1080 - 2147483647, 2147483647, 2147483647}, false},
    };
    THeadlessBackend::Current()->SetDesktopRect({0, 0, 1920, 1080});
    TValWin::ForgetDesktop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(Ini(), std::ios::binary | std::ios::trunc);
            out << "[Main]\n" << c.ini;
        }
        auto* form = new TForm(nullptr, 0);
        form->SetName("Main");
        form->SetBounds(100, 50, 400, 300);
        auto* keeper = new TValWin(form);
        keeper->SetRestoreSize(true);
        keeper->SetOnScreen(true);
        keeper->Attach();
        form->Show();
        MainLoop().ProcessMessages();
        EXPECT_EQ(form->Left(), c.bounds.Left);
        EXPECT_EQ(form->Top(), c.bounds.Top);
        EXPECT_EQ(form->Width(), c.bounds.Right);
        EXPECT_EQ(form->Height(), c.bounds.Bottom);
        TBitmap picture;
        if (c.paints) {
            form->RenderTo(picture);
            EXPECT_EQ(picture.Width(), form->Width());
        } else {
            EXPECT_THROW(form->RenderTo(picture), EOutOfResources);
        }
        form->Close();
        delete form;
    }
}

} // namespace
