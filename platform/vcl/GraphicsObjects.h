// The canvas's drawing tools: font, pen and brush. Each is a persistent with published
// properties and an OnChange event, so that a control can repaint when its font changes.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/vcl/Colors.h"

#include <cstdint>

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// Bit i set = TFontStyle i included.
using TFontStyles = std::uint8_t;
constexpr TFontStyles FontStyle(TFontStyle s) { return TFontStyles(1u << s); }
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = Byte;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
// The names of charset values in form files (DEFAULT_CHARSET, RUSSIAN_CHARSET, ...).
bool CharsetToIdent(std::int64_t value, AnsiString& name);
bool IdentToCharset(const AnsiString& name, std::int64_t& value);

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor };
enum TBrushStyle { bsSolid, bsClear };

// Common base: Changed() calls OnChange.
class TGraphicsObject : public TPersistent {
    NV_CLASS(TGraphicsObject, TPersistent)
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
};

// Height < 0 is the character height in pixels (without internal leading), Height > 0 the
// cell height; Size is in points at 96 dpi (Height = -Size * 96 / 72, rounded).
class TFont : public TGraphicsObject {
    NV_CLASS(TFont, TGraphicsObject)
public:
    static constexpr const char* DefaultName = "MS Sans Serif";
    static constexpr int DefaultHeight = -11;
    static constexpr int PixelsPerInch = 96;

    TFont() = default;
    void Assign(TPersistent* source) override;

    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int Height() const { return FHeight; }
    void SetHeight(int value);
    const AnsiString& Name() const { return FName; }
    void SetName(const AnsiString& value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value);
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    bool HasStyle(TFontStyle s) const { return (FStyle & FontStyle(s)) != 0; }

    static void DeclareClass(TClassInfo& info);

private:
    TFontCharset FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
    int FHeight = DefaultHeight;
    AnsiString FName = DefaultName;
    TFontPitch FPitch = fpDefault;
    TFontStyles FStyle = 0;
};

class TPen : public TGraphicsObject {
    NV_CLASS(TPen, TGraphicsObject)
public:
    TPen() = default;
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    int Width() const { return FWidth; }
    // Widths below 1 draw as 1.
    void SetWidth(int value);

    static void DeclareClass(TClassInfo& info);

private:
    TColor FColor = clBlack;
    TPenMode FMode = pmCopy;
    TPenStyle FStyle = psSolid;
    int FWidth = 1;
};

class TBrush : public TGraphicsObject {
    NV_CLASS(TBrush, TGraphicsObject)
public:
    TBrush() = default;
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    // Setting a colour makes a clear brush solid again, as the framework does.
    void SetColor(TColor value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);

    static void DeclareClass(TClassInfo& info);

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};
