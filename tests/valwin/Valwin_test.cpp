// The window placement keeper on the headless display: naming and the desktop measurement,
// restore and save over INI contents and desktop sizes, its place before the form's own
// handlers, the wait after a show and how every wait ends, form-file round trips.
#include "valwin/Valwin.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A form whose own handlers record what they saw when they ran.
class TRecordingForm : public TForm {
    // Registers the class with the platform's class machinery, paired with NV_IMPLEMENT_CLASS
    // below.
    NV_CLASS(TRecordingForm, TForm)
public:
    explicit TRecordingForm(TComponent* AOwner) : TForm(AOwner, 0) {}
    std::vector<std::string> Calls;
    // INT_MIN means the show handler never ran. A real read tells where the form stood when the
    // form's own OnShow got control.
    int LeftAtShow = INT_MIN;
    // Read from the INI file rather than from the form, so the value shows whether the keeper had
    // already saved when the form's own OnClose ran. It stays INT_MIN when the key is absent.
    int StoredLeftAtClose = INT_MIN;
    TObject* LastSender = nullptr;
    // The action this form's close handler hands back, so a case can check that the keeper leaves
    // caHide or caNone as the form chose it.
    TCloseAction NextAction = caHide;
    // Set by the fixture to the same prog.ini the keeper writes, so FormClose reads what the
    // keeper saved.
    AnsiString IniPath;
    void FormShow(TObject* Sender) {
        Calls.push_back("show");
        LastSender = Sender;
        LeftAtShow = Left();
    }
    void FormClose(TObject* Sender, TCloseAction& Action) {
        Calls.push_back("close");
        LastSender = Sender;
        // Read under the form's Name(), which is the section the keeper files the placement under.
        StoredLeftAtClose = TIniFile(IniPath).ReadInteger(Name(), "Left", INT_MIN);
        Action = NextAction;
    }
    // A second handler that differs from FormShow, so event comparisons can tell whose handler is
    // installed.
    void OtherShow(TObject*) { Calls.push_back("other show"); }
};
NV_IMPLEMENT_CLASS(TRecordingForm, TForm)

struct Place {
    int Left, Top, Width, Height;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "{" << p.Left << ", " << p.Top << ", " << p.Width << ", " << p.Height << "}";
}

Place PlaceOf(const TForm* f) { return {f->Left(), f->Top(), f->Width(), f->Height()}; }

THeadlessBackend* Display() { return THeadlessBackend::Current(); }

class ValWinTest : public ::testing::Test {
protected:
    // Setting the executable name to dir/prog puts the keeper's file at dir/prog.ini, which
    // IniPath() reads back. The desktop starts at 1920x1080 and is forgotten, so each test
    // measures afresh.
    void SetUp() override {
        ASSERT_NE(Display(), nullptr);
        Temp = std::make_unique<TTempFolder>("valwin_test");
        dir = Temp->Path();
        Application->SetExeName(dir + "/prog");
        SetDesktop(1920, 1080);
        form = NewForm();
    }
    // The desktop measurement is kept for the whole process, so every backend setting a case
    // changed (rect, measurability, handle) is put back and the measurement forgotten. Without
    // this the next test would inherit a stale or failed desktop.
    void TearDown() override {
        delete form;
        Application->SetExeName("");
        Display()->SetDesktopRect({0, 0, 1920, 1080});
        Display()->SetDesktopMeasurable(true);
        Display()->SetDesktopHandle(1);
        TValWin::ForgetDesktop();
        Temp.reset();
    }

    // The desktop the next keeper measures.
    static void SetDesktop(int width, int height) {
        Display()->SetDesktopRect({0, 0, width, height});
        TValWin::ForgetDesktop();
    }

