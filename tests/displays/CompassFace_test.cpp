// The compass picture checked by its pixels: the worked 100 x 130 gauge (discs, the three
// arrow layers at 0, 90 and 180 degrees), greyed texts and arrow when not valid, the reading
// text and where each text goes, and the picture's size for other controls.
#include "displays/Compass.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cmath>
#include <set>
#include <utility>

namespace {

using PixelSet = std::set<std::pair<int, int>>;

// A copy of a picture that keeps it as it is now.
struct TShot {
    std::unique_ptr<TBitmap> Bitmap = std::make_unique<TBitmap>();
    int Width() const { return Bitmap->Width(); }
    int Height() const { return Bitmap->Height(); }
    TColor GetPixel(int x, int y) const { return Bitmap->GetPixel(x, y); }
    std::vector<std::uint8_t> SaveToBytes(int bits) const { return Bitmap->SaveToBytes(bits); }
    operator const TBitmap&() const { return *Bitmap; }
};

TShot Snapshot(const TCompass& compass) {
    TShot shot;
    shot.Bitmap->Assign(const_cast<TBitmap*>(compass.GetImage()));
    return shot;
}

PixelSet PixelsOf(const TBitmap& b, TColor colour) {
    PixelSet out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) == ColorToRGB(colour)) out.insert({x, y});
    return out;
}

PixelSet Shifted(const PixelSet& s, int dy) {
    PixelSet out;
    for (auto [x, y] : s) out.insert({x, y + dy});
    return out;
}

// The pixels a text leaves when drawn centred on x with its top at y, in that font, on a
// picture of the given size: what the gauge must show for that text.
PixelSet ExpectedText(const AnsiString& text, TFont* font, int x, int y, int w, int h) {
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, w, h));
    c->Brush()->SetStyle(bsClear);
    c->SetFont(font);
    c->TextOut(x - c->TextWidth(text) / 2, y, text);
    return PixelsOf(b, font->Color());
}

} // namespace

TEST(CompassFaceTest, WorkedExampleDiscs) {
    TCompass compass(nullptr);
    compass.SetFaceClr(clTeal);
    compass.SetValue(0);
    const TShot b = Snapshot(compass);
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 116);
    struct Case {
        int x, y;
        TColor colour;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, clBtnFace, "background, top left"},
        {99, 115, clBtnFace, "background outside the lower-right disc's box"},
        {0, 16, clBtnFace, "corner of the dark disc's box"},
        {0, 64, clBtnShadow, "dark disc (0,16)-(98,114), leftmost column"},
        {0, 65, clBtnShadow, "dark disc, leftmost column, lower middle row"},
        {48, 16, clBtnShadow, "dark disc, top row"},
        {98, 65, clTeal, "face disc (1,17)-(99,115), rightmost column"},
        {1, 65, clTeal, "face disc, leftmost column"},
        {99, 66, clBtnHighlight, "light disc (2,18)-(100,116), rightmost column"},
        {99, 67, clBtnHighlight, "light disc, rightmost column, lower middle row"},
        {50, 115, clBtnHighlight, "light disc, bottom row"},
        {50, 114, clTeal, "face disc, bottom row"},
        {15, 65, clTeal, "inside the face"},
        {85, 65, clTeal, "inside the face"},
        {98, 66, clTeal, "face covers the light disc inside its own box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.GetPixel(c.x, c.y), ColorToRGB(c.colour)) << c.x << "," << c.y;
    }
}

TEST(CompassFaceTest, ArrowLayersAtTheWorkedAngles) {
    // The arrow's outline points, from the picture's centre (50, 65) and radius 47: the light
    // outline runs through them, the dark one two pixels down-right, the fill one pixel.
    struct Case {
        double angle;
        TPoint points[4]; // tip, right back corner, notch, left back corner
    };
    const Case cases[] = {
        {0, {{50, 18}, {73, 105}, {50, 88}, {27, 105}}},
        {90, {{97, 65}, {10, 88}, {27, 65}, {10, 42}}},
        {180, {{50, 112}, {27, 25}, {50, 42}, {73, 25}}},
    };
    TCompass compass(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        compass.SetAngle(c.angle);
        const TShot b = Snapshot(compass);
        const TPoint tip = c.points[0];
        EXPECT_EQ(b.GetPixel(tip.x, tip.y), ColorToRGB(clBtnHighlight));
        EXPECT_EQ(b.GetPixel(tip.x + 2, tip.y + 2), ColorToRGB(clBtnShadow));
        for (const TPoint& p : c.points)
            EXPECT_EQ(b.GetPixel(p.x + 1, p.y + 1), clYellow) << p.x << "," << p.y;
    }
}

