// The compass gauge as a control: what a new gauge is, which setters rebuild and which only
// repaint the kept picture, painting on a form clipped to the control, the duplicate-name
// failure, and form files that reload every stored value.
#include "displays/Compass.h"

#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Encodes the gauge's kept picture at 32 bits per pixel, so two gauges can be compared whole with
// ==. Because it goes through GetImage, calling it is also the point where a picture that is
// waiting to be drawn gets drawn.
std::vector<std::uint8_t> Bytes(const TCompass& compass) {
    return compass.GetImage()->SaveToBytes(32);
}

} // namespace

// The owner frees the gauge when the owner is destroyed, which is why the raw new is not deleted
// here.
TEST(CompassTest, NewGaugeHasTheStartValues) {
    TComponent owner(nullptr);
    auto* compass = new TCompass(&owner);
    EXPECT_EQ(compass->Name(), "Mycompass");
    EXPECT_EQ(compass->Width(), 100);
    EXPECT_EQ(compass->Height(), 130);
    EXPECT_EQ(compass->Hint(), "Compass");
    EXPECT_TRUE(compass->ShowHint());
    EXPECT_TRUE(compass->HasStyle(csReplicatable));
    EXPECT_TRUE(compass->GetValid());
    EXPECT_EQ(compass->GetAngle(), 0.0);
    EXPECT_EQ(compass->GetValue(), 0);
    EXPECT_EQ(compass->GetTicks(), 0);
    EXPECT_EQ(compass->GetArrowClr(), 0x00FFFF);
    EXPECT_EQ(compass->GetArrowBdrClr(), 0x008080);
    EXPECT_EQ(compass->GetFaceClr(), 0xC0C0C0);
    EXPECT_EQ(compass->GetTitleGap(), 5);
    EXPECT_EQ(compass->GetValHadj(), 0);
    EXPECT_EQ(compass->GetUniHadj(), 0);
    EXPECT_EQ(compass->GetTitleText(), "Title");
    EXPECT_EQ(compass->GetUnitsText(), "Units");
    // Each of the three fonts starts at the library's default height, and that height takes part
    // in the picture size below.
    for (TFont* f : {compass->GetTitleFont(), compass->GetValueFont(), compass->GetUnitFont()})
        EXPECT_EQ(f->Height(), TFont::DefaultHeight);
    // The fonts are separate objects, so changing the title font in place cannot restyle the
    // reading.
    EXPECT_NE(compass->GetTitleFont(), compass->GetValueFont());
    // The picture is smaller than the 100 x 130 control. Its width is the face box: the width
    // minus one, 99, plus one. Its height adds the title gap of 5 and the 11 pixels of the default
    // title font: 100 + 5 + 11 = 116.
    EXPECT_EQ(compass->GetImage()->Width(), 100);
    EXPECT_EQ(compass->GetImage()->Height(), 116);
}

// A form reader applies properties in this order. So a stored Angle and Value arrive before the
// look, and the later setters only change the look without drawing it. Reordering the declarations
// changes what a freshly read gauge shows.
TEST(CompassTest, PropertiesArePublishedInTheOrderFormsApplyThem) {
    std::vector<AnsiString> names;
    for (const TPropInfo& p : TCompass::StaticClass()->OwnProperties()) names.push_back(p.Name);
    const std::vector<AnsiString> expected{
        "Angle",     "Value",     "Valid",     "Ticks",    "ArrowColour",
        "ArrowBdrClr", "FaceColour", "TitleFont", "ValueFont", "UnitFont",
        "TitleGap",  "ValueHadj", "UnitsHadj", "Title",    "Units",
        // Declared again only for its default (the gauge starts with its hint shown); it keeps
        // its inherited place when forms are written.
        "ShowHint"};
    EXPECT_EQ(names, expected);
}

// The constructor gives every gauge the name Mycompass, so a second gauge under the same owner
// collides. The count of one shows that the failed gauge is not left registered with the owner.
TEST(CompassTest, SecondGaugeUnderOneOwnerFailsOnTheName) {
    TComponent owner(nullptr);
    new TCompass(&owner);
    EXPECT_THROW(new TCompass(&owner), EComponentError);
    EXPECT_EQ(owner.ComponentCount(), 1);
}

