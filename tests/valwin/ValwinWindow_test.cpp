// The window placement keeper on a real display with a window manager (twm on a private Xvfb
// server), which puts a frame with a title bar around every window: the place a keeper saves
// is the place it restores, however often the form is hidden and shown and however often the
// program starts again.
#include "valwin/Valwin.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/X11Backend.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#define Screen XScreen
#include <X11/Xlib.h>
#undef Screen

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using testsupport::TXvfb;

class ValWinWindowTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        Server = new TXvfb(1024, 768);
        if (!Server->Start(Why) || !Server->StartWindowManager(Why)) {
            delete Server;
            Server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }

protected:
    void SetUp() override {
        if (!Server) GTEST_SKIP() << Why;
        Temp = std::make_unique<TTempFolder>("valwin_window_test");
        Application->SetExeName(Temp->Path() + "/prog");
        Application->UseDisplay("x11", Server->Name());
        TValWin::ForgetDesktop();
        Observer = XOpenDisplay(Server->Name().c_str());
        ASSERT_NE(Observer, nullptr);
    }
    void TearDown() override {
        if (!Server) return;
        if (Observer) XCloseDisplay(Observer);
        Application->UseDisplay("headless");
        Application->SetExeName("");
        TValWin::ForgetDesktop();
    }

    // A form named Main with its keeper, as a program builds it at each start.
    static std::unique_ptr<TForm> NewForm() {
        auto form = std::make_unique<TForm>(nullptr, 0);
        form->SetName("Main");
        form->SetCaption("Placement");
        form->SetBounds(10, 10, 300, 200);
        (new TValWin(form.get()))->Attach();
        return form;
    }

    // Passes of the application until the window manager has had its say: bounded.
    static bool Pump(const std::function<bool()>& done, int timeoutMs = 10000) {
        return MainLoop().PumpUntil(
            [&] {
                Application->ProcessMessages();
                return done();
            },
            timeoutMs);
    }
    static void Settle() {
        TX11Backend::Current()->Sync();
        Pump([] { return false; }, 400);
    }

    // The form's Left and Top are its frame's corner: the client window lies inside the frame
    // the window manager drew there, by the frame's border and title bar.
    static bool InsideFrameAt(TPoint client, TPoint frame) {
        return client.x >= frame.x && client.x - frame.x < 40 && client.y >= frame.y &&
               client.y - frame.y < 60;
    }

    // Where the form's client window is on the screen, as another client sees it.
    TPoint OnScreen(const TForm& form) {
        XSync(Observer, False);
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(Observer, Window(TX11Backend::Current()->WindowOf(&form)),
                              DefaultRootWindow(Observer), 0, 0, &x, &y, &child);
        return {x, y};
    }

    TPoint Saved() const {
        TIniFile ini(Temp->Path() + "/prog.ini");
        return {ini.ReadInteger("Main", "Left", -1), ini.ReadInteger("Main", "Top", -1)};
    }

    static TXvfb* Server;
    static std::string Why;
    std::unique_ptr<TTempFolder> Temp;
    Display* Observer = nullptr;
};

TXvfb* ValWinWindowTest::Server = nullptr;
std::string ValWinWindowTest::Why;

TEST_F(ValWinWindowTest, HidingAndShowingKeepsThePlace) {
    TIniFile(Temp->Path() + "/prog.ini").WriteInteger("Main", "Left", 200);
    TIniFile(Temp->Path() + "/prog.ini").WriteInteger("Main", "Top", 150);
    const std::unique_ptr<TForm> form = NewForm();
    std::optional<TPoint> first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("show " + std::to_string(round + 1));
        form->Show();
        EXPECT_TRUE(Pump([&] { return InsideFrameAt(OnScreen(*form), {200, 150}); }));
        Settle();
        const TPoint seen = OnScreen(*form);
        if (!first) first = seen;
        EXPECT_EQ(seen, *first);
        EXPECT_EQ(form->Left(), 200);
        EXPECT_EQ(form->Top(), 150);
        form->Close();
        Settle();
        EXPECT_EQ(Saved(), (TPoint{200, 150}));
    }
}

TEST_F(ValWinWindowTest, APlaceSavedComesBackAtTheNextStart) {
    TPoint placed{260, 120};
    std::optional<TPoint> first;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::unique_ptr<TForm> form = NewForm();
        form->Show();
        Settle();
        if (start == 0) {
            form->SetBounds(placed.x, placed.y, form->Width(), form->Height());
            Settle();
        }
        EXPECT_TRUE(Pump([&] {
            return form->Left() == placed.x && form->Top() == placed.y &&
                   InsideFrameAt(OnScreen(*form), placed);
        }));
        EXPECT_EQ((TPoint{form->Left(), form->Top()}), placed);
        const TPoint seen = OnScreen(*form);
        if (!first) first = seen;
        EXPECT_EQ(seen, *first);
        form->Close();
        Settle();
        EXPECT_EQ(Saved(), placed);
    }
}

} // namespace