// The fill layer is drawn one pixel right of the outline points, about the vertical x = 51.
// The reading and the units are moved off the picture, since they are drawn over the arrow.
TEST(CompassFaceTest, TheFilledArrowAtZeroIsSymmetricPixelByPixel) {
    TCompass compass(nullptr);
    compass.SetValHadj(1000);
    compass.SetUniHadj(1000);
    compass.SetAngle(0);
    const PixelSet arrow = PixelsOf(Snapshot(compass), clYellow);
    ASSERT_GT(arrow.size(), 1000u);
    PixelSet mirrored;
    for (auto [x, y] : arrow) mirrored.insert({102 - x, y});
    EXPECT_EQ(arrow, mirrored);
}

TEST(CompassFaceTest, InvalidGreysTextsAndArrowButKeepsFaceAndRims) {
    TCompass compass(nullptr);
    compass.SetFaceClr(clTeal);
    compass.SetValue(15);
    const TShot valid = Snapshot(compass);
    const PixelSet text = PixelsOf(valid, clWindowText);
    ASSERT_FALSE(text.empty());

    compass.SetValid(false);
    const TShot grey = Snapshot(compass);
    EXPECT_TRUE(PixelsOf(grey, clWindowText).empty());
    for (auto [x, y] : text) EXPECT_EQ(grey.GetPixel(x, y), compass.InvalidTextColour);
    EXPECT_EQ(grey.GetPixel(51, 19), compass.InvalidArrowColour);
    EXPECT_EQ(grey.GetPixel(50, 18), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(grey.GetPixel(52, 20), ColorToRGB(clBtnShadow));
    EXPECT_EQ(grey.GetPixel(15, 65), clTeal);
    EXPECT_EQ(grey.GetPixel(0, 65), ColorToRGB(clBtnShadow));
    // The gauge's own font keeps its colour; only the canvas's copy was greyed.
    EXPECT_EQ(compass.GetValueFont()->Color(), clWindowText);

    compass.SetValid(true);
    const TShot back = Snapshot(compass);
    EXPECT_TRUE(back.SaveToBytes(32) == valid.SaveToBytes(32));
}

TEST(CompassFaceTest, ReadingIsTenthsWithOneDecimalAndNoThousandsSeparator) {
    struct Case {
        int value;
        const char* text;
        char separator;
    };
    const Case cases[] = {
        {0, "0.0", '.'},      {5, "0.5", '.'},       {-5, "-0.5", '.'},
        {100, "10.0", '.'},   {2735, "273.5", '.'},  {12345678, "1234567.8", '.'},
        {INT_MAX, "214748364.7", '.'}, {15, "1,5", ','},
    };
    const char savedSeparator = DecimalSeparator;
    TCompass compass(nullptr);
    compass.GetValueFont()->SetColor(clRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DecimalSeparator = c.separator;
        compass.SetValue(c.value);
        const TShot b = Snapshot(compass);
        // The reading's top lies 11 pixels (the font height) above the line at y 81.
        EXPECT_EQ(PixelsOf(b, clRed),
                  ExpectedText(c.text, compass.GetValueFont(), 50, 70, b.Width(), b.Height()));
    }
    DecimalSeparator = savedSeparator;
}

TEST(CompassFaceTest, EachTextAtItsPlaceAndAdjustmentsMoveOnlyTheirOwn) {
    TCompass compass(nullptr);
    compass.GetTitleFont()->SetColor(clGreen);
    compass.GetValueFont()->SetColor(clRed);
    compass.GetUnitFont()->SetColor(clBlue);
    compass.SetValue(15);
    const TShot at0 = Snapshot(compass);
    const int w = at0.Width(), h = at0.Height();
    EXPECT_EQ(PixelsOf(at0, clGreen), ExpectedText("Title", compass.GetTitleFont(), 50, 0, w, h));
    EXPECT_EQ(PixelsOf(at0, clBlue), ExpectedText("Units", compass.GetUnitFont(), 50, 81, w, h));

    // The reading is lifted clear of the units first, so that moving either leaves the other
    // whole.
    compass.SetValHadj(-40);
    compass.SetValue(15);
    const TShot base = Snapshot(compass);
    struct Case {
        int valueHadj, unitsHadj;
        int readingMoves, unitsMoves;
    };
    for (const Case& c : {Case{-30, 0, 10, 0}, Case{-40, -10, 0, -10}}) {
        SCOPED_TRACE(c.valueHadj);
        compass.SetValHadj(c.valueHadj);
        compass.SetUniHadj(c.unitsHadj);
        compass.SetValue(15);
        const TShot moved = Snapshot(compass);
        EXPECT_EQ(PixelsOf(moved, clRed), Shifted(PixelsOf(base, clRed), c.readingMoves));
        EXPECT_EQ(PixelsOf(moved, clBlue), Shifted(PixelsOf(base, clBlue), c.unitsMoves));
        EXPECT_EQ(PixelsOf(moved, clGreen), PixelsOf(base, clGreen));
    }
}

TEST(CompassFaceTest, PictureSizeFollowsTheControlAtTheRebuild) {
    struct Case {
        int width, height, titleGap, titleHeight;
        int pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {100, 130, 5, -11, 100, 116}, // the worked example
        {200, 130, 5, -11, 120, 136}, // height limits the face: D = 119
        {100, 130, 15, -11, 100, 126}, // a wider gap only makes the picture taller
        {60, 200, 5, -11, 60, 76},    // width limits the face: D = 59
        {100, 130, 5, 20, 100, 125},  // a positive font height counts the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " gap " << c.titleGap);
        TCompass compass(nullptr);
        compass.SetBounds(0, 0, c.width, c.height);
        compass.SetTitleGap(c.titleGap);
        compass.GetTitleFont()->SetHeight(c.titleHeight);
        compass.SetValue(0);
        EXPECT_EQ(compass.GetImage()->Width(), c.pictureWidth);
        EXPECT_EQ(compass.GetImage()->Height(), c.pictureHeight);
    }
}

TEST(CompassFaceTest, TitleGapMovesFaceAndReadingDown) {
    TCompass compass(nullptr);
    compass.GetValueFont()->SetColor(clRed);
    compass.SetAngle(0);
    const TShot base = Snapshot(compass);
    compass.SetTitleGap(15);
    compass.SetAngle(0);
    const TShot moved = Snapshot(compass);
    EXPECT_EQ(PixelsOf(moved, clRed), Shifted(PixelsOf(base, clRed), 10));
    EXPECT_EQ(PixelsOf(moved, clYellow), Shifted(PixelsOf(base, clYellow), 10));
    EXPECT_EQ(moved.GetPixel(0, 75), ColorToRGB(clBtnShadow)); // dark rim 10 rows lower
}

TEST(CompassFaceTest, NoRoomForAFaceGivesTheBackgroundOnly) {
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{100, 11}, Case{100, 5}, Case{1, 130}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TCompass compass(nullptr);
        compass.SetBounds(0, 0, c.width, c.height);
        compass.SetValue(0);
        const TShot b = Snapshot(compass);
        EXPECT_EQ(b.Width(), c.width);
        EXPECT_EQ(b.Height(), c.height);
        EXPECT_EQ(PixelsOf(b, clBtnFace).size(), std::size_t(c.width * c.height));
    }
}

