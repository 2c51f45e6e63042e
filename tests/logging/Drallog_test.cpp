// The log component: its stored properties, the window made in Loaded, the line notification
// stream, and what it does without a window.
#include "logging/Drallog.h"

#include "logging/Log.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "tests/logging/LogTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <unistd.h>

using namespace logtest;

namespace {

// A form for stored log components: its method is what OnEvent names in a form file.
class TLogHost : public TComponent {
    NV_CLASS(TLogHost, TComponent)
public:
    using TComponent::TComponent;
    std::vector<AnsiString> Streams;
    // Checks that the sender is a TDralLog and that the stream is rewound to 0. It keeps the
    // contents with their exact size, since the stream holds no terminator.
    void LogEvent(TObject* Sender, TMemoryStream* ms) {
        EXPECT_NE(dynamic_cast<TDralLog*>(Sender), nullptr);
        EXPECT_EQ(ms->Position(), 0);
        Streams.emplace_back(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
    }
    // Registering LogEvent by name lets a form file's "OnEvent = LogEvent" resolve to this method.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TLogHost> b(info);
        b.Method("LogEvent", &TLogHost::LogEvent);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TLogHost, TComponent)

// Owners whose class name is, or is not, the log component's in another case.
class TDRALLOG : public TDralLog {
    NV_CLASS(TDRALLOG, TDralLog)
public:
    using TDralLog::TDralLog;
};
NV_IMPLEMENT_CLASS(TDRALLOG, TDralLog)

class TMyDralLog : public TDralLog {
    NV_CLASS(TMyDralLog, TDralLog)
public:
    using TDralLog::TDralLog;
};
NV_IMPLEMENT_CLASS(TMyDralLog, TDralLog)

// Files of the default relative path land in the test's folder, the working folder here.
class DralLogTest : public LogTest {
protected:
    // Classes are registered so the form reader can create them by name. The working folder is
    // switched to the test folder so the default relative path writes inside it. Dialog records
    // are cleared so each test sees only its own dialogs.
    void SetUp() override {
        LogTest::SetUp();
        RegisterClasses({TDralLog::StaticClass(), TLogHost::StaticClass()});
        ASSERT_TRUE(getcwd(SavedFolder, sizeof SavedFolder));
        ASSERT_EQ(chdir(Folder.c_str()), 0);
        ClearMessageDlgRecords();
    }
    // The host goes first, destroying its components and their windows while still inside the test
    // folder. DeleteAll removes any windows left over, and only then is the old folder restored.
    void TearDown() override {
        Host.reset();
        TLog::DeleteAll();
        EXPECT_EQ(chdir(SavedFolder), 0);
        LogTest::TearDown();
    }

    // A loaded component owned by the host, its OnEvent going to the host.
    template <typename T = TDralLog> T* Loaded(const AnsiString& title = "Event") {
        auto* log = new T(Host.get());
        log->setTitle(title);
        log->setHistory(0);
        log->SetOnEvent(TLogEvent(Host.get(), &TLogHost::LogEvent));
        log->Loaded();
        return log;
    }
    // The default file name pattern turns each %P into a folder separator, as this path shows.
    std::filesystem::path DefaultDayFile() const { return Folder / "log/2007/Nov/19.Log"; }