// Each case starts from a fresh gauge and compares the picture bytes before and after one change.
// Only the three cases marked true may alter the kept picture. Every other setter leaves it byte
// for byte as it was until the next rebuild.
TEST(CompassTest, OnlyAngleValueAndValidRebuildThePicture) {
    struct Case {
        const char* what;
        std::function<void(TCompass&)> change;
        bool rebuilds;
    };
    const Case cases[] = {
        {"face colour", [](TCompass& c) { c.SetFaceClr(clTeal); }, false},
        {"arrow colour", [](TCompass& c) { c.SetArrowClr(clRed); }, false},
        {"title gap", [](TCompass& c) { c.SetTitleGap(20); }, false},
        {"title", [](TCompass& c) { c.SetTitleText("North"); }, false},
        {"units", [](TCompass& c) { c.SetUnitsText("deg"); }, false},
        {"reading adjustment", [](TCompass& c) { c.SetValHadj(8); }, false},
        {"units adjustment", [](TCompass& c) { c.SetUniHadj(-8); }, false},
        {"font object changed in place", [](TCompass& c) { c.GetTitleFont()->SetHeight(-20); },
         false},
        {"font assigned", [](TCompass& c) {
             TFont big;
             big.SetHeight(-20);
             c.SetUnitFont(&big);
         }, false},
        {"size", [](TCompass& c) { c.SetBounds(0, 0, 200, 200); }, false},
        {"ticks", [](TCompass& c) { c.SetTicks(12); }, false},
        {"arrow border colour", [](TCompass& c) { c.SetArrowBdrClr(clRed); }, false},
        {"angle", [](TCompass& c) { c.SetAngle(45); }, true},
        {"value", [](TCompass& c) { c.SetValue(15); }, true},
        {"validity", [](TCompass& c) { c.SetValid(false); }, true},
    };
    // A new gauge per case keeps one change from leaking into the next case's before-and-after
    // comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCompass compass(nullptr);
        const auto before = Bytes(compass);
        c.change(compass);
        EXPECT_EQ(Bytes(compass) != before, c.rebuilds);
    }
}

// Pixel (15, 65) lies inside the face, whose start colour 0xC0C0C0 is clSilver. Setting the same
// value 0 again still rebuilds, and the rebuild picks up the teal face that was set earlier.
TEST(CompassTest, RebuildWithTheSameValueBringsEarlierChangesOn) {
    TCompass compass(nullptr);
    compass.SetFaceClr(clTeal);
    EXPECT_EQ(compass.GetImage()->GetPixel(15, 65), clSilver);
    compass.SetValue(0);
    EXPECT_EQ(compass.GetImage()->GetPixel(15, 65), clTeal);
}

// Both settings are stored and read back, yet the two pictures are identical, so nothing in the
// drawing depends on them.
TEST(CompassTest, TicksAndArrowBorderColourAreKeptButNeverDrawn) {
    TCompass plain(nullptr), changed(nullptr);
    changed.SetTicks(24);
    changed.SetArrowBdrClr(clRed);
    changed.SetValue(0);
    plain.SetValue(0);
    EXPECT_EQ(changed.GetTicks(), 24);
    EXPECT_EQ(changed.GetArrowBdrClr(), clRed);
    EXPECT_EQ(Bytes(changed), Bytes(plain));
}

// Angles are reduced by whole turns only when drawing. The getter returns the angle as it was set,
// 370 and not 10.
TEST(CompassTest, AnglesThatDifferByTurnsDrawTheSameArrow) {
    struct Case {
        double angle, same;
    };
    // Each pair differs by a multiple of 360: for example 810 - 2 * 360 = 90 and -90 + 360 = 270.
    for (const Case& c : {Case{370, 10}, Case{-10, 350}, Case{810, 90}, Case{-90, 270}}) {
        SCOPED_TRACE(c.angle);
        TCompass a(nullptr), b(nullptr);
        a.SetAngle(c.angle);
        b.SetAngle(c.same);
        EXPECT_EQ(a.GetAngle(), c.angle);
        EXPECT_EQ(Bytes(a), Bytes(b));
    }
    // Negative angles turn anticlockwise from up: -90 points left.
    TCompass left(nullptr);
    left.SetAngle(-90);
    EXPECT_EQ(left.GetImage()->GetPixel(3 + 1, 65 + 1), clYellow); // tip (50 - 47, 65)
}

