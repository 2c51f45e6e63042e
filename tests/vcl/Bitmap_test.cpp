// Bitmaps: resizing without scaling, BMP round trips at every depth, damaged files, colour
// names.
#include "platform/vcl/Graphics.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"

#include <gtest/gtest.h>

// Growing keeps every existing pixel at the same place from the top-left and fills the new area
// with white. Shrinking drops pixels for good: SetHeight(2) discards rows 2 and 3, so the red at
// (3,3) is gone and that spot reads white once the height is 4 again. SetSize(-5, -1) leaves a
// width of 0 and an empty bitmap.
TEST(Bitmap, ResizeKeepsPixelsTopLeftAndFillsWhite) {
    TBitmap b(4, 4);
    b.SetPixel(3, 3, clRed);
    b.SetPixel(0, 0, clBlue);
    b.SetWidth(8);
    b.SetHeight(2);
    EXPECT_EQ(b.GetPixel(0, 0), clBlue);
    EXPECT_EQ(b.GetPixel(7, 1), clWhite);
    b.SetHeight(4);
    EXPECT_EQ(b.GetPixel(3, 3), clWhite); // cut rows do not come back
    b.SetSize(-5, -1);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_TRUE(b.Empty());
}

// Each depth is saved and reloaded. The loaded bitmap must report the matching pixel format, and
// every pixel must equal the source. The 1, 4 and 8 bit lists hold at most five colours, so each
// fits that depth's palette. The 24 and 32 bit lists use arbitrary RGB values.
TEST(Bitmap, BmpRoundTripAtEveryDepth) {
    struct Case { int bits; std::vector<TColor> colours; };
    const Case cases[] = {{1, {clBlack, clWhite}},
                          {4, {clRed, clBlue, clLime, clWhite, clNavy}},
                          {8, {clRed, clBlue, clLime, clWhite, RGB(1, 2, 3)}},
                          {24, {RGB(1, 2, 3), RGB(250, 128, 7), clWhite}},
                          {32, {RGB(1, 2, 3), RGB(250, 128, 7), clWhite}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bits);
        TBitmap src(13, 5); // odd width exercises row padding
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                src.SetPixel(x, y, k.colours[(x + 3 * y) % k.colours.size()]);
        const auto bytes = src.SaveToBytes(k.bits);
        TBitmap dst;
        dst.LoadFromBytes(bytes.data(), bytes.size());
        ASSERT_EQ(dst.Width(), 13);
        ASSERT_EQ(dst.Height(), 5);
        // The expected format is chosen from the bit count. Both sides are cast to int, so gtest
        // compares plain integers rather than enum values.
        EXPECT_EQ(int(dst.PixelFormat()), int(k.bits == 1 ? pf1bit : k.bits == 4 ? pf4bit
                                                 : k.bits == 8 ? pf8bit : k.bits == 24 ? pf24bit
                                                 : pf32bit));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(x, y));
    }
}

