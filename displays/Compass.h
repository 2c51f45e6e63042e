// The compass gauge: a title, a round face with an arrow pointing at Angle degrees (0 up,
// growing clockwise) and a reading in tenths above a units label. A change of angle, value or
// validity takes in everything the picture is drawn from; the picture itself is drawn from that
// when it is next needed (painted, or asked for), so a gauge moved many times between two
// paints draws once. Painting copies the kept picture.
#pragma once

#include "platform/vcl/Controls.h"

#include <memory>

class TCompass : public TGraphicControl {
    NV_CLASS(TCompass, TGraphicControl)
public:
    // Start values; the property table declares the same values as its stream defaults, so
    // whatever a form stores reloads unchanged.
    static constexpr TColor DefArrowColour = clYellow;
    static constexpr TColor DefArrowBdrClr = clOlive;
    static constexpr TColor DefFaceColour = clSilver;
    static constexpr int DefTitleGap = 5;
    static constexpr bool DefValid = true;
    static constexpr const char* DefTitle = "Title";
    static constexpr const char* DefUnits = "Units";

    // Drawn instead of the fonts' and arrow's colours while the reading is not valid.
    static constexpr TColor InvalidTextColour = 0x808080;
    static constexpr TColor InvalidArrowColour = 0xA4A0A0;

    explicit TCompass(TComponent* AOwner);
    ~TCompass() override;

    double GetAngle() const { return FAngle; }
    int GetValue() const { return FValue; }
    bool GetValid() const { return FValid; }
    int GetTicks() const { return FTicks; }
    TColor GetArrowClr() const { return FArrowColour; }
    TColor GetArrowBdrClr() const { return FArrowBdrClr; }
    TColor GetFaceClr() const { return FFaceColour; }
    TFont* GetTitleFont() const { return FTitleFont.get(); }
    TFont* GetValueFont() const { return FValueFont.get(); }
    TFont* GetUnitFont() const { return FUnitFont.get(); }
    int GetTitleGap() const { return FTitleGap; }
    int GetValHadj() const { return FValueHadj; }
    int GetUniHadj() const { return FUnitsHadj; }
    AnsiString GetTitleText() const { return FTitle; }
    AnsiString GetUnitsText() const { return FUnits; }

    // These store and repaint from the kept picture; the change shows at the next rebuild.
    void SetTicks(int value);
    void SetArrowClr(TColor value);
    void SetArrowBdrClr(TColor value);
    void SetFaceClr(TColor value);
    void SetTitleFont(TFont* value);
    void SetValueFont(TFont* value);
    void SetUnitFont(TFont* value);
    void SetTitleGap(int value);
    void SetValHadj(int value);
    void SetUniHadj(int value);
    void SetTitleText(const AnsiString& value);
    void SetUnitsText(const AnsiString& value);

    // These store, repaint and rebuild the picture (drawn when it is next needed).
    void SetAngle(double value);
    void SetValue(int value);
    void SetValid(bool value);
    // Moves the arrow and the reading together with a single rebuild.
    void SetAngleValue(double Angle, int Value);

    // Redraws the kept picture now from the current properties, size and fonts; invalidate
    // asks for the control to be repainted.
    void UpdateImage(bool invalidate);
    // The kept picture, as the next paint copies it.
    const TBitmap* GetImage() const;

    static void DeclareClass(TClassInfo& info);

protected:
    // A form file stores the look after the moves, so the moves made while it was read drew
    // the constructor's look: once every property is in, the gauge rebuilds once.
    void Loaded() override;
    void Paint() override;
    // A filled disc FFaceSize - 1 pixels across with its bounding box's top-left at (X, Y).
    void Circle(TColor Colour, int X, int Y);
    // Text centred on At.x with its top at At.y, in the canvas's current font.
    int DrawTextA(const AnsiString& Text, TPoint At);

private:
    // Geometry of one rebuild.
    struct TFace {
        int D = 0;      // face diameter
        int W = 0;      // picture size
        int H = 0;
        int T = 0;      // top of the face
        int V = 0;      // line between reading and units
        TPoint M;       // arrow centre
        double R = 0.0; // arrow radius
    };
    // Everything a rebuild reads, as it was at the last change of angle, value or validity.
    struct TLook;
    void TakeLook();
    // The reading as the face shows it, in the number format of the moment it is taken.
    AnsiString FormatReading() const;
    void SwapLook(TLook& look);
    void RebuildFromLook();
    void DrawPicture(int width, int height);
    TFace Measure(int width, int height) const;
    void DrawBackground(const TFace& f);
    void DrawLabel(TFont* font, const AnsiString& text, TPoint at);
    void DrawDiscs(const TFace& f);
    void DrawArrow(const TFace& f);

    int FTitleGap = 0;
    int FValueHadj = 0;
    int FUnitsHadj = 0;
    int FFaceSize = 0;
    TColor FArrowColour = 0;
    TColor FArrowBdrClr = 0;
    TColor FFaceColour = 0;
    bool FValid = false;
    int FTicks = 0;
    // Owned; held so that a constructor failing half-way (a duplicate name) frees them too.
    std::unique_ptr<TFont> FTitleFont;
    std::unique_ptr<TFont> FValueFont;
    std::unique_ptr<TFont> FUnitFont;
    AnsiString FTitle;
    AnsiString FUnits;
    int FValue = 0;
    double FAngle = 0.0;
    // The reading drawn; formatted when the value is taken, not when the picture is drawn.
    AnsiString FReading;
    std::unique_ptr<TBitmap> FImage;
    std::unique_ptr<TLook> FLook;
    bool FRebuildPending = false;
};
