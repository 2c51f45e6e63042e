// Colour names and the classic desktop palette behind the system colours.
#include "platform/vcl/Colors.h"

#include "platform/rtl/FormText.h"
#include "platform/rtl/NameIndex.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The classic grey desktop (button face silver, navy selection), by system colour index.
constexpr std::array<TColor, 25> kSystemPalette = {
    RGB(192, 192, 192), // scroll bar
    RGB(0, 128, 128),   // desktop background
    RGB(0, 0, 128),     // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(192, 192, 192), // menu
    RGB(255, 255, 255), // window
    RGB(0, 0, 0),       // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(255, 255, 255), // caption text
    RGB(192, 192, 192), // active border
    RGB(192, 192, 192), // inactive border
    RGB(128, 128, 128), // application work space
    RGB(0, 0, 128),     // highlight
    RGB(255, 255, 255), // highlight text
    RGB(192, 192, 192), // button face
    RGB(128, 128, 128), // button shadow
    RGB(128, 128, 128), // grey text
    RGB(0, 0, 0),       // button text
    RGB(192, 192, 192), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(0, 0, 0),       // 3D dark shadow
    RGB(192, 192, 192), // 3D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
};

struct ColorName {
    TColor Color;
    const char* Name;
};

constexpr ColorName kNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

bool ParseNumber(const AnsiString& text, TColor& color) {
    if (text.empty()) return false;
    const bool hex = text[0] == '$';
    const char* begin = text.c_str() + (hex ? 1 : 0);
    if (*begin == '\0' || std::isspace(static_cast<unsigned char>(*begin))) return false;
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    if (*end != '\0' || value < INT32_MIN || value > UINT32_MAX) return false;
    color = static_cast<TColor>(static_cast<std::uint32_t>(value));
    return true;
}

// Form files name colours (Color = clBtnFace): the form reader and writer learn the names as
// soon as the graphics library is loaded, and forget them when it is unloaded, since the
// runtime library that keeps them may outlive this one (a package loaded and unloaded again).
struct TColorNames {
    TColorNames() {
        RegisterIntegerNames(
            TPropKind::Color,
            [](std::int64_t value, AnsiString& name) { return ColorToIdent(TColor(value), name); },
            [](const AnsiString& name, std::int64_t& value) {
                TColor color = clBlack;
                if (!IdentToColor(name, color)) return false;
                value = color;
                return true;
            });
    }
    ~TColorNames() { RegisterIntegerNames(TPropKind::Color, nullptr, nullptr); }
} gColorNames;

} // namespace

TColor ColorToRGB(TColor color) {
    if (color == clNone || color == clDefault) return clBlack;
    if (color & clSystemColor) {
        const unsigned index = static_cast<unsigned>(color) & 0xFF;
        return index < kSystemPalette.size() ? kSystemPalette[index] : clBlack;
    }
    return color & 0xFFFFFF;
}

bool ColorToIdent(TColor color, AnsiString& ident) {
    for (const ColorName& n : kNames)
        if (n.Color == color) return ident = n.Name, true;
    return false;
}

// Form files name colours on nearly every control: found in a table, not name by name.
bool IdentToColor(const AnsiString& ident, TColor& color) {
    static const TNameTable<TColor> byName = [] {
        TNameTable<TColor> names;
        for (const ColorName& n : kNames) names.Add(n.Name, n.Color);
        return names;
    }();
    const TColor* found = byName.Find(ident);
    if (found) color = *found;
    return found != nullptr;
}

AnsiString ColorToString(TColor color) {
    AnsiString ident;
    if (ColorToIdent(color, ident)) return ident;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%.8X", static_cast<unsigned>(color));
    return buf;
}

TColor StringToColor(const AnsiString& text) {
    TColor color = clBlack;
    if (IdentToColor(text, color) || ParseNumber(text, color)) return color;
    throw EConvertError("'" + text + "' is not a valid colour");
}
