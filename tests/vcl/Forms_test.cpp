// Forms on the headless display: read from form text, shown and hidden, closed with each
// close action, run modally, clicked and keyed; message boxes and the desktop rectangle.
#include "platform/vcl/Forms.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"

#include <gtest/gtest.h>

namespace {

// TTestForm counts shows, close requests and button clicks, and lets each test choose what a close
// does; its DeclareClass publishes the handlers by name so the form text can bind to them.
class TTestForm : public TForm {
    NV_CLASS(TTestForm, TForm)
public:
    explicit TTestForm(TComponent* AOwner) : TForm(AOwner, 0) {}
    // FormClose writes this value into Action, so a test sets it before Close to pick the outcome;
    // caHide is the default.
    TCloseAction NextAction = caHide;
    int Shows = 0, Closes = 0, Clicks = 0;
    void FormShow(TObject*) { ++Shows; }
    // Closes counts every close request, including one that caNone then refuses.
    void FormClose(TObject*, TCloseAction& Action) {
        ++Closes;
        Action = NextAction;
    }
    void ButtonClick(TObject*) { ++Clicks; }
    // The names given here must match the handler names in kFormText (OnShow = FormShow, OnClose =
    // FormClose, OnClick = ButtonClick); the reader resolves those names against these entries.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TTestForm> b(info);
        b.Method("FormShow", &TTestForm::FormShow);
        b.Method("FormClose", &TTestForm::FormClose);
        b.Method("ButtonClick", &TTestForm::ButtonClick);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TTestForm, TForm)

const char* const kFormText = R"(object TestForm: TTestForm
  Left = 21
  Top = 341
  Width = 345
  Height = 200
  BorderIcons = []
  Caption = 'Event List'
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnClose = FormClose
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object cbOk: TButton
    Left = 10
    Top = 10
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    TabOrder = 0
    OnClick = ButtonClick
  end
  object cbCancel: TButton
    Left = 100
    Top = 10
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Cancel'
    ModalResult = 2
    TabOrder = 1
  end
end
)";

// FormFixture gives each test a newly read TTestForm with its two buttons, and deletes the form
// afterwards.
struct FormFixture : ::testing::Test {
    void SetUp() override {
        // The form text creates its children by class name, so TButton is registered before
        // anything is read.
        RegisterClass(TButton::StaticClass());
        form = new TTestForm(nullptr);
        ReadComponentFromText(kFormText, form);
        // dynamic_cast yields null if the name is missing or is not a button, and the ASSERTs then
        // stop the test before any button is used.
        ok = dynamic_cast<TButton*>(form->FindComponent("cbOk"));
        cancel = dynamic_cast<TButton*>(form->FindComponent("cbCancel"));
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
    }
    void TearDown() override {
        // A test's OnFormShown callback can capture this fixture's form, so it is cleared before
        // the form is deleted; otherwise a later test showing a form would call into a dead one.
        THeadlessBackend::Current()->OnFormShown = nullptr;
        delete form;
    }
    TTestForm* form = nullptr;
    TButton* ok = nullptr;
    TButton* cancel = nullptr;
};

} // namespace

// BorderIcons = [] reads as 0 and ModalResult = 2 as mrCancel; the text never sets Visible, so the
// form starts hidden.
TEST_F(FormFixture, ReadsPropertiesAndChildrenFromFormText) {
    EXPECT_EQ(form->Caption(), "Event List");
    EXPECT_EQ(form->Left(), 21);
    EXPECT_EQ(form->Width(), 345);
    EXPECT_EQ(form->BorderIcons(), 0);
    EXPECT_EQ(ok->Parent(), form);
    EXPECT_EQ(form->ControlCount(), 2);
    EXPECT_TRUE(ok->Default());
    EXPECT_EQ(cancel->ModalResult(), mrCancel);
    EXPECT_FALSE(form->Visible());
}

// A read into the form that fails part way leaves it to be painted again: what the read changed
// before it failed shows at the next paint.
TEST_F(FormFixture, AReadThatFailsPartWayLeavesTheFormToBePaintedAgain) {
    // Painting once clears any pending paint, and the ASSERT confirms that clean start.
    form->ClientImage();
    ASSERT_FALSE(form->PaintPending());
    // Caption = 'Yes' is applied to cbOk before the unknown property Nonsense throws EReadError,
    // so the caption change has already landed when the read fails.
    EXPECT_THROW(ReadComponentFromText("object TestForm: TTestForm\n  object cbOk: TButton\n"
                                       "    Caption = 'Yes'\n    Nonsense = 1\n  end\nend\n",
                                       form),
                 EReadError);
    EXPECT_EQ(ok->Caption(), "Yes");
    EXPECT_TRUE(form->PaintPending());
}