// SetAngleValue must give both the stored values and the same picture as setting angle then value.
// The bytes are compared so that neither path is drawn on stale state.
TEST(CompassTest, SetAngleValueDrawsWhatTheTwoSettersDraw) {
    TCompass together(nullptr), apart(nullptr);
    together.SetAngleValue(90, 15);
    apart.SetAngle(90);
    apart.SetValue(15);
    EXPECT_EQ(together.GetAngle(), 90);
    EXPECT_EQ(together.GetValue(), 15);
    EXPECT_EQ(Bytes(together), Bytes(apart));
}

// A gauge moved many times between two paints draws its picture once, when it is needed; the
// picture is still the one each change would have drawn at once, with whatever changed after
// the last move (colours, fonts, texts, size) waiting for the next one.
TEST(CompassTest, PictureDrawnWhenNeededIsThePictureOfTheLastMove) {
    // A step carries whether it rebuilds. That tells the eager gauge when a paint would have
    // looked at the picture.
    struct Step {
        std::function<void(TCompass&)> change;
        bool rebuilds;
    };
    // These values exercise a three-digit reading, a fractional negative angle, a negative value
    // and the invalid greying, so a mismatch between the lazy and eager gauges shows up in the
    // pixels.
    const Step move{[](TCompass& c) { c.SetAngleValue(120, 455); }, true};
    const Step turn{[](TCompass& c) { c.SetAngle(-33.5); }, true};
    const Step read{[](TCompass& c) { c.SetValue(-7); }, true};
    const Step invalid{[](TCompass& c) { c.SetValid(false); }, true};
    const Step face{[](TCompass& c) { c.SetFaceClr(clTeal); }, false};
    const Step arrow{[](TCompass& c) { c.SetArrowClr(clRed); }, false};
    const Step texts{[](TCompass& c) {
                         c.SetTitleText("North");
                         c.SetUnitsText("grad");
                         c.SetTitleGap(12);
                         c.SetValHadj(3);
                         c.SetUniHadj(-2);
                     },
                     false};
    const Step fontInPlace{[](TCompass& c) {
                               c.GetValueFont()->SetHeight(-22);
                               c.GetTitleFont()->SetColor(clRed);
                           },
                           false};
    const Step fontAssigned{[](TCompass& c) {
                                TFont big;
                                big.SetHeight(-18);
                                big.SetStyle(FontStyle(fsBold));
                                c.SetUnitFont(&big);
                            },
                            false};
    // Resizing counts as a look change. The new size takes effect only at the next rebuild, as the
    // resize test on the form shows.
    const Step resize{[](TCompass& c) { c.SetBounds(0, 0, 160, 150); }, false};
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"moves only", {move, turn, read, move}},
        {"colours after the last move", {move, face, arrow}},
        {"colours between moves", {face, turn, arrow, read}},
        {"texts and fonts after the move", {turn, texts, fontInPlace, fontAssigned}},
        {"texts and fonts before the move", {texts, fontInPlace, fontAssigned, move}},
        {"resized after the move", {move, resize}},
        {"resized before the move", {resize, read, face}},
        {"validity between changes", {face, invalid, fontInPlace, turn, arrow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One gauge looks only at the end; the other has its picture drawn after every move,
        // as a paint right after each change would.
        TCompass lazy(nullptr), eager(nullptr);
        for (const Step& step : c.steps) {
            step.change(lazy);
            step.change(eager);
            // Fetching the image forces the pending picture to be drawn now. The lazy gauge is
            // drawn only when Bytes reads it below.
            if (step.rebuilds) eager.GetImage();
        }
        EXPECT_EQ(Bytes(lazy), Bytes(eager));
    }
}

// The fixture is a 300 x 200 blue form with the gauge placed at (10, 20) at its default 100 x 130.
// Blue marks any form pixel the gauge did not paint.
class CompassOnFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.reset(new TForm(nullptr, 0));
        form->SetClientWidth(300);
        form->SetClientHeight(200);
        form->SetColor(clBlue);
        compass = new TCompass(form.get());
        compass->SetParent(form.get());
        compass->SetBounds(10, 20, 100, 130);
    }
    // Translates gauge-local coordinates to the form's client picture by the control's (10, 20)
    // offset.
    TColor At(int x, int y) { return form->ClientImage()->GetPixel(10 + x, 20 + y); }

    std::unique_ptr<TForm> form;
    TCompass* compass = nullptr;
};