    std::unique_ptr<TLogHost> Host = std::make_unique<TLogHost>(nullptr);
    char SavedFolder[4096] = {};
};

// Without Loaded there is no window: Show, Hide, Close and Log do nothing, and no log module is
// registered.
TEST_F(DralLogTest, ConstructionGivesTheStartValuesAndNoWindow) {
    TDralLog log(nullptr);
    EXPECT_EQ(log.getStyle(), eDralText);
    EXPECT_EQ(log.getTitle(), "Event");
    EXPECT_EQ(log.getFilePath(), ".\\log\\");
    EXPECT_EQ(log.getFileName(), "yyyy%Pmmm%Pdd");
    EXPECT_EQ(log.getFileExt(), ".Log");
    EXPECT_EQ(log.getTimeStamp(), "hh:nn:ss");
    EXPECT_EQ(log.getHistory(), 5);
    EXPECT_EQ(log.getCacheTime(), 60);
    EXPECT_EQ(log.getCacheLines(), 30);
    EXPECT_FALSE(log.getVisible());
    EXPECT_FALSE(log.OnEvent());
    EXPECT_EQ(log.getLog(), nullptr);
    log.Show();
    log.Hide();
    log.Close();
    log.Log("dropped");
    EXPECT_EQ(TLog::tlLogModules, nullptr);
}

// Besides comparing values, the test writes the loaded form again, and it must give the same text.
// The reader's Loaded makes the window, whose visibility follows the stored Visible.
TEST_F(DralLogTest, StoredFormsReloadEveryValue) {
    struct Case {
        const char* what;
        std::function<void(TDralLog*)> change;
    };
    const Case cases[] = {
        {"defaults", [](TDralLog*) {}},
        {"everything changed",
         [](TDralLog* log) {
             log->setStyle(eDralReport);
             log->setTitle("Radar");
             log->setFilePath("logs\\");
             log->setFileName("yyyy%Pmm%Pdd");
             log->setFileExt(".txt");
             log->setTimeStamp("hh:nn ");
             log->setHistory(2);
             log->setCacheTime(600);
             log->setCacheLines(50);
             log->setVisible(true);
             // A form file names a method of its root.
             log->SetOnEvent(TLogEvent(static_cast<TLogHost*>(log->Owner()), &TLogHost::LogEvent));
         }},
        {"the other start values as stored values",
         [](TDralLog* log) {
             log->setCacheTime(0);
             log->setCacheLines(0);
             log->setHistory(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLogHost source(nullptr);
        source.SetName("Host");
        auto* written = new TDralLog(&source);
        written->SetName("DralLog1");
        c.change(written);
        const AnsiString text = WriteComponentToText(&source);

        TLogHost target(nullptr);
        ReadComponentFromText(text, &target);
        auto* read = dynamic_cast<TDralLog*>(target.FindComponent("DralLog1"));
        ASSERT_NE(read, nullptr) << text;
        EXPECT_EQ(read->getStyle(), written->getStyle());
        EXPECT_EQ(read->getTitle(), written->getTitle());
        EXPECT_EQ(read->getFilePath(), written->getFilePath());
        EXPECT_EQ(read->getFileName(), written->getFileName());
        EXPECT_EQ(read->getFileExt(), written->getFileExt());
        EXPECT_EQ(read->getTimeStamp(), written->getTimeStamp());
        EXPECT_EQ(read->getHistory(), written->getHistory());
        EXPECT_EQ(read->getCacheTime(), written->getCacheTime());
        EXPECT_EQ(read->getCacheLines(), written->getCacheLines());
        EXPECT_EQ(read->getVisible(), written->getVisible());
        EXPECT_EQ(bool(read->OnEvent()), bool(written->OnEvent()));
        EXPECT_EQ(WriteComponentToText(&target), text) << "stored again unchanged";
        ASSERT_NE(read->getLog(), nullptr) << "the reader's Loaded makes the window";
        EXPECT_EQ(read->getLog()->Visible(), written->getVisible());
    }
}

// Values at their defaults are left out of the text. Title is the exception and is written even at
// its default "Event".
TEST_F(DralLogTest, DefaultsAreLeftOutOfTheStoredForm) {
    TLogHost source(nullptr);
    source.SetName("Host");
    (new TDralLog(&source))->SetName("DralLog1");
    const AnsiString text = WriteComponentToText(&source);
    for (const char* absent : {"LogStyle", "History", "CacheTime", "CacheLines", "Visible",
                               "OnEvent"})
        EXPECT_EQ(text.find(absent), AnsiString::npos) << absent << " in\n" << text;
    EXPECT_NE(text.find("Title = 'Event'"), AnsiString::npos) << text;
}

// The settings made before Loaded are handed to the window. The extension loses its dot and the
// time stamp loses its trailing spaces. A cache time of 7 seconds becomes a 7000 ms save timer. A
// history of 2 reads the current day's file and the day before, which is missing and shows a
// notice. The text logged before Loaded is dropped.
TEST_F(DralLogTest, LoadedHandsTheSettingsOverFileSettingsBeforeTheHistory) {
    std::filesystem::create_directories(Folder / "radar/2007/11");
    std::ofstream(Folder / "radar/2007/11/19.txt") << "08:00:00 reloaded line\n";
    auto* log = new TDralLog(Host.get());
    log->setTitle("Radar");
    log->setFilePath("radar/");
    log->setFileName("yyyy%Pmm%Pdd");
    log->setFileExt(".txt");
    log->setTimeStamp("hh:nn   ");
    log->setCacheLines(4);
    log->setCacheTime(7);
    log->setHistory(2);
    log->setVisible(true);
    EXPECT_EQ(log->getLog(), nullptr) << "no window before Loaded";
    log->Log("dropped before Loaded");
    log->Loaded();

    TLog* w = log->getLog();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Owner(), log);
    EXPECT_EQ(w->Name(), "RadarLog");
    EXPECT_EQ(w->Caption(), "Radar Log - [ Mon, 19 Nov ]");
    EXPECT_EQ(w->getFilePath(), "radar/");
    EXPECT_EQ(w->getFileName(), "yyyy%Pmm%Pdd");
    EXPECT_EQ(w->getFileExt(), "txt") << "the history built names with it";
    EXPECT_EQ(log->getFileExt(), ".txt") << "the component keeps its own value";
    EXPECT_EQ(w->getTimeStamp(), "hh:nn");
    EXPECT_EQ(w->getCacheLines(), 4);
    EXPECT_EQ(w->getCacheTime(), 7);
    EXPECT_EQ(w->getHistory(), 2);
    EXPECT_TRUE(w->timSave->Enabled());
    EXPECT_EQ(w->timSave->Interval(), 7000u);
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(TLog::iLastRecordDay, int(At(2007, 11, 19)));
    EXPECT_EQ(Lines(w), (std::vector<AnsiString>{
                            "08:00:00 reloaded line", "[ Sun, 18 Nov ]",
                            "...File 'radar/2007/11/18.txt' not found"}));
    EXPECT_TRUE(w->Add()) << "nothing logged before Loaded is pending";
    log->Loaded();
    EXPECT_EQ(log->getLog(), w) << "a second Loaded changes nothing";
}

// The stream is the title, the stamp with one trailing space, and the text, each followed by CRLF.
// Spaces at the end of the stamp format are trimmed first, and the title and text are passed on as
// they are, including any line breaks inside them.
TEST_F(DralLogTest, TheNotificationStreamHoldsTitleStampAndTextEachEndedByCrLf) {
    struct Case {
        const char* title;
        const char* stamp;
        const char* text;
        const char* stream;
    };
    const Case cases[] = {
        {"Event", "hh:nn:ss", "hello", "Event\r\n14:03:27 \r\nhello\r\n"},
        {"Event", "hh:nn:ss    ", "hello", "Event\r\n14:03:27 \r\nhello\r\n"},
        {"Radar", "hh:nn", "", "Radar\r\n14:03 \r\n\r\n"},
        {"two\r\nlines", "hh:nn:ss", "a\nb", "two\r\nlines\r\n14:03:27 \r\na\nb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        Host->Streams.clear();
        auto* log = new TDralLog(Host.get());
        log->setTitle(c.title);
        log->setTimeStamp(c.stamp);
        log->setHistory(0);
        log->SetOnEvent(TLogEvent(Host.get(), &TLogHost::LogEvent));
        log->Loaded();
        log->Log(c.text);
        ASSERT_TRUE(PumpUntilLines(log->getLog(), 1));
        ASSERT_EQ(Host->Streams.size(), 1u);
        EXPECT_EQ(Host->Streams[0], c.stream);
        // The stamp part of the window line is its length minus the text. For "Event", "hello" and
        // a nine-character stamp: 5 + 9 + 5 + 6 for the three CRLFs gives 25.
        const std::size_t stamp = Lines(log->getLog())[0].size() - std::strlen(c.text);
        EXPECT_EQ(Host->Streams[0].size(), std::strlen(c.title) + stamp + std::strlen(c.text) + 6);
        // Each component is deleted so its window does not count in the next case.
        delete log;
    }
}

// The owner's class name must equal the log component's, with case ignored. TDRALLOG is notified;
// a derived class with another name is not.
TEST_F(DralLogTest, OnlyAnOwnerOfExactlyTheLogComponentsClassIsNotified) {
    struct Case {
        const char* what;
        std::function<TDralLog*()> make;
        bool notified;
    };
    const Case cases[] = {
        {"TDralLog", [this] { return Loaded<TDralLog>("A"); }, true},
        {"same name in other case", [this] { return Loaded<TDRALLOG>("B"); }, true},
        {"derived class", [this] { return Loaded<TMyDralLog>("C"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host->Streams.clear();
        TDralLog* log = c.make();
        log->Log("line");
        ASSERT_TRUE(PumpUntilLines(log->getLog(), 1));
        EXPECT_EQ(Host->Streams.size(), c.notified ? 1u : 0u);
        delete log;
    }
    // A window owned by any other component notifies nobody and still shows its lines.
    TComponent other(nullptr);
    // The window is owned by other and goes away with it.
    auto* w = new TLog(&other);
    w->setFilePath("plain/");
    w->Log("line");
    EXPECT_TRUE(w->Add());
    EXPECT_EQ(Lines(w).front(), "14:03:27 line");
}

// Broadcast is static and reaches the window of each loaded component. Both notify the host, and
// the pump waits for up to 60000 ms.
TEST_F(DralLogTest, BroadcastReachesTheWindowsOfEveryComponent) {
    TDralLog* a = Loaded("A");
    TDralLog* b = Loaded("B");
    TDralLog::Broadcast("to everyone");
    ASSERT_TRUE(MainLoop().PumpUntil(
        [&] { return Host->Streams.size() == 2; }, 60000));
    for (TDralLog* log : {a, b}) EXPECT_EQ(Lines(log->getLog()).front(), "14:03:27 to everyone");
}

// Style 7 is none of the three log styles. Loaded shows one error dialog with only Cancel and
// makes no window. After that, logging, showing and broadcasting find nothing and raise nothing.
TEST_F(DralLogTest, AnInvalidStyleLeavesNoWindowAndDropsTexts) {
    auto* log = new TDralLog(Host.get());
    log->setStyle(eLogStyle(7));
    log->Loaded();
    EXPECT_EQ(log->getLog(), nullptr);
    ASSERT_EQ(MessageDlgRecords().size(), 1u);
    const TMessageDlgRecord& box = MessageDlgRecords()[0];
    EXPECT_EQ(box.Text, "Log must be either Text, Binary, or Report");
    EXPECT_EQ(box.DlgType, mtError);
    EXPECT_EQ(box.Buttons, MsgDlgButtons({mbCancel}));
    EXPECT_EQ(box.Result, mrCancel);
    log->Log("dropped");
    log->Show();
    TDralLog::Broadcast("nobody");
    EXPECT_EQ(TLog::tlLogModules, nullptr);
}

// Once loaded, each setter is passed on to the window at once. The cache time is given in seconds
// and becomes the timer's interval in milliseconds.
TEST_F(DralLogTest, SettingsMadeAfterLoadingReachTheWindow) {
    TDralLog* log = Loaded();
    TLog* w = log->getLog();
    log->setTitle("Radar");
    EXPECT_EQ(w->Name(), "RadarLog");
    log->setTimeStamp("hh:nn  ");
    EXPECT_EQ(w->getTimeStamp(), "hh:nn");
    log->setCacheLines(2);
    EXPECT_EQ(w->getCacheLines(), 2);
    log->setCacheTime(9);
    EXPECT_EQ(log->getCacheTime(), 9);
    EXPECT_EQ(w->timSave->Interval(), 9000u) << "the save timer takes the new period";
    EXPECT_TRUE(w->timSave->Enabled());
    log->setFileExt(".Log");
    log->setFilePath("elsewhere/");
    log->setFileName("yyyy%Pmm");
    EXPECT_EQ(w->getFilePath(), "elsewhere/");
    log->setVisible(true);
    EXPECT_TRUE(w->Visible());
    log->setVisible(false);
    EXPECT_FALSE(w->Visible());
    log->Show();
    EXPECT_TRUE(w->Visible());
    log->Hide();
    EXPECT_FALSE(w->Visible());

    std::filesystem::create_directories(Folder / "elsewhere/2007");
    std::ofstream(Folder / "elsewhere/2007/11.Log") << "09:00:00 from the file\n";
    w->lbEventList->Items()->Add("shown before");
    // Setting the history reloads the window from the file named by the new path and pattern,
    // replacing the line added by hand.
    log->setHistory(1);
    EXPECT_EQ(Lines(w), std::vector<AnsiString>{"09:00:00 from the file"});
    EXPECT_EQ(log->getFileExt(), ".Log");
}

// DeleteAll destroys the window under the component. getLog then returns null, and the calls that
// follow must go on without it.
TEST_F(DralLogTest, AComponentWhoseWindowWasDestroyedGoesOnWithoutOne) {
    TDralLog* log = Loaded();
    TLog::DeleteAll();
    EXPECT_EQ(log->getLog(), nullptr);
    log->Log("dropped");
    log->Show();
    log->setTitle("Still fine");
    log->setHistory(1);
    delete log;
}

// Deleting the component delivers the texts still pending, once each and in order, to both the
// host and the default day file.
TEST_F(DralLogTest, DestructionShowsNotifiesAndSavesPendingTexts) {
    TDralLog* log = Loaded();
    log->Log("one");
    log->Log("two");
    delete log;
    EXPECT_EQ(ReadAll(DefaultDayFile()), "14:03:27 one\n14:03:27 two\n");
    EXPECT_EQ(Host->Streams, (std::vector<AnsiString>{"Event\r\n14:03:27 \r\none\r\n",
                                                      "Event\r\n14:03:27 \r\ntwo\r\n"}));
}

// Resetting the host destroys the component together with its form. The text must still reach the
// file.
TEST_F(DralLogTest, AFormGoingAwaySavesItsLogsTextsWithoutCallingIntoItself) {
    TDralLog* log = Loaded();
    log->Log("last words");
    Host.reset();
    EXPECT_EQ(ReadAll(DefaultDayFile()), "14:03:27 last words\n");
}

} // namespace