// Every damaged input must throw EInvalidGraphic and leave the bitmap's size and pixels as they
// were. Loading therefore has to reject the data before it replaces anything.
TEST(Bitmap, DamagedFilesRaiseAndLeaveTheBitmapAlone) {
    TBitmap good(3, 2);
    good.SetPixel(0, 0, clRed);
    const auto bytes = good.SaveToBytes(24);
    auto truncated = bytes;
    // Dropping the last 3 bytes leaves the pixel data short of what the header describes.
    truncated.resize(bytes.size() - 3);
    auto badMagic = bytes;
    badMagic[0] = 'X';
    auto absurd = bytes;
    // In the BMP layout, offset 18 starts the four-byte little-endian width. These bytes make that
    // width 0x7FFFFFFF.
    absurd[18] = 0xFF, absurd[19] = 0xFF, absurd[20] = 0xFF, absurd[21] = 0x7F;
    auto badDepth = bytes;
    // Offset 28 holds the bits-per-pixel field in the BMP layout. No BMP depth is 7.
    badDepth[28] = 7;
    struct Case { const char* name; std::vector<std::uint8_t> data; };
    const Case cases[] = {{"truncated", truncated}, {"bad magic", badMagic},
                          {"absurd size", absurd}, {"bad depth", badDepth}, {"empty", {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The target starts at 2x2 with one blue pixel, so a partial load would show up as a
        // changed width or pixel.
        TBitmap b(2, 2);
        b.SetPixel(1, 1, clBlue);
        EXPECT_THROW(b.LoadFromBytes(k.data.data(), k.data.size()), EInvalidGraphic);
        EXPECT_EQ(b.Width(), 2);
        EXPECT_EQ(b.GetPixel(1, 1), clBlue);
    }
}

// Each colour, system colours included, must survive ColorToString followed by StringToColor.
// Names are matched regardless of case. A colour without a name is written as $ plus eight hex
// digits of the stored value, which keeps red in the low byte: RGB(1,2,3) is 0x00030201.
// ColorToRGB maps system colours to fixed palette values, and an unknown name throws
// EConvertError.
TEST(Colors, NamesRoundTripAndSystemColoursMapToThePalette) {
    for (TColor c : {clBtnFace, clBtnShadow, clBtnHighlight, clWhite, clNone, RGB(1, 2, 3)}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(StringToColor(ColorToString(c)), c);
    }
    EXPECT_EQ(ColorToString(RGB(1, 2, 3)), "$00030201");
    EXPECT_EQ(StringToColor("clbtnface"), clBtnFace);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0);
    EXPECT_EQ(ColorToRGB(clBtnShadow), 0x808080);
    EXPECT_EQ(ColorToRGB(clBtnHighlight), 0xFFFFFF);
    EXPECT_THROW(StringToColor("clNoSuch"), EConvertError);
}

// Height is the negative pixel height at 96 dpi. Size 8 gives -round(8*96/72) = -round(10.67) =
// -11, and size 10 gives -round(13.33) = -13. Assign carries the height over to the other font.
TEST(Font, SizeAndHeightFollowNinetySixDpi) {
    TFont f;
    EXPECT_EQ(f.Height(), -11);
    EXPECT_EQ(f.Size(), 8);
    f.SetSize(10);
    EXPECT_EQ(f.Height(), -13);
    TFont g;
    g.Assign(&f);
    EXPECT_EQ(g.Height(), -13);
}

namespace {

// A component with one object property, "Font", so a TFont can travel through WriteComponentToText
// and ReadComponentFromText.
class TFontHolder : public TComponent {
    NV_CLASS(TFontHolder, TComponent)
public:
    using TComponent::TComponent;
    TFont* Font() { return &FFont; }
    // The property is declared with a getter only. The reader can reach the font only through the
    // pointer that Font returns, so it sets the member's values in place.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TFontHolder> b(info);
        b.Object("Font", TFont::StaticClass(), &TFontHolder::Font);
    }
    TFont FFont;
};
NV_IMPLEMENT_CLASS_PROPS(TFontHolder, TComponent)

} // namespace

