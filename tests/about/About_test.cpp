// The About box: the layout its form gives it, the title from the host program's version
// block and its fallbacks (through host programs stamped for each case), Execute showing and
// freeing a new box each time, closed by a click on "Excellent", and an exception while the
// box is shown dropped with the box freed all the same.
#include "about/About.h"

#include "platform/rtl/FormReader.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/HeadlessBackend.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Told of every component it watches going away.
class TFreeWatch : public TComponent {
public:
    using TComponent::TComponent;
    // Filled in the order removal notices arrive, so back() is the latest box freed. Each notice
    // adds one entry.
    std::vector<TComponent*> Freed;

protected:
    // The base call comes first so TComponent's own handling still runs. Only opRemove is
    // recorded, not insertions.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove) Freed.push_back(component);
    }
};

// What one run of a stamped host program printed as its About box's title.
AnsiString ProbeTitle(const char* probe) {
    // Each probe is looked for in the folder of the running test program.
    const AnsiString path = ExtractFilePath(Application->ExeName()) + probe;
    // The quotes keep a path with spaces as one shell word. Standard error is dropped, so only the
    // probe's printed title is read.
    FILE* pipe = popen(("'" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return "<cannot run " + path + ">";
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose gives the probe's exit status. Failures come back as text in angle brackets, which
    // never equals an expected title, so EXPECT_EQ shows which probe failed.
    const int status = pclose(pipe);
    if (!read || status != 0) return "<" + path + " failed>";
    // Drops the newline the probe printed after the caption.
    return TrimRight(line);
}

} // namespace

TEST(AboutTest, FormGivesTheLayoutAndTheConstructorTakesTheBorderIconsAway) {
    TAbout about(nullptr);
    EXPECT_EQ(about.Left(), 626);
    EXPECT_EQ(about.Top(), 625);
    EXPECT_EQ(about.BorderStyle(), bsDialog);
    EXPECT_EQ(about.BorderIcons(), 0);
    EXPECT_EQ(about.ClientWidth(), 387);
    EXPECT_EQ(about.ClientHeight(), 167);
    EXPECT_EQ(about.Color(), clWhite);
    EXPECT_EQ(about.Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(about.Font()->Height(), -11);
    EXPECT_EQ(about.Font()->Color(), clWindowText);
    EXPECT_EQ(about.Font()->Charset(), DEFAULT_CHARSET);
    EXPECT_EQ(about.Font()->Style(), 0);

    ASSERT_NE(about.Image1, nullptr);
    ASSERT_NE(about.cbClose, nullptr);
    struct Case {
        TControl* control;
        TRect bounds;
    };
    // Bounds takes left, top, width, height, so the picture spans x 16 to 377 of the 387-wide
    // client area.
    for (const Case& c : {Case{about.Image1, Bounds(16, 0, 361, 169)},
                          Case{about.cbClose, Bounds(24, 120, 75, 25)}}) {
        SCOPED_TRACE(c.control->Name());
        EXPECT_EQ(c.control->BoundsRect(), c.bounds);
        EXPECT_EQ(c.control->Parent(), &about);
    }
    EXPECT_EQ(about.cbClose->Caption(), "Excellent");
    EXPECT_EQ(about.cbClose->TabOrder(), 0);
    // The handler must be cbCloseClick bound to this same box, not merely a method of the class.
    EXPECT_EQ(about.cbClose->OnClick, TNotifyEvent(&about, &TAbout::cbCloseClick));
}

TEST(AboutTest, AFormFileCanNameTheBox) {
    TComponent loaded(nullptr);
    ReadComponentFromText("object Host: TComponent\n  object About1: TAbout\n  end\nend\n",
                          &loaded);
    auto* about = dynamic_cast<TAbout*>(loaded.FindComponent("About1"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->cbClose->Caption(), "Excellent");
    // Reading the box from form text does not show it.
    EXPECT_FALSE(about->Visible());
}

TEST(AboutTest, PictureIsTheGeneratedArtworkAtEightBits) {
    TAbout about(nullptr);
    auto* shown = dynamic_cast<TBitmap*>(about.Image1->Picture()->Graphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->PixelFormat(), pf8bit);
    TBitmap art;
    art.LoadFromFile(NORVANTA_SOURCE_DIR "/resources/about/About.bmp");
    ASSERT_EQ(shown->Width(), 363);
    ASSERT_EQ(shown->Height(), 168);
    ASSERT_EQ(art.Width(), 363);
    ASSERT_EQ(art.Height(), 168);
    // ASSERT stops at the first differing pixel instead of reporting up to 363*168 = 60984
    // failures.
    for (int y = 0; y < 168; ++y)
        for (int x = 0; x < 363; ++x) ASSERT_EQ(shown->GetPixel(x, y), art.GetPixel(x, y));

    // On the form: the picture from (16, 0), the button over its lower left.
    TBitmap* client = about.ClientImage();
    // Image1 sits at left 16, so art pixel (300, 10) lands at client (316, 10).
    EXPECT_EQ(client->GetPixel(16 + 300, 10), art.GetPixel(300, 10));
    EXPECT_EQ(client->GetPixel(16 + 2, 166), art.GetPixel(2, 166));
    EXPECT_EQ(client->GetPixel(10, 80), clWhite) << "left of the picture, the form's colour";
    // The button spans (24, 120) to (99, 145), so (61, 122) lies on its face, clear of its
    // caption. clBtnFace is a system colour and needs ColorToRGB before it can be compared.
    EXPECT_EQ(client->GetPixel(24 + 37, 120 + 2), ColorToRGB(clBtnFace));
    const TTempFolder pictures("about");
    about.SaveToPng(pictures.File("about.png"));
}

TEST(AboutTest, TitleComesFromTheHostProgramsVersionBlockOrItsFallbacks) {
    // This test program carries no version block: the application's title and "V1.4".
    const AnsiString title = Application->Title();
    // The caption is fixed when the box is built, so each check uses a fresh box.
    EXPECT_EQ(TAbout(nullptr).Caption(), title + " V1.4");
    Application->SetTitle("Plant monitor");
    EXPECT_EQ(TAbout(nullptr).Caption(), "Plant monitor V1.4");
    // Restored so later tests see the original title.
    Application->SetTitle(title);

    struct Case {
        const char* probe;
        const char* title;
    };
    const Case cases[] = {
        {"about_probe_full", "Norvanta Monitor V2.0"},
        {"about_probe_name_only", "Norvanta Monitor V1.4"},
        {"about_probe_other_lang", "about_probe_other_lang V1.4"},
        {"about_probe_empty_name", "about_probe_empty_name V3.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        // The cases, read off the table: with no usable name in the block, the program's file name
        // is used. With no usable version, V1.4 is used. The other-language case falls back on
        // both.
        EXPECT_EQ(ProbeTitle(c.probe), c.title);
    }
}

TEST(AboutTest, ExecuteShowsANewBoxEachTimeClosedByExcellent) {
    THeadlessBackend* display = THeadlessBackend::Current();
    ASSERT_NE(display, nullptr);
    TAbout caller(nullptr);
    const AnsiString callerCaption = caller.Caption();
    TFreeWatch watch(nullptr);
    std::vector<TAbout*> shown;
    // An ASSERT failing here returns only from this callback, not from the test.
    display->OnFormShown = [&](TForm* form) {
        auto* box = dynamic_cast<TAbout*>(form);
        ASSERT_NE(box, nullptr);
        shown.push_back(box);
        EXPECT_EQ(box->Owner(), Application);
        EXPECT_TRUE(box->Modal());
        // Registers watch, so its Notification gets opRemove when this box is destroyed.
        box->FreeNotification(&watch);
        // Pressed once the modal loop runs, as a user would.
        MainLoop().Queue([box] {
            // (37, 12) is near the centre of the 75x25 button.
            const TPoint p = box->cbClose->ClientToForm({37, 12});
            box->ClickAt(p.x, p.y);
        });
    };
    const int formsBefore = Screen->FormCount();
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(caller.Execute());
        ASSERT_EQ(int(shown.size()), call);
        // The count matching the call number shows each Execute freed its own box before
        // returning.
        ASSERT_EQ(int(watch.Freed.size()), call) << "freed within its call";
        EXPECT_EQ(watch.Freed.back(), shown.back());
        EXPECT_EQ(Screen->FormCount(), formsBefore);
    }
    display->OnFormShown = nullptr;
    // The caller is never shown itself; Execute shows a separate box owned by Application.
    EXPECT_FALSE(caller.Visible());
    EXPECT_EQ(caller.Caption(), callerCaption);
}

TEST(AboutTest, AnExceptionWhileShownIsDroppedAndTheBoxFreed) {
    THeadlessBackend* display = THeadlessBackend::Current();
    ASSERT_NE(display, nullptr);
    TFreeWatch watch(nullptr);
    TAbout* box = nullptr;
    display->OnFormShown = [&](TForm* form) {
        box = dynamic_cast<TAbout*>(form);
        form->FreeNotification(&watch);
        // Throws from inside the show step; Execute is still expected to return true.
        throw EInvalidOperation("the display went away");
    };
    const int components = Application->ComponentCount();
    EXPECT_TRUE(TAbout(nullptr).Execute());
    display->OnFormShown = nullptr;
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(watch.Freed.size(), 1u);
    EXPECT_EQ(watch.Freed[0], box);
    // The box was owned by Application, so an equal count shows it left Application's component
    // list.
    EXPECT_EQ(Application->ComponentCount(), components);
}