// Show runs OnShow once and makes the form the active one; Hide removes it from the display and
// leaves no active form.
TEST_F(FormFixture, ShowsAndHidesOnTheDisplay) {
    THeadlessBackend* display = THeadlessBackend::Current();
    form->Show();
    EXPECT_TRUE(form->Visible());
    EXPECT_TRUE(display->IsShown(form));
    EXPECT_EQ(form->Shows, 1);
    EXPECT_EQ(Screen->ActiveForm(), form);
    form->Hide();
    EXPECT_FALSE(display->IsShown(form));
    EXPECT_EQ(Screen->ActiveForm(), nullptr);
}

// The run shows the main form, but one that is up already keeps its place under a window the
// program raised over it.
TEST(FormOrderTest, RunLeavesAMainFormThatIsUpWhereItIs) {
    // The main form is saved in before and restored after the run, because Application is shared
    // with every other test.
    auto main = std::make_unique<TForm>(nullptr, 0);
    TForm* const before = Application->MainForm();
    Application->SetMainForm(main.get());
    TForm over(nullptr, 0);
    main->Show();
    over.Show();
    // Ended before it starts: the run only shows the main form.
    Application->Terminate();
    Application->Run();
    Application->SetMainForm(before);
    const auto& shown = THeadlessBackend::Current()->ShownForms();
    // ShownForms is ordered bottom to top, so a later iterator means a higher window; over must
    // still sit above main after Run.
    const auto at = [&](const TForm* f) { return std::find(shown.begin(), shown.end(), f); };
    EXPECT_GT(at(&over), at(main.get()));
}

// The display keeps its forms bottom to top: shown last, raised, or shown again is on top; a
// hidden form is not raised into view.
TEST(FormOrderTest, BringToFrontAndShowAgainPutAFormOnTop) {
    THeadlessBackend* display = THeadlessBackend::Current();
    TForm a(nullptr, 0), b(nullptr, 0), hidden(nullptr, 0);
    a.Show();
    b.Show();
    // Only this test's three forms are kept, so forms left on the shared display by other code do
    // not affect the comparison.
    const auto order = [&] {
        std::vector<TForm*> ours;
        for (TForm* f : display->ShownForms())
            if (f == &a || f == &b || f == &hidden) ours.push_back(f);
        return ours;
    };
    EXPECT_EQ(order(), (std::vector<TForm*>{&a, &b}));
    a.BringToFront();
    EXPECT_EQ(order(), (std::vector<TForm*>{&b, &a}));
    b.Show();
    EXPECT_EQ(order(), (std::vector<TForm*>{&a, &b}));
    hidden.BringToFront();
    EXPECT_EQ(order(), (std::vector<TForm*>{&a, &b}));
    EXPECT_FALSE(hidden.Visible());
}