// Sampling every third column and every fifth row checks the copy without comparing all 11600
// pixels.
TEST_F(CompassOnFormTest, PaintCopiesThePictureToTheControlsCorner) {
    const TBitmap* picture = compass->GetImage();
    for (int y = 0; y < picture->Height(); y += 5)
        for (int x = 0; x < picture->Width(); x += 3)
            ASSERT_EQ(At(x, y), picture->GetPixel(x, y)) << x << "," << y;
    // The control is taller than the picture: the gauge leaves the rest unpainted.
    EXPECT_EQ(At(50, 120), clBlue);
}

// The control paints from its kept picture. So the teal face reaches the form only after SetValue
// rebuilds; until then (15, 65) stays silver.
TEST_F(CompassOnFormTest, ScreenChangesOnlyWithTheNextRebuild) {
    compass->SetFaceClr(clTeal);
    EXPECT_EQ(At(15, 65), clSilver);
    compass->SetValue(7);
    EXPECT_EQ(At(15, 65), clTeal);
}

// Widening to 200 x 130 leaves the 100-wide picture in place until the rebuild. The picture is
// then limited by height: the face is 119 across, giving 120 wide and 120 + 16 = 136 tall.
TEST_F(CompassOnFormTest, ResizedGaugeKeepsItsOldPictureUntilTheRebuild) {
    compass->SetBounds(10, 20, 200, 130);
    EXPECT_EQ(compass->GetImage()->Width(), 100);
    EXPECT_EQ(At(150, 50), clBlue);
    compass->SetValue(0);
    EXPECT_EQ(compass->GetImage()->Width(), 120);
    EXPECT_EQ(compass->GetImage()->Height(), 136);
    EXPECT_EQ(At(110, 80), compass->GetImage()->GetPixel(110, 80));
    // The picture's six bottom rows lie below the control and are clipped.
    EXPECT_EQ(form->ClientImage()->GetPixel(10 + 60, 20 + 130), clBlue);
}