// The heights -14, -17 and -22 match 10.5, 12.75 and 16.5 points at 96 dpi. None is a whole size,
// so any rounding through the size would change them. The positive value 12 is covered too. Size
// 12 gives exactly 12*96/72 = 16, hence -16.
TEST(Font, HeightBetweenWholePointSizesReloadsFromAForm) {
    // A form stores the size too; read after the height, it must not round the height away.
    RegisterClass(TFontHolder::StaticClass());
    for (int height : {-11, -13, -14, -17, -22, 12}) {
        SCOPED_TRACE(height);
        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        // The holder is created with saved as its owner. Its name is what FindComponent later
        // looks up in loaded.
        auto* holder = new TFontHolder(&saved);
        holder->SetName("Holder");
        holder->Font()->SetHeight(height);
        ReadComponentFromText(WriteComponentToText(&saved), &loaded);
        auto* copy = dynamic_cast<TFontHolder*>(loaded.FindComponent("Holder"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Font()->Height(), height);
    }
    TFont f;
    f.SetSize(12);
    EXPECT_EQ(f.Height(), -16);
}

// Known charsets, 204 included, are written by their constant name, and an unknown value such as
// 99 is written as a plain number. Both forms read back to the same charset value. A name the
// reader does not know makes ReadComponentFromText throw EReadError.
TEST(Font, CharsetsAreWrittenAndReadByName) {
    RegisterClass(TFontHolder::StaticClass());
    struct Case {
        TFontCharset charset;
        const char* stored;
    };
    const Case cases[] = {{DEFAULT_CHARSET, "Font.Charset = DEFAULT_CHARSET"},
                          {ANSI_CHARSET, "Font.Charset = ANSI_CHARSET"},
                          {204, "Font.Charset = RUSSIAN_CHARSET"},
                          {99, "Font.Charset = 99"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* holder = new TFontHolder(&saved);
        holder->SetName("Holder");
        holder->Font()->SetCharset(c.charset);
        const AnsiString text = WriteComponentToText(&saved);
        EXPECT_NE(text.find(c.stored), AnsiString::npos) << text;
        ReadComponentFromText(text, &loaded);
        auto* copy = dynamic_cast<TFontHolder*>(loaded.FindComponent("Holder"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Font()->Charset(), c.charset);
    }
    TComponent host(nullptr);
    EXPECT_THROW(ReadComponentFromText("object Host: TComponent\n  object Holder: TFontHolder\n"
                                       "    Font.Charset = NO_CHARSET\n  end\nend\n",
                                       &host),
                 EReadError);
}

namespace {

// Like TFontHolder, but the Picture property also has a setter. SetPicture hands Assign the value
// cast to TPersistent, and dynamic_cast yields null for any other object.
class TPictureHolder : public TComponent {
    NV_CLASS(TPictureHolder, TComponent)
public:
    using TComponent::TComponent;
    TPicture* Picture() { return &FPicture; }
    void SetPicture(TObject* value) { FPicture.Assign(dynamic_cast<TPersistent*>(value)); }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TPictureHolder> b(info);
        b.Object("Picture", TPicture::StaticClass(), &TPictureHolder::Picture,
                 &TPictureHolder::SetPicture);
    }

private:
    TPicture FPicture;
};
NV_IMPLEMENT_CLASS_PROPS(TPictureHolder, TComponent)

} // namespace

// The art is first passed through SaveToBytes and LoadFromBytes, so atDepth carries the 8 or 24
// bit format. After the form round trip, the picture's bitmap must keep that format and every
// pixel. A width of 37 gives rows of 37 or 111 bytes, neither a multiple of four, so row padding
// is exercised at both depths.
TEST(Picture, BitmapsTravelThroughFormFilesAtTheirDepth) {
    RegisterClass(TPictureHolder::StaticClass());
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        TBitmap art(37, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 37; ++x) art.SetPixel(x, y, RGB(x * 6, y * 20, (x + y) % 2 * 255));
        const auto bytes = art.SaveToBytes(bits);
        TBitmap atDepth;
        atDepth.LoadFromBytes(bytes.data(), bytes.size());

        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* holder = new TPictureHolder(&saved);
        holder->SetName("Holder");
        holder->Picture()->Assign(&atDepth);
        const AnsiString text = WriteComponentToText(&saved);
        EXPECT_NE(text.find("Picture.Data = {\n      07544269746D6170"), AnsiString::npos)
            << "class name with its length byte first";
        ReadComponentFromText(text, &loaded);
        auto* copy = dynamic_cast<TPictureHolder*>(loaded.FindComponent("Holder"));
        ASSERT_NE(copy, nullptr);
        auto* bitmap = dynamic_cast<TBitmap*>(copy->Picture()->Graphic());
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(int(bitmap->PixelFormat()), int(bits == 8 ? pf8bit : pf24bit));
        ASSERT_EQ(bitmap->Width(), 37);
        ASSERT_EQ(bitmap->Height(), 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(bitmap->GetPixel(x, y), atDepth.GetPixel(x, y));
    }
    TPicture empty;
    EXPECT_EQ(empty.GetData(), "") << "an empty picture stores nothing";
}

// Each case must throw EInvalidGraphic from SetData and leave the picture holding the 2x2 bitmap
// with red at (1,1).
TEST(Picture, DataThatIsNoPictureRaisesAndLeavesThePictureAlone) {
    TBitmap small(2, 2);
    small.SetPixel(1, 1, clRed);
    TPicture source;
    source.Assign(&small);
    // The cases below assume that good starts with the length byte 7 and a seven-character class
    // name. Bytes 0..7 are that prefix, and byte 8 begins what follows it.
    const AnsiString good = source.GetData();
    // Over 12 bytes are required so that the damaged case, which keeps bytes 0..11 and overwrites
    // the rest with 'x', still has bitmap bytes to spoil.
    ASSERT_GT(good.size(), 12u);
    AnsiString longer = good;
    longer[8] = char(0xFF); // the length claims more bytes than follow
    const struct {
        const char* name;
        AnsiString data;
    } cases[] = {
        {"other class", "\x07TIcon00" + good.substr(8)},
        {"name cut short", "\x07TBit"},
        {"no length", "\x07TBitmap\x01"},
        {"length past the end", longer},
        {"damaged bitmap", good.substr(0, 12) + AnsiString(good.size() - 12, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        picture.Assign(&small);
        EXPECT_THROW(picture.SetData(c.data), EInvalidGraphic);
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(static_cast<TBitmap*>(picture.Graphic())->GetPixel(1, 1), clRed);
    }
}