    // Starts every form at {100, 50, 400, 300}, the place the restore cases treat as the state
    // before reading the file.
    TRecordingForm* NewForm() {
        auto* f = new TRecordingForm(nullptr);
        f->SetName("Main");
        f->SetCaption("Placement");
        f->SetBounds(100, 50, 400, 300);
        f->IniPath = IniPath();
        return f;
    }
    // The button is owned and parented by the form, so it goes away with the form and counts among
    // the controls the wait disables.
    TButton* AddButton(const char* name, int left) {
        auto* b = new TButton(form);
        b->SetName(name);
        b->SetParent(form);
        b->SetBounds(left, 10, 75, 25);
        b->SetCaption(name);
        return b;
    }

    AnsiString IniPath() const { return dir + "/prog.ini"; }
    // A null text removes the file, which gives the first-run case. Binary mode writes the text
    // byte for byte.
    void WriteIni(const char* text) const {
        if (!text) {
            fs::remove(IniPath());
            return;
        }
        std::ofstream(IniPath(), std::ios::binary) << text;
    }
    std::string IniText() const {
        std::ifstream in(IniPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Bounded at five seconds; false when the keeper is still waiting at the end.
    static bool PumpUntilIdle(const TValWin* keeper) {
        return MainLoop().PumpUntil([keeper] { return !keeper->Waiting(); }, 5000);
    }

    std::unique_ptr<TTempFolder> Temp;
    std::string dir;
    TRecordingForm* form = nullptr;
};

} // namespace

TEST_F(ValWinTest, TakesItsNameFromTheFormAndStartsAtZero) {
    auto* keeper = new TValWin(form);
    EXPECT_EQ(keeper->Name(), "ValWin_Main");
    EXPECT_EQ(keeper->Form(), form);
    EXPECT_FALSE(keeper->RestoreSize());
    EXPECT_FALSE(keeper->OnScreen());
    EXPECT_FALSE(keeper->Delay());
    EXPECT_EQ(keeper->Timeout(), 0);
    EXPECT_FALSE(keeper->Waiting());
    // The name is the form's: a second keeper on the same form is refused.
    EXPECT_THROW(new TValWin(form), EComponentError);
    EXPECT_EQ(form->ComponentCount(), 1);
}

TEST_F(ValWinTest, RefusesAnOwnerThatIsNotAForm) {
    TComponent plain(nullptr);
    // Both a null owner and an owner that is not a form are refused, and the plain component is
    // left owning nothing.
    EXPECT_THROW(TValWin keeper(nullptr), EComponentError);
    EXPECT_THROW(new TValWin(&plain), EComponentError);
    EXPECT_EQ(plain.ComponentCount(), 0);
}

TEST_F(ValWinTest, MeasuresTheDesktopOnceForTheProcess) {
    struct Case {
        const char* name;
        std::intptr_t handle;
        bool measurable;
        TValWinDesktop expected;
    };
    // Pending marks a measurement to be tried again, Valid a usable rectangle. A missing or
    // invalid desktop handle leaves it pending; an unmeasurable rectangle gives a final failure.
    const Case cases[] = {
        {"measured", 1, true, {false, true, 1280, 1024}},
        {"no desktop window", 0, true, {true, false, 0, 0}},
        {"invalid desktop window", -1, true, {true, false, 0, 0}},
        {"rectangle unavailable", 1, false, {false, false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDesktop(1280, 1024);
        Display()->SetDesktopHandle(c.handle);
        Display()->SetDesktopMeasurable(c.measurable);
        { TValWin keeper(form); }
        const TValWinDesktop& d = TValWin::Desktop();
        EXPECT_EQ(d.Pending, c.expected.Pending);
        EXPECT_EQ(d.Valid, c.expected.Valid);
        EXPECT_EQ(d.Width, c.expected.Width);
        EXPECT_EQ(d.Height, c.expected.Height);

        // The next keeper measures again only if no handle was had; a failure is final.
        Display()->SetDesktopHandle(1);
        Display()->SetDesktopMeasurable(true);
        Display()->SetDesktopRect({0, 0, 800, 600});
        { TValWin keeper(form); }
        // Only a pending case is measured again and sees 800. For example, the "measured" case
        // keeps 1280 and "rectangle unavailable" keeps Width 0 with Valid false.
        const bool retried = c.expected.Pending;
        EXPECT_EQ(TValWin::Desktop().Width, retried ? 800 : c.expected.Width);
        EXPECT_EQ(TValWin::Desktop().Valid, retried || c.expected.Valid);
    }
}

TEST_F(ValWinTest, RestoresFromTheIniFileAndKeepsTheFormOnTheDesktop) {
    struct Case {
        const char* name;
        const char* ini; // null: no file
        int desktopWidth, desktopHeight;
        bool restoreSize, onScreen;
        // A missing or unreadable value comes out as 0, as the first-run, other-section and "abc"
        // cases show. Clamping happens only with OnScreen.
        Place expected; // the form starts at {100, 50, 400, 300}
    };
    const char* const sized = "[Main]\nLeft=10\nTop=20\nWidth=800\nHeight=600\n";
    // Worked clamps: Left 1000 plus width 400 passes 1280, so Left becomes 1280-400=880. Top 900
    // plus 300 passes 1024 and becomes 724. A 1500-wide form gives 1280-1500=-220, so the right
    // edge wins over the left. INT_MAX gives 1920-400=1520 and 1080-300=780 without overflowing.
    const Case cases[] = {
        {"first run", nullptr, 1920, 1080, false, false, {0, 0, 400, 300}},
        {"first run keeping the size", nullptr, 1920, 1080, true, true, {0, 0, 400, 300}},
        {"stored position", "[Main]\nLeft=300\nTop=200\n", 1920, 1080, false, true,
         {300, 200, 400, 300}},
        {"stored size not read", sized, 1920, 1080, false, false, {10, 20, 400, 300}},
        {"stored size read", sized, 1920, 1080, true, false, {10, 20, 800, 600}},
        {"another form's section", "[Other]\nLeft=5\nTop=6\n", 1920, 1080, false, false,
         {0, 0, 400, 300}},
        {"not a number", "[Main]\nLeft=abc\nTop=12\n", 1920, 1080, false, false,
         {0, 12, 400, 300}},
        {"off screen left as it is", "[Main]\nLeft=-20\nTop=5000\n", 1920, 1080, false, false,
         {-20, 5000, 400, 300}},
        {"left and above pulled in", "[Main]\nLeft=-20\nTop=-5\n", 1920, 1080, false, true,
         {0, 0, 400, 300}},
        {"past the right edge", "[Main]\nLeft=1000\nTop=10\n", 1280, 1024, false, true,
         {880, 10, 400, 300}},
        {"touching the right edge", "[Main]\nLeft=880\nTop=10\n", 1280, 1024, false, true,
         {880, 10, 400, 300}},
        {"past the bottom edge", "[Main]\nLeft=10\nTop=900\n", 1280, 1024, false, true,
         {10, 724, 400, 300}},
        {"wider than the desktop", "[Main]\nLeft=10\nTop=0\nWidth=1500\n", 1280, 1024, true,
         true, {-220, 0, 1500, 300}},
        {"largest stored values", "[Main]\nLeft=2147483647\nTop=2147483647\n", 1920, 1080,
         false, true, {1520, 780, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDesktop(c.desktopWidth, c.desktopHeight);
        WriteIni(c.ini);
        // Reset each pass, because the previous case moved and resized the same form.
        form->SetBounds(100, 50, 400, 300);
        TValWin keeper(form);
        keeper.SetRestoreSize(c.restoreSize);
        keeper.SetOnScreen(c.onScreen);
        keeper.RestorePlacement();
        EXPECT_EQ(PlaceOf(form), c.expected);
    }
}

TEST_F(ValWinTest, NeverClampsWhenTheDesktopCouldNotBeMeasured) {
    Display()->SetDesktopMeasurable(false);
    // Forgotten after making the rectangle unmeasurable, so this keeper's measurement fails and
    // OnScreen has no desktop to clamp against.
    TValWin::ForgetDesktop();
    WriteIni("[Main]\nLeft=-20\nTop=5000\n");
    TValWin keeper(form);
    keeper.SetOnScreen(true);
    keeper.RestorePlacement();
    EXPECT_EQ(PlaceOf(form), (Place{-20, 5000, 400, 300}));
}

TEST_F(ValWinTest, SavesThePositionAndOnlyWithRestoreSizeTheSize) {
    struct Case {
        const char* name;
        const char* ini;
        bool restoreSize;
        // The form is set to 410x310 below, so those numbers appear only when the size is written.
        int width, height; // expected in the file; 0: no such key
    };
    // A foreign section plus a stored size without a position: the save must add Left/Top, keep
    // [Other], and leave Width/Height alone unless RestoreSize is set.
    const char* const before = "[Other]\nLeft=1\n[Main]\nWidth=800\nHeight=600\n";
    const Case cases[] = {
        {"first run", nullptr, false, 0, 0},
        {"stored size left as it was", before, false, 800, 600},
        {"size written", before, true, 410, 310},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        form->SetBounds(123, 45, 410, 310);
        TValWin keeper(form);
        keeper.SetRestoreSize(c.restoreSize);
        keeper.SavePlacement();
        TIniFile ini(IniPath());
        EXPECT_EQ(ini.ReadInteger("Main", "Left", -1), 123);
        EXPECT_EQ(ini.ReadInteger("Main", "Top", -1), 45);
        EXPECT_EQ(ini.ReadInteger("Main", "Width", 0), c.width);
        EXPECT_EQ(ini.ReadInteger("Main", "Height", 0), c.height);
        // Saving rewrites only its own keys; other sections in the file survive.
        if (c.ini) {
            EXPECT_EQ(ini.ReadInteger("Other", "Left", -1), 1);
        }
    }
}

TEST_F(ValWinTest, PlacementSavedOnCloseComesBackOnTheNextShow) {
    auto* keeper = new TValWin(form);
    keeper->SetRestoreSize(true);
    // Attach hooks the form's show and close. Close saves to the file and the next Show restores,
    // including the size because RestoreSize is on.
    keeper->Attach();
    form->Show();
    form->SetBounds(321, 123, 456, 234);
    form->Close();
    // Moved away before the second Show, so the expected place can only have come from the saved
    // file.
    form->SetBounds(0, 0, 100, 100);
    form->Show();
    EXPECT_EQ(PlaceOf(form), (Place{321, 123, 456, 234}));
}

TEST_F(ValWinTest, RunsBeforeTheFormsOwnHandlersAndLeavesTheCloseAction) {
    struct Case {
        TCloseAction action;
        bool visibleAfter;
    };
    // Each pass attaches a new keeper and deletes it at the end, so the next pass hooks the form's
    // own handlers again, not a freed keeper's.
    for (const Case& c : {Case{caHide, false}, Case{caNone, true}}) {
        SCOPED_TRACE(int(c.action));
        WriteIni("[Main]\nLeft=300\nTop=200\n");
        form->OnShow = TNotifyEvent(form, &TRecordingForm::FormShow);
        form->OnClose = TCloseEvent(form, &TRecordingForm::FormClose);
        form->NextAction = c.action;
        form->Calls.clear();
        auto* keeper = new TValWin(form);
        keeper->Attach();

        form->Show();
        EXPECT_EQ(form->LeftAtShow, 300) << "restored before the form's own OnShow";
        EXPECT_EQ(form->LastSender, form);
        // Moved after the show, so 555 in the file at close time can only come from a save made
        // before the form's handler ran.
        form->SetLeft(555);
        form->Close();
        EXPECT_EQ(form->StoredLeftAtClose, 555) << "saved before the form's own OnClose";
        EXPECT_EQ(form->LastSender, form);
        EXPECT_EQ(form->Visible(), c.visibleAfter);
        EXPECT_EQ(form->Calls, (std::vector<std::string>{"show", "close"}));
        // With caNone the form is still visible. Hiding it makes the next pass's Show a real show
        // from hidden.
        form->Hide();
        delete keeper;
    }
}

TEST_F(ValWinTest, AttachingTwiceKeepsTheFormsOwnHandler) {
    form->OnShow = TNotifyEvent(form, &TRecordingForm::FormShow);
    TValWin keeper(form);
    keeper.Attach();
    // Attaching twice must not chain the keeper onto itself: the form's handler still runs exactly
    // once per show.
    keeper.Attach();
    form->Show();
    EXPECT_EQ(form->Calls, std::vector<std::string>{"show"});
}

TEST_F(ValWinTest, AnUnwritableIniFileRaisesToTheCallerOfTheClose) {
    form->OnClose = TCloseEvent(form, &TRecordingForm::FormClose);
    auto* keeper = new TValWin(form);
    keeper->Attach();
    form->Show();
    // A regular file where the executable's folder should be: no one can create files in it.
    std::ofstream(dir + "/notafolder") << "x";
    Application->SetExeName(dir + "/notafolder/prog");
    EXPECT_THROW(form->Close(), EIniFileException);
    // The save runs first and throws, so neither the form's close handler nor the hiding happens.
    EXPECT_TRUE(form->Calls.empty()) << "the form's own close handler does not run";
    EXPECT_TRUE(form->Visible());
}

TEST_F(ValWinTest, AKeeperFreedBeforeItsFormGivesBackTheHandlers) {
    form->OnShow = TNotifyEvent(form, &TRecordingForm::FormShow);
    form->OnClose = TCloseEvent(form, &TRecordingForm::FormClose);
    auto* keeper = new TValWin(form);
    keeper->Attach();
    // Freeing the keeper puts back the handlers it took. The later show and close write no INI
    // file, so nothing of the keeper remains hooked.
    delete keeper;
    EXPECT_TRUE(form->OnShow == TNotifyEvent(form, &TRecordingForm::FormShow));
    EXPECT_TRUE(form->OnClose == TCloseEvent(form, &TRecordingForm::FormClose));
    form->Show();
    form->Close();
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"show", "close"}));
    EXPECT_FALSE(fs::exists(IniPath()));

    // A handler installed after Attach is somebody else's: it stays.
    keeper = new TValWin(form);
    keeper->Attach();
    // Replaced after Attach, so on deletion the keeper leaves it, while OnClose, still the
    // keeper's, is given back.
    form->OnShow = TNotifyEvent(form, &TRecordingForm::OtherShow);
    delete keeper;
    EXPECT_TRUE(form->OnShow == TNotifyEvent(form, &TRecordingForm::OtherShow));
    EXPECT_TRUE(form->OnClose == TCloseEvent(form, &TRecordingForm::FormClose));
}

// The wait after a show.
namespace {

// Three enabled buttons at lefts 10, 100 and 190, plus an edit disabled beforehand. The keeper
// waits 20 ms after each show.
struct WaitFixture : ValWinTest {
    void SetUp() override {
        ValWinTest::SetUp();
        for (int i = 0; i < 3; ++i) buttons.push_back(AddButton(kNames[i], 10 + 90 * i));
        edit = new TEdit(form);
        edit->SetName("edNote");
        edit->SetParent(form);
        edit->SetBounds(10, 50, 200, 21);
        // Disabled before any wait, so ExpectIdle can check that the end of a wait re-enables only
        // what the wait itself disabled.
        edit->SetEnabled(false);
        keeper = new TValWin(form);
        keeper->SetDelay(true);
        keeper->SetTimeout(20);
        keeper->Attach();
    }
    void ExpectWaiting() {
        EXPECT_TRUE(keeper->Waiting());
        EXPECT_FALSE(form->Enabled());
        for (TButton* b : buttons) EXPECT_FALSE(b->Enabled()) << b->Name();
        EXPECT_FALSE(edit->Enabled());
        // During a wait the form is disabled and " (Please Wait)" is appended to its caption;
        // ExpectIdle checks the caption goes back unchanged.
        EXPECT_EQ(form->Caption(), "Placement (Please Wait)");
    }
    void ExpectIdle() {
        EXPECT_FALSE(keeper->Waiting());
        EXPECT_TRUE(form->Enabled());
        for (TButton* b : buttons) EXPECT_TRUE(b->Enabled()) << b->Name();
        EXPECT_FALSE(edit->Enabled()) << "disabled before the wait, disabled after it";
        EXPECT_EQ(form->Caption(), "Placement");
    }
    // The wait's timer is found among the keeper's owned components; nullptr means no wait ever
    // created one.
    TTimer* WaitTimer() const {
        for (int i = 0; i < keeper->ComponentCount(); ++i)
            if (auto* t = dynamic_cast<TTimer*>(keeper->Components(i))) return t;
        return nullptr;
    }
    static constexpr const char* kNames[] = {"cbOne", "cbTwo", "cbThree"};
    std::vector<TButton*> buttons;
    TEdit* edit = nullptr;
    TValWin* keeper = nullptr;
};

} // namespace

TEST_F(WaitFixture, DisablesTheEnabledControlsUntilTheTimeout) {
    form->Show();
    ExpectWaiting();
    ASSERT_TRUE(PumpUntilIdle(keeper));
    ExpectIdle();
}

TEST_F(WaitFixture, AShowDuringAWaitEndsThatWaitFirst) {
    form->Show();
    form->Hide();
    // Something enabled during the wait gives the next show a control of its own to disable.
    buttons.push_back(AddButton("cbFour", 280));
    form->Show();
    ExpectWaiting();
    ASSERT_TRUE(PumpUntilIdle(keeper));
    ExpectIdle();
}

TEST_F(WaitFixture, ATimeoutChangedAfterTheFirstWaitKeepsTheTimersPeriod) {
    form->Show();
    ASSERT_TRUE(PumpUntilIdle(keeper));
    // Changed only after the timer exists: the interval stays 20, which is also why the
    // five-second pump can end.
    keeper->SetTimeout(600000);
    form->Hide();
    form->Show();
    ExpectWaiting();
    ASSERT_NE(WaitTimer(), nullptr);
    EXPECT_EQ(WaitTimer()->Interval(), 20u);
    ASSERT_TRUE(PumpUntilIdle(keeper));
    ExpectIdle();
}

TEST_F(WaitFixture, NoWaitStartsThatCouldNotEnd) {
    struct Case {
        const char* name;
        int timeout;
        bool disableEverything;
    };
    // Zero, negative and INT_MIN timeouts start no wait. Neither does a form with no enabled
    // control, since the edit is already disabled and the buttons get disabled here.
    const Case cases[] = {
        {"timeout 0", 0, false},
        {"negative timeout", -1, false},
        {"lowest timeout", INT_MIN, false},
        {"no enabled control", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keeper->SetTimeout(c.timeout);
        for (TButton* b : buttons) b->SetEnabled(!c.disableEverything);
        form->Show();
        EXPECT_FALSE(keeper->Waiting());
        EXPECT_TRUE(form->Enabled());
        EXPECT_EQ(form->Caption(), "Placement");
        for (TButton* b : buttons) EXPECT_EQ(b->Enabled(), !c.disableEverything);
        // No timer is even created in these cases.
        EXPECT_EQ(WaitTimer(), nullptr);
        form->Hide();
    }
}

TEST_F(WaitFixture, AWaitSurvivesItsControlOrItsKeeperGoingFirst) {
    form->Show();
    // A control freed mid-wait must not be touched when the wait ends; it is dropped from the list
    // ExpectIdle checks.
    delete buttons[1];
    buttons.erase(buttons.begin() + 1);
    ExpectWaiting();
    ASSERT_TRUE(PumpUntilIdle(keeper));
    ExpectIdle();

    form->Hide();
    form->Show();
    ExpectWaiting();
    // Freeing the keeper mid-wait ends the wait at once: controls and caption come back, and
    // OnShow returns to the form's null handler.
    delete keeper;
    keeper = nullptr;
    EXPECT_TRUE(form->Enabled());
    for (TButton* b : buttons) EXPECT_TRUE(b->Enabled()) << b->Name();
    EXPECT_EQ(form->Caption(), "Placement");
    EXPECT_TRUE(form->OnShow == nullptr);
}

TEST_F(WaitFixture, TheFormMayGoDuringAWait) {
    form->Show();
    // The keeper and its timer are owned by the form and are freed with it mid-wait.
    delete form;
    form = NewForm();
    // The freed keeper's timer went with it: nothing fires into freed memory while a fresh
    // keeper's wait runs to its end.
    buttons = {AddButton("cbOther", 10)};
    keeper = new TValWin(form);
    keeper->SetDelay(true);
    keeper->SetTimeout(20);
    keeper->Attach();
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetEnabled(false);
    form->Show();
    ExpectWaiting();
    ASSERT_TRUE(PumpUntilIdle(keeper));
    ExpectIdle();
}

TEST_F(ValWinTest, StoredPropertiesReadBackUnchanged) {
    struct Case {
        bool restoreSize, onScreen, delay;
        int timeout;
    };
    const Case cases[] = {
        {false, false, false, 0}, {true, true, true, 100}, {false, true, false, 100},
        {true, false, true, -5},  {false, false, false, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.restoreSize << c.onScreen << c.delay << c.timeout);
        std::unique_ptr<TForm> source(new TForm(nullptr, 0));
        source->SetName("Main");
        auto* keeper = new TValWin(source.get());
        // Renamed from the default ValWin_Main so the copy can be searched for a fixed name.
        keeper->SetName("ValWin1");
        keeper->SetRestoreSize(c.restoreSize);
        keeper->SetOnScreen(c.onScreen);
        keeper->SetDelay(c.delay);
        keeper->SetTimeout(c.timeout);
        const AnsiString text = WriteComponentToText(source.get());
        // Only values that differ from the start values are stored.
        EXPECT_EQ(text.find("RestoreSize") != AnsiString::npos, c.restoreSize) << text;
        EXPECT_EQ(text.find("OnScreen") != AnsiString::npos, c.onScreen) << text;
        EXPECT_EQ(text.find("Delay") != AnsiString::npos, c.delay) << text;
        // A timeout is stored whenever it is non-zero, so -5 is written and read back too.
        EXPECT_EQ(text.find("Timeout") != AnsiString::npos, c.timeout != 0) << text;

        std::unique_ptr<TForm> copy(new TForm(nullptr, 0));
        ReadComponentFromText(text, copy.get());
        auto* read = dynamic_cast<TValWin*>(copy->FindComponent("ValWin1"));
        ASSERT_NE(read, nullptr) << text;
        // A keeper read from text belongs to the form it was read into.
        EXPECT_EQ(read->Form(), copy.get());
        EXPECT_EQ(read->RestoreSize(), c.restoreSize);
        EXPECT_EQ(read->OnScreen(), c.onScreen);
        EXPECT_EQ(read->Delay(), c.delay);
        EXPECT_EQ(read->Timeout(), c.timeout);
    }
}

TEST_F(ValWinTest, FormFilesCreateTheKeeperByClassName) {
    // Form files find the class through its registered name.
    EXPECT_EQ(GetClass("TValWin"), TValWin::StaticClass());
    const char* const text = R"(object Log: TForm
  Left = 21
  Top = 341
  Width = 345
  Height = 200
  Caption = 'Event List'
  object ValWin1: TValWin
    OnScreen = False
    Timeout = 0
  end
end
)";
    std::unique_ptr<TForm> log(new TForm(nullptr, 0));
    ReadComponentFromText(text, log.get());
    auto* keeper = dynamic_cast<TValWin*>(log->FindComponent("ValWin1"));
    ASSERT_NE(keeper, nullptr);
    EXPECT_FALSE(keeper->OnScreen());
    EXPECT_EQ(keeper->Timeout(), 0);
    keeper->Attach();
    WriteIni("[Log]\nLeft=-30\nTop=40\n");
    log->Show();
    // The file section is [Log], the form's name, and with OnScreen False the negative Left stays.
    EXPECT_EQ(log->Left(), -30) << "filed under the form's name, not clamped";
    EXPECT_EQ(log->Top(), 40);
}