// Each case writes a host holding one changed gauge to form text and reads it into a second host.
// The copy is found by the fixed name every gauge gets.
TEST(CompassFormFileTest, EveryStoredValueReloads) {
    struct Case {
        const char* what;
        std::function<void(TCompass&)> change;
    };
    const Case cases[] = {
        {"start values", [](TCompass&) {}},
        {"not valid", [](TCompass& c) { c.SetValid(false); }},
        {"arrow border colour 0", [](TCompass& c) { c.SetArrowBdrClr(0); }},
        {"title gap 10", [](TCompass& c) { c.SetTitleGap(10); }},
        {"title gap 0", [](TCompass& c) { c.SetTitleGap(0); }},
        {"empty title and units", [](TCompass& c) {
             c.SetTitleText("");
             c.SetUnitsText("");
         }},
        {"everything else", [](TCompass& c) {
             c.SetAngleValue(-12.25, -305);
             c.SetTicks(8);
             c.SetArrowClr(clRed);
             c.SetFaceClr(clWhite);
             c.SetValHadj(3);
             c.SetUniHadj(-4);
             c.SetTitleText("Wind");
             c.SetUnitsText("kn");
             c.GetTitleFont()->SetHeight(-14);
             c.GetValueFont()->SetColor(clNavy);
             c.GetUnitFont()->SetStyle(FontStyle(fsBold));
             c.SetShowHint(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* original = new TCompass(&saved);
        c.change(*original);
        // The text is kept so that a failed lookup prints what was actually written.
        const AnsiString text = WriteComponentToText(&saved);
        ReadComponentFromText(text, &loaded);
        auto* copy = dynamic_cast<TCompass*>(loaded.FindComponent("Mycompass"));
        ASSERT_NE(copy, nullptr) << text;
        EXPECT_EQ(copy->GetAngle(), original->GetAngle());
        EXPECT_EQ(copy->GetValue(), original->GetValue());
        EXPECT_EQ(copy->GetValid(), original->GetValid());
        EXPECT_EQ(copy->GetTicks(), original->GetTicks());
        EXPECT_EQ(copy->GetArrowClr(), original->GetArrowClr());
        EXPECT_EQ(copy->GetArrowBdrClr(), original->GetArrowBdrClr());
        EXPECT_EQ(copy->GetFaceClr(), original->GetFaceClr());
        EXPECT_EQ(copy->GetTitleGap(), original->GetTitleGap());
        EXPECT_EQ(copy->GetValHadj(), original->GetValHadj());
        EXPECT_EQ(copy->GetUniHadj(), original->GetUniHadj());
        EXPECT_EQ(copy->GetTitleText(), original->GetTitleText());
        EXPECT_EQ(copy->GetUnitsText(), original->GetUnitsText());
        EXPECT_EQ(copy->GetTitleFont()->Height(), original->GetTitleFont()->Height());
        EXPECT_EQ(copy->GetValueFont()->Color(), original->GetValueFont()->Color());
        EXPECT_EQ(copy->GetUnitFont()->Style(), original->GetUnitFont()->Style());
        EXPECT_EQ(copy->Hint(), "Compass");
        EXPECT_EQ(copy->ShowHint(), original->ShowHint());
        // Once rebuilt, the copy shows what the original shows.
        original->SetValue(original->GetValue());
        copy->SetValue(copy->GetValue());
        EXPECT_EQ(Bytes(*copy), Bytes(*original));
    }
}

// Each name is searched with its indent and a trailing " =". This keeps Title from matching inside
// TitleFont or TitleGap, so only an exact stored property counts.
TEST(CompassFormFileTest, StartValuesAreNotStored) {
    TComponent host(nullptr);
    host.SetName("Host");
    new TCompass(&host);
    const AnsiString text = WriteComponentToText(&host);
    for (const char* name : {"Angle", "Value", "Valid", "Ticks", "ArrowColour", "ArrowBdrClr",
                             "FaceColour", "TitleGap", "ValueHadj", "UnitsHadj", "Title", "Units"})
        EXPECT_EQ(text.find(AnsiString("    ") + name + " ="), AnsiString::npos) << text;
}

// A form file stores the moves before the look; the gauge read from it shows the stored look
// at once, as the gauge it was written from shows it after a move.
TEST(CompassFormFileTest, StoredLookShowsOnceTheFormIsRead) {
    // Each case covers settings whose default would not be stored, so the written text carries
    // them.
    struct Case {
        const char* what;
        std::function<void(TCompass&)> change;
    };
    const Case cases[] = {
        {"look only", [](TCompass& c) {
             c.SetTitleText("Wind");
             c.SetUnitsText("kn");
             c.SetFaceClr(clWhite);
             c.SetArrowClr(clRed);
         }},
        {"moved, then the look", [](TCompass& c) {
             c.SetAngleValue(75, 123);
             c.SetValid(false);
             c.SetTitleGap(12);
             c.SetValHadj(4);
             c.SetUniHadj(-3);
             c.GetTitleFont()->SetHeight(-16);
             c.GetValueFont()->SetColor(clNavy);
             c.SetBounds(0, 0, 140, 150);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* original = new TCompass(&saved);
        c.change(*original);
        // The original is rebuilt so its picture carries its full look. The copy is compared
        // without any rebuild, so its picture must come straight from reading the form.
        original->SetValue(original->GetValue());
        ReadComponentFromText(WriteComponentToText(&saved), &loaded);
        auto* copy = dynamic_cast<TCompass*>(loaded.FindComponent("Mycompass"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Bytes(*copy), Bytes(*original));
    }
}

// The reading is taken with the decimal separator of the moment the value is set.
TEST(CompassTest, ReadingKeepsTheSeparatorOfTheMomentTheValueWasSet) {
    // The separator is a global shared by all tests, so it is saved here and restored before the
    // checks run.
    const char saved = DecimalSeparator;
    TCompass point(nullptr), comma(nullptr), switched(nullptr);
    point.SetValue(15);
    // This gauge's reading is formatted while the separator is still a point. Its picture, taken
    // after the switch, must still match the point gauge.
    switched.SetValue(15);
    DecimalSeparator = ',';
    comma.SetValue(15);
    const auto withComma = Bytes(comma);
    const auto afterSwitch = Bytes(switched);
    DecimalSeparator = saved;
    EXPECT_NE(withComma, Bytes(point)) << "the separator shows in the picture";
    EXPECT_EQ(afterSwitch, Bytes(point));
}