// Each case reads a new form, because with caFree the close destroys it.
TEST_F(FormFixture, CloseFollowsTheCloseAction) {
    struct Case {
        TCloseAction action;
        bool visibleAfter;
        bool freed;
    };
    // caHide hides the form, caNone keeps it visible, and caFree destroys it later without a
    // visible state to check.
    const Case cases[] = {{caHide, false, false}, {caNone, true, false}, {caFree, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        auto* f = new TTestForm(nullptr);
        ReadComponentFromText(kFormText, f);
        bool destroyed = false;
        // Watch sets the flag when it is told of a removal; FreeNotification on f makes f send
        // that notice when it is destroyed.
        struct Watch : TComponent {
            using TComponent::TComponent;
            bool* flag = nullptr;
            void Notification(TComponent* comp, TOperation op) override {
                TComponent::Notification(comp, op);
                if (op == opRemove && flag) *flag = true;
            }
        } watch(nullptr);
        watch.flag = &destroyed;
        f->FreeNotification(&watch);
        f->NextAction = c.action;
        f->Show();
        f->Close();
        EXPECT_EQ(f->Closes, 1);
        if (!c.freed) {
            EXPECT_EQ(f->Visible(), c.visibleAfter);
            // f is deleted here by hand, and the link to watch is removed first, so the deletion
            // sends no notice.
            f->RemoveFreeNotification(&watch);
            delete f;
            continue;
        }
        EXPECT_FALSE(destroyed) << "a form freed by its close action goes at the next pass";
        // The freed form goes only when pending messages are processed; no delete follows, because
        // that pass destroys it.
        Application->ProcessMessages();
        EXPECT_TRUE(destroyed);
    }
}

// Each case answers the modal form from OnFormShown, which runs once the form is on the display,
// so the answer arrives while ShowModal is running.
TEST_F(FormFixture, ModalFormEndsOnCloseAndOnButtonResult) {
    struct Case {
        const char* name;
        std::function<void(TTestForm*)> answer;
        TModalResult expected;
    };
    // Close gives mrCancel; the cancel button carries ModalResult 2, which is mrCancel; ok is
    // given mrOk just before its click; the queued cases run only in a later loop pass, while
    // ShowModal is still waiting.
    const Case cases[] = {
        {"close", [](TTestForm* f) { f->Close(); }, mrCancel},
        {"cancel button", [this](TTestForm*) { cancel->Click(); }, mrCancel},
        {"result 1", [this](TTestForm*) { ok->SetModalResult(mrOk); ok->Click(); }, mrOk},
        {"close in a later pass",
         [](TTestForm* f) { MainLoop().Queue([f] { f->Close(); }); }, mrCancel},
        {"result in a later pass",
         [](TTestForm* f) { MainLoop().Queue([f] { f->SetModalResult(mrYes); }); }, mrYes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback captures c by reference and is replaced on each pass; TearDown clears it.
        THeadlessBackend::Current()->OnFormShown = [&](TForm*) { c.answer(form); };
        // The same form serves every case, so closes are counted as a difference from this
        // starting value.
        const int closesBefore = form->Closes;
        EXPECT_EQ(form->ShowModal(), c.expected);
        EXPECT_FALSE(form->Visible());
        EXPECT_FALSE(form->Modal());
        EXPECT_EQ(form->Closes - closesBefore, 1) << "OnClose runs once for each way of ending";
    }
}

// The first Close is refused through caNone, so the modal result stays mrNone and the form keeps
// running; setting mrYes then ends it with a second OnClose under caHide, which gives Closes 2.
TEST_F(FormFixture, CloseActionNoneKeepsAModalFormRunning) {
    int answered = 0;
    form->NextAction = caNone;
    THeadlessBackend::Current()->OnFormShown = [&](TForm*) {
        form->Close();
        ++answered;
        EXPECT_EQ(form->ModalResult(), mrNone);
        form->NextAction = caHide;
        form->SetModalResult(mrYes);
    };
    EXPECT_EQ(form->ShowModal(), mrYes);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(form->Closes, 2);
}

TEST_F(FormFixture, ClickOnAButtonFiresItsClick) {
    form->Show();
    // ok sits at Left 10, Top 10 and is 75 by 25, so inside is (15,15); the release point
    // (300,150) lies outside both buttons, since cancel spans x 100 to 175 and y 10 to 35.
    const TPoint inside{ok->Left() + 5, ok->Top() + 5};
    THeadlessBackend::Current()->Click(form, inside.x, inside.y);
    EXPECT_EQ(form->Clicks, 1);
    EXPECT_TRUE(ok->Focused());
    // Pressed on the button but released elsewhere: no click.
    form->DispatchMouseDown(inside.x, inside.y);
    form->DispatchMouseUp(300, 150);
    EXPECT_EQ(form->Clicks, 1);
    // A disabled button takes no click.
    ok->SetEnabled(false);
    form->ClickAt(inside.x, inside.y);
    EXPECT_EQ(form->Clicks, 1);
}

// Enter clicks the focused ok, so Clicks becomes 1; Tab moves focus to cancel (TabOrder 1); Space
// clicks cancel, whose ModalResult 2 becomes the form's result. The result is reset to mrNone so
// that Escape's effect can be seen; Clicks stays 1 because cancel has no OnClick.
TEST_F(FormFixture, KeysReachTheFocusedButtonAndTheDialogButtons) {
    THeadlessBackend* display = THeadlessBackend::Current();
    form->Show();
    ok->SetFocus();
    display->PressKey(form, VK_RETURN);
    EXPECT_EQ(form->Clicks, 1);
    display->PressKey(form, VK_TAB);
    EXPECT_TRUE(cancel->Focused());
    display->PressKey(form, VK_SPACE);
    EXPECT_EQ(form->ModalResult(), mrCancel);
    form->SetModalResult(mrNone);
    // Enter on a focused non-default button clicks that one; Escape clicks Cancel.
    display->PressKey(form, VK_ESCAPE);
    EXPECT_EQ(form->ModalResult(), mrCancel);
    EXPECT_EQ(form->Clicks, 1);
}

// Neither a disabled button nor a button outside this form can take focus, and both failed calls
// leave the form with no active control.
TEST_F(FormFixture, FocusRefusesControlsThatCannotTakeIt) {
    form->Show();
    ok->SetEnabled(false);
    EXPECT_THROW(ok->SetFocus(), EInvalidOperation);
    TButton stray(nullptr);
    EXPECT_THROW(form->SetActiveControl(&stray), EInvalidOperation);
    EXPECT_EQ(form->ActiveControl(), nullptr);
}

// Without a queued answer, MB_OK gives IDOK and MB_YESNO with MB_DEFBUTTON2 gives IDNO; a queued
// answer is used by the next box. The record is cleared first so that exactly these three boxes
// are counted.
TEST(ApplicationTest, MessageBoxIsRecordedAndAnswered) {
    Application->ClearMessageBoxes();
    EXPECT_EQ(Application->MessageBox("Log must be one kind", "Log", MB_OK), IDOK);
    EXPECT_EQ(Application->MessageBox("Sure?", "Ask", MB_YESNO | MB_DEFBUTTON2), IDNO);
    Application->QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(Application->MessageBox("Again?", "Ask", MB_YESNO), IDYES);
    ASSERT_EQ(Application->MessageBoxes().size(), 3u);
    EXPECT_EQ(Application->MessageBoxes()[0].Text, "Log must be one kind");
    EXPECT_EQ(Application->MessageBoxes()[0].Caption, "Log");
    EXPECT_EQ(Application->MessageBoxes()[1].Result, IDNO);
}

TEST(ApplicationTest, ExeNameIsTheRunningProgram) {
    const AnsiString exe = Application->ExeName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("tests"), AnsiString::npos);
}

// The desktop is 1920 by 1080 by default; when it cannot be measured, GetWindowRect fails and
// leaves r empty; with handle 0, GetDesktopWindow returns 0 and that handle cannot be measured.
// The end restores handle 1 and the default rectangle for later tests.
TEST(DesktopTest, RectangleIsConfigurableAndCanBeUnmeasurable) {
    THeadlessBackend* display = THeadlessBackend::Current();
    TRect r;
    EXPECT_TRUE(GetWindowRect(GetDesktopWindow(), &r));
    EXPECT_EQ(r, Rect(0, 0, 1920, 1080));
    display->SetDesktopRect(Rect(0, 0, 1024, 768));
    EXPECT_EQ(Screen->Width(), 1024);
    display->SetDesktopMeasurable(false);
    EXPECT_FALSE(GetWindowRect(GetDesktopWindow(), &r));
    EXPECT_TRUE(r.IsEmpty());
    display->SetDesktopMeasurable(true);
    display->SetDesktopHandle(0);
    EXPECT_EQ(GetDesktopWindow(), 0);
    EXPECT_FALSE(GetWindowRect(0, &r));
    display->SetDesktopHandle(1);
    display->SetDesktopRect(Rect(0, 0, 1920, 1080));
}

// Shown the first time where its form file put it, a form partly off the desktop comes inside
// it; one the program has placed, or one inside already, stays where it is.
TEST(DesktopTest, AFormFirstShownWhereItsFilePutItOpensInsideTheDesktop) {
    // Worked case: at 900,700 a 300 by 200 form would reach 1200,900 on a 1024 by 768 desktop, so
    // it moves to 1024-300 = 724 and 768-200 = 568; a 1200 by 900 form cannot fit, so its top-left
    // goes to 0,0.
    THeadlessBackend* display = THeadlessBackend::Current();
    display->SetDesktopRect(Rect(0, 0, 1024, 768));
    struct Case {
        const char* what;
        int left, top, width, height;
        bool placedByProgram;
        TPoint shownAt;
    } cases[] = {
        {"inside stays", 100, 50, 300, 200, false, {100, 50}},
        {"off the right and the bottom", 900, 700, 300, 200, false, {724, 568}},
        {"off the left and the top", -50, -20, 300, 200, false, {0, 0}},
        {"larger than the desktop keeps its caption in", 500, 300, 1200, 900, false, {0, 0}},
        {"placed by the program stays", 900, 700, 300, 200, true, {900, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr, 0);
        ReadComponentFromText(Format("object F: TForm\n  Left = %d\n  Top = %d\n  Width = %d\n"
                                     "  Height = %d\nend\n",
                                     c.left, c.top, c.width, c.height),
                              &form);
        ASSERT_EQ(form.Left(), c.left);
        // Changing Left and setting it back marks the form as placed by the program while keeping
        // the position it was read with.
        if (c.placedByProgram) form.SetLeft(c.left + 1), form.SetLeft(c.left);
        form.Show();
        EXPECT_EQ(form.BoundsRect().TopLeft(), c.shownAt);
        EXPECT_EQ(form.Width(), c.width) << "moved, not resized";
        // Shown again after the user moved it off, it stays where it was.
        form.Hide();
        form.SetLeft(-30);
        form.Show();
        EXPECT_EQ(form.Left(), -30);
    }
    // The desktop goes back to the default rectangle that other tests expect.
    display->SetDesktopRect(Rect(0, 0, 1920, 1080));
}