TEST(CompassFaceTest, ExtremeSettingsStayWithinReason) {
    struct Case {
        const char* what;
        void (*apply)(TCompass&);
    };
    const Case cases[] = {
        {"huge gap", [](TCompass& c) { c.SetTitleGap(INT_MAX); }},
        {"huge negative gap", [](TCompass& c) { c.SetTitleGap(INT_MIN); }},
        {"reading far down", [](TCompass& c) { c.SetValHadj(INT_MAX); }},
        {"units far up", [](TCompass& c) { c.SetUniHadj(INT_MIN); }},
        {"title font of extreme height", [](TCompass& c) { c.GetTitleFont()->SetHeight(INT_MIN); }},
        {"enormous angle", [](TCompass& c) { c.SetAngle(1e300); }},
        {"angle of no number", [](TCompass& c) { c.SetAngle(std::nan("")); }},
        {"infinite angle", [](TCompass& c) { c.SetAngle(-HUGE_VAL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCompass compass(nullptr);
        c.apply(compass);
        compass.SetValue(1);
        EXPECT_LE(compass.GetImage()->Width(), compass.Width());
        EXPECT_LE(compass.GetImage()->Height(), 2 * compass.Height());
        if (!compass.GetImage()->Empty()) {
            EXPECT_EQ(compass.GetImage()->GetPixel(0, 0), ColorToRGB(clBtnFace));
        }
    }
}
