// Font, pen and brush: setters that compare, store and announce the change, and the
// published property tables that form files read and write.
#include "platform/vcl/GraphicsObjects.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

NV_IMPLEMENT_CLASS(TGraphicsObject, TPersistent)
NV_IMPLEMENT_CLASS_PROPS(TFont, TGraphicsObject)
NV_IMPLEMENT_CLASS_PROPS(TPen, TGraphicsObject)
NV_IMPLEMENT_CLASS_PROPS(TBrush, TGraphicsObject)

void TGraphicsObject::Changed() {
    // The setters and the Assign overrides below reach this only after a stored value has been
    // written. When no OnChange handler is set, the change is announced to nobody.
    if (OnChange) OnChange(this);
}

namespace {
// Writes the value only when it differs from what the field holds, and reports whether it did. The
// setters use this result so that setting the current value again announces no change.
template <typename T> bool Store(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
} // namespace

// --- TFont

namespace {
// The charset names form files use, as the framework writes them.
struct TCharsetName {
    TFontCharset Value;
    const char* Name;
};
// The two lookups below scan this table in order and stop at the first match, so a value that is
// not listed here has no name.
constexpr TCharsetName kCharsetNames[] = {
    {0, "ANSI_CHARSET"},          {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},
    {77, "MAC_CHARSET"},          {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},       {134, "GB2312_CHARSET"},   {136, "CHINESEBIG5_CHARSET"},
    {161, "GREEK_CHARSET"},       {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},      {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},
    {204, "RUSSIAN_CHARSET"},     {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"},
};
} // namespace

// The comma expression assigns the name and then returns true. When nothing matches, name is left
// untouched.
bool CharsetToIdent(std::int64_t value, AnsiString& name) {
    for (const TCharsetName& c : kCharsetNames)
        if (c.Value == value) return name = c.Name, true;
    return false;
}

// Names are compared with SameText. When nothing matches, value is left untouched.
bool IdentToCharset(const AnsiString& name, std::int64_t& value) {
    for (const TCharsetName& c : kCharsetNames)
        if (SameText(name, c.Name)) return value = c.Value, true;
    return false;
}

void TFont::DeclareClass(TClassInfo& info) {
    // The framework stores a font's charset, colour, height, name and style whatever their
    // values, so those carry no declared default.
    TClassBuilder<TFont> b(info);
    // The two converters let form files write and read the charset by its table name rather than
    // by its number.
    TPropInfo& charset = b.Integer("Charset", &TFont::Charset, &TFont::SetCharset, std::nullopt);
    charset.ValueToName = [](std::int64_t value, AnsiString& name) {
        return CharsetToIdent(value, name);
    };
    charset.NameToValue = [](const AnsiString& name, std::int64_t& value) {
        return IdentToCharset(name, value);
    };
    b.Color("Color", &TFont::Color, &TFont::SetColor, std::nullopt);
    b.Integer("Height", &TFont::Height, &TFont::SetHeight, std::nullopt);
    b.Text("Name", &TFont::Name, &TFont::SetName);
    // Pitch is the only font property declared here with a default. The names are listed in enum
    // order, so a name's position is its value.
    b.Enum("Pitch", {"fpDefault", "fpVariable", "fpFixed"}, &TFont::Pitch, &TFont::SetPitch,
           fpDefault);
    // Size has no field of its own: reading it converts Height, and writing it sets Height through
    // SetSize below.
    b.Integer("Size", &TFont::Size, &TFont::SetSize, std::nullopt);
    // The names follow TFontStyle order, which matches the bit FontStyle(s) = 1 << s uses for each
    // style.
    b.Set("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style,
          &TFont::SetStyle, std::nullopt);
}

// Assign copies the fields directly, not through the setters, and then calls Changed once, even
// when every value was already equal. A source that is not a TFont goes to the base class.
// Assigning a font to itself does nothing and announces nothing.
void TFont::Assign(TPersistent* source) {
    auto* font = dynamic_cast<TFont*>(source);
    if (!font) return TGraphicsObject::Assign(source);
    if (font == this) return;
    FCharset = font->FCharset;
    FColor = font->FColor;
    FHeight = font->FHeight;
    FName = font->FName;
    FPitch = font->FPitch;
    FStyle = font->FStyle;
    Changed();
}

void TFont::SetCharset(TFontCharset value) {
    if (Store(FCharset, value)) Changed();
}
void TFont::SetColor(TColor value) {
    if (Store(FColor, value)) Changed();
}
void TFont::SetHeight(int value) {
    if (Store(FHeight, value)) Changed();
}
void TFont::SetName(const AnsiString& value) {
    // An empty name is ignored, and the font keeps its current one.
    if (!value.empty() && Store(FName, value)) Changed();
}
void TFont::SetPitch(TFontPitch value) {
    if (Store(FPitch, value)) Changed();
}
void TFont::SetStyle(TFontStyles value) {
    // Only the four TFontStyle bits are kept. For example, 0x13 is stored as 0x03, bold and
    // italic.
    if (Store(FStyle, TFontStyles(value & 0x0F))) Changed();
}

int TFont::Size() const {
    // For example, Height -11 gives 11 * 72 / 96 = 8.25, which rounds to 8 points. A positive cell
    // height gives a negative size: Height 16 gives -12.
    return static_cast<int>(std::lround(-double(FHeight) * 72.0 / PixelsPerInch));
}

void TFont::SetSize(int points) {
    // Form files store the size after the exact height; the size a font already has must
    // not round a height between whole point sizes away.
    if (points == Size()) return;
    // For example, 8 points gives 8 * 96 / 72 = 10.67, which rounds to 11, so Height becomes -11.
    // With Height -10 the size reads 7.5, rounded to 8. SetSize(8) then returns early, so the
    // height stays -10 instead of becoming -11.
    SetHeight(-static_cast<int>(std::lround(points * double(PixelsPerInch) / 72.0)));
}

// --- TPen

void TPen::DeclareClass(TClassInfo& info) {
    TClassBuilder<TPen> b(info);
    // These declared defaults match the field initialisers in the header. The enum names are
    // listed in enum order.
    b.Color("Color", &TPen::Color, &TPen::SetColor, clBlack);
    b.Enum("Mode", {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmXor"},
           &TPen::Mode, &TPen::SetMode, pmCopy);
    b.Enum("Style",
           {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear",
            "psInsideFrame"},
           &TPen::Style, &TPen::SetStyle, psSolid);
    b.Integer("Width", &TPen::Width, &TPen::SetWidth, 1);
}

// Assign follows the same pattern as TFont::Assign: a non-pen source goes to the base class,
// self-assignment is skipped, and there is one Changed after all fields are copied.
void TPen::Assign(TPersistent* source) {
    auto* pen = dynamic_cast<TPen*>(source);
    if (!pen) return TGraphicsObject::Assign(source);
    if (pen == this) return;
    FColor = pen->FColor;
    FMode = pen->FMode;
    FStyle = pen->FStyle;
    FWidth = pen->FWidth;
    Changed();
}

void TPen::SetColor(TColor value) {
    if (Store(FColor, value)) Changed();
}
void TPen::SetMode(TPenMode value) {
    if (Store(FMode, value)) Changed();
}
void TPen::SetStyle(TPenStyle value) {
    if (Store(FStyle, value)) Changed();
}
void TPen::SetWidth(int value) {
    // Widths below 1 are stored as 1. For example, SetWidth(0) or SetWidth(-5) on a pen of width 1
    // changes nothing and announces nothing.
    if (Store(FWidth, value < 1 ? 1 : value)) Changed();
}

// --- TBrush

void TBrush::DeclareClass(TClassInfo& info) {
    TClassBuilder<TBrush> b(info);
    b.Color("Color", &TBrush::Color, &TBrush::SetColor, clWhite);
    b.Enum("Style", {"bsSolid", "bsClear"}, &TBrush::Style, &TBrush::SetStyle, bsSolid);
}

void TBrush::Assign(TPersistent* source) {
    auto* brush = dynamic_cast<TBrush*>(source);
    if (!brush) return TGraphicsObject::Assign(source);
    if (brush == this) return;
    FColor = brush->FColor;
    FStyle = brush->FStyle;
    Changed();
}

// This setter does not use Store because a new colour may also change the style. Setting the same
// colour leaves a clear brush clear. A different colour on a clear brush makes it solid, with a
// single Changed for both changes.
void TBrush::SetColor(TColor value) {
    if (value == FColor) return;
    FColor = value;
    if (FStyle == bsClear) FStyle = bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle value) {
    if (Store(FStyle, value)) Changed();
}
