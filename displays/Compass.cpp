// The compass gauge: construction, properties, painting from the kept picture and the rebuild
// of that picture (background, title, three discs, a three-layer arrow, reading and units).
#include "displays/Compass.h"

#include "displays/Vectors.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/CanvasStateSaver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

NV_IMPLEMENT_CLASS_PROPS(TCompass, TGraphicControl)

namespace {

// Form files name the class, so the form reader finds it while the module is loaded.
struct TClassRegistration {
    TClassRegistration() { RegisterClass(TCompass::StaticClass()); }
    ~TClassRegistration() { UnRegisterClass(TCompass::StaticClass()); }
} gRegistration;

} // namespace

TCompass::TCompass(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle(ControlStyle() | ControlStyleOf(csReplicatable));
    FImage = std::make_unique<TBitmap>();
    SetName("Mycompass");
    SetTitleText(DefTitle);
    SetUnitsText(DefUnits);
    SetWidth(100);
    SetHeight(130);
    FValid = DefValid;
    FTitleFont = std::make_unique<TFont>();
    FValueFont = std::make_unique<TFont>();
    FUnitFont = std::make_unique<TFont>();
    FTitleGap = DefTitleGap;
    FValue = 0;
    FAngle = 0.0;
    SetArrowBdrClr(DefArrowBdrClr);
    SetArrowClr(DefArrowColour);
    SetFaceClr(DefFaceColour);
    SetHint("Compass");
    SetShowHint(true);
    UpdateImage(true);
}

TCompass::~TCompass() = default;

void TCompass::SetTicks(int value) {
    FTicks = value;
    Refresh();
}

void TCompass::SetArrowClr(TColor value) {
    FArrowColour = value;
    Refresh();
}

void TCompass::SetArrowBdrClr(TColor value) {
    FArrowBdrClr = value;
    Refresh();
}

void TCompass::SetFaceClr(TColor value) {
    FFaceColour = value;
    Refresh();
}

void TCompass::SetTitleFont(TFont* value) {
    FTitleFont->Assign(value);
    Refresh();
}

void TCompass::SetValueFont(TFont* value) {
    FValueFont->Assign(value);
    Refresh();
}

void TCompass::SetUnitFont(TFont* value) {
    FUnitFont->Assign(value);
    Refresh();
}

void TCompass::SetTitleGap(int value) {
    FTitleGap = value;
    Refresh();
}

void TCompass::SetValHadj(int value) {
    FValueHadj = value;
    Refresh();
}

void TCompass::SetUniHadj(int value) {
    FUnitsHadj = value;
    Refresh();
}

void TCompass::SetTitleText(const AnsiString& value) {
    FTitle = value;
    Refresh();
}

void TCompass::SetUnitsText(const AnsiString& value) {
    FUnits = value;
    Refresh();
}

// The rebuilding setters do not compare: setting the same value again is how a caller brings
// earlier colour, font or text changes onto the face.
void TCompass::SetAngle(double value) {
    FAngle = value;
    TakeLook();
    Refresh();
}

void TCompass::SetValue(int value) {
    FValue = value;
    TakeLook();
    Refresh();
}

void TCompass::SetValid(bool value) {
    FValid = value;
    TakeLook();
    Refresh();
}

void TCompass::SetAngleValue(double Angle, int Value) {
    FAngle = Angle;
    FValue = Value;
    TakeLook();
    Refresh();
}

void TCompass::Loaded() {
    TGraphicControl::Loaded();
    TakeLook();
}

const TBitmap* TCompass::GetImage() const {
    // The kept picture is drawn when first needed; asking for it is such a need.
    const_cast<TCompass*>(this)->RebuildFromLook();
    return FImage.get();
}

void TCompass::Paint() {
    RebuildFromLook();
    const TRect r = Rect(0, 0, FImage->Width(), FImage->Height());
    Canvas()->SetCopyMode(cmSrcCopy);
    Canvas()->CopyRect(r, FImage->Canvas(), r);
}

void TCompass::Circle(TColor Colour, int X, int Y) {
    TCanvas* c = FImage->Canvas();
    c->Brush()->SetColor(Colour);
    c->Pen()->SetColor(Colour);
    c->Ellipse(X, Y, X + FFaceSize - 1, Y + FFaceSize - 1);
}

int TCompass::DrawTextA(const AnsiString& Text, TPoint At) {
    TCanvas* c = FImage->Canvas();
    const int height = c->TextHeight(Text);
    const int width = c->TextWidth(Text);
    c->TextOut(At.x - width / 2, At.y, Text);
    return height;
}

void TCompass::DeclareClass(TClassInfo& info) {
    TClassBuilder<TCompass> b(info);
    b.Float("Angle", &TCompass::GetAngle, &TCompass::SetAngle, 0.0);
    b.Integer("Value", &TCompass::GetValue, &TCompass::SetValue, 0);
    b.Bool("Valid", &TCompass::GetValid, &TCompass::SetValid, DefValid);
    b.Integer("Ticks", &TCompass::GetTicks, &TCompass::SetTicks, 0);
    b.Color("ArrowColour", &TCompass::GetArrowClr, &TCompass::SetArrowClr, DefArrowColour);
    b.Color("ArrowBdrClr", &TCompass::GetArrowBdrClr, &TCompass::SetArrowBdrClr, DefArrowBdrClr);
    b.Color("FaceColour", &TCompass::GetFaceClr, &TCompass::SetFaceClr, DefFaceColour);
    b.Object("TitleFont", TFont::StaticClass(), &TCompass::GetTitleFont);
    b.Object("ValueFont", TFont::StaticClass(), &TCompass::GetValueFont);
    b.Object("UnitFont", TFont::StaticClass(), &TCompass::GetUnitFont);
    b.Integer("TitleGap", &TCompass::GetTitleGap, &TCompass::SetTitleGap, DefTitleGap);
    b.Integer("ValueHadj", &TCompass::GetValHadj, &TCompass::SetValHadj, 0);
    b.Integer("UnitsHadj", &TCompass::GetUniHadj, &TCompass::SetUniHadj, 0);
    // A text differing from the start text is stored, the empty text included, so that an
    // emptied title or units label stays empty when the form is read again.
    b.Text("Title", &TCompass::GetTitleText, &TCompass::SetTitleText, AnsiString(DefTitle));
    b.Text("Units", &TCompass::GetUnitsText, &TCompass::SetUnitsText, AnsiString(DefUnits));
    // The gauge starts with its hint shown; declaring that as the default lets a gauge whose
    // hint was switched off keep it off when its form is read again.
    b.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, true);
}

namespace {

using Int64 = std::int64_t;

// Coordinates far outside any picture that can exist are pulled in to where they still miss
// it, so that arithmetic on extreme property values cannot overflow.
int Coord(Int64 v) { return int(std::clamp<Int64>(v, -(Int64(1) << 29), Int64(1) << 29)); }

// Truncation towards zero; an angle of no number (NaN, infinite) puts the point at the centre.
int Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, -double(1 << 29), double(1 << 29)));
}

} // namespace

TCompass::TFace TCompass::Measure(int width, int height) const {
    TFace f;
    const Int64 ht = std::llabs(Int64(FTitleFont->Height()));
    const Int64 d = std::min(Int64(height) - ht, Int64(width) - 1);
    if (d <= 0) {
        // No room for a face: the picture is the control's area in the background colour.
        f.W = width;
        f.H = height;
        return f;
    }
    const Int64 h = ht + d + FTitleGap + 1;
    const Int64 t = ht + FTitleGap;
    f.D = int(d);
    f.W = int(d + 1);
    // Rows below the control are never shown; a huge gap must not make a huge picture.
    f.H = int(std::clamp<Int64>(h, 0, std::min<Int64>(Int64(height) + ht + d + 1, INT_MAX)));
    f.T = Coord(t);
    f.V = Coord(t + height / 2);
    f.M = {f.W / 2, Coord(((t + 1) + (h - 3)) / 2)};
    f.R = double(d / 2 - 2);
    return f;
}

struct TCompass::TLook {
    int Width = 0;
    int Height = 0;
    std::unique_ptr<TFont> TitleFont = std::make_unique<TFont>();
    std::unique_ptr<TFont> ValueFont = std::make_unique<TFont>();
    std::unique_ptr<TFont> UnitFont = std::make_unique<TFont>();
    int TitleGap = 0;
    int ValueHadj = 0;
    int UnitsHadj = 0;
    AnsiString Title;
    AnsiString Units;
    int Value = 0;
    double Angle = 0.0;
    AnsiString Reading;
    bool Valid = false;
    TColor ArrowColour = 0;
    TColor FaceColour = 0;
};

// A copy of what the rebuild reads, so that whatever changes before the picture is drawn
// (colours, fonts, texts, the size) waits for the next rebuild, as if it had been drawn now.
void TCompass::TakeLook() {
    if (!FLook) FLook = std::make_unique<TLook>();
    TLook& l = *FLook;
    l.Width = Width();
    l.Height = Height();
    l.TitleFont->Assign(FTitleFont.get());
    l.ValueFont->Assign(FValueFont.get());
    l.UnitFont->Assign(FUnitFont.get());
    l.TitleGap = FTitleGap;
    l.ValueHadj = FValueHadj;
    l.UnitsHadj = FUnitsHadj;
    l.Title = FTitle;
    l.Units = FUnits;
    l.Value = FValue;
    l.Angle = FAngle;
    l.Reading = FormatReading();
    l.Valid = FValid;
    l.ArrowColour = FArrowColour;
    l.FaceColour = FFaceColour;
    FRebuildPending = true;
    Invalidate();
}

void TCompass::SwapLook(TLook& l) {
    std::swap(FTitleFont, l.TitleFont);
    std::swap(FValueFont, l.ValueFont);
    std::swap(FUnitFont, l.UnitFont);
    std::swap(FTitleGap, l.TitleGap);
    std::swap(FValueHadj, l.ValueHadj);
    std::swap(FUnitsHadj, l.UnitsHadj);
    std::swap(FTitle, l.Title);
    std::swap(FUnits, l.Units);
    std::swap(FValue, l.Value);
    std::swap(FAngle, l.Angle);
    std::swap(FReading, l.Reading);
    std::swap(FValid, l.Valid);
    std::swap(FArrowColour, l.ArrowColour);
    std::swap(FFaceColour, l.FaceColour);
}

// The drawing reads the gauge's own fields: they hold the look for as long as it draws.
void TCompass::RebuildFromLook() {
    if (!FRebuildPending) return;
    FRebuildPending = false;
    struct TSwapped {
        TCompass& C;
        TLook& L;
        TSwapped(TCompass& c, TLook& l) : C(c), L(l) { C.SwapLook(L); }
        ~TSwapped() { C.SwapLook(L); }
    } swapped(*this, *FLook);
    DrawPicture(FLook->Width, FLook->Height);
}

AnsiString TCompass::FormatReading() const { return FormatFloat("##0.0", double(FValue) * 0.1); }

void TCompass::UpdateImage(bool invalidate) {
    FRebuildPending = false;
    FReading = FormatReading();
    DrawPicture(Width(), Height());
    if (invalidate) Invalidate();
}

void TCompass::DrawPicture(int width, int height) {
    const TFace f = Measure(width, height);
    FFaceSize = f.D;
    FImage->SetWidth(f.W);
    FImage->SetHeight(f.H);
    DrawBackground(f);
    if (f.D > 0) {
        TCanvas* c = FImage->Canvas();
        c->Brush()->SetStyle(bsClear);
        DrawLabel(FTitleFont.get(), FTitle, {f.M.x, 0});
        DrawDiscs(f);
        DrawArrow(f);
        c->Brush()->SetStyle(bsClear);
        const Int64 hv = std::llabs(Int64(FValueFont->Height()));
        DrawLabel(FValueFont.get(), FReading,
                  {f.M.x, Coord(f.V - hv + FValueHadj)});
        DrawLabel(FUnitFont.get(), FUnits, {f.M.x, Coord(Int64(f.V) + FUnitsHadj)});
    }
}

void TCompass::DrawBackground(const TFace& f) {
    TCanvas* c = FImage->Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->Pen()->SetColor(clBtnFace);
    c->Rectangle(0, 0, f.W, f.H);
}

// The canvas keeps the label's font afterwards, as DrawTextA callers expect; only the
// recolouring for an invalid reading is undone. The gauge's own font is never recoloured.
void TCompass::DrawLabel(TFont* font, const AnsiString& text, TPoint at) {
    TCanvas* c = FImage->Canvas();
    c->SetFont(font);
    TCanvasStateSaver saver(*c);
    if (!FValid) c->Font()->SetColor(InvalidTextColour);
    DrawTextA(text, at);
}

// A dark rim disc, a light rim disc two pixels down-right, and the face between them, so
// that only a thin dark crescent (upper left) and light crescent (lower right) stay visible.
void TCompass::DrawDiscs(const TFace& f) {
    Circle(clBtnShadow, 0, f.T);
    Circle(clBtnHighlight, 2, f.T + 2);
    Circle(FFaceColour, 1, f.T + 1);
}

void TCompass::DrawArrow(const TFace& f) {
    const auto at = [&f](double degrees, double radius) {
        const double a = DegToRad(degrees);
        return TPoint{f.M.x + Trunc(radius * std::sin(a)), f.M.y - Trunc(radius * std::cos(a))};
    };
    const TPoint tip = at(FAngle, f.R);
    TPoint outline[5] = {tip, at(FAngle + 150, f.R), at(FAngle + 180, f.R * 0.5),
                         at(FAngle - 150, f.R), tip};
    TCanvas* c = FImage->Canvas();
    // A light edge up-left and a dark edge down-right, with the fill between them.
    c->Pen()->SetColor(clBtnHighlight);
    c->Polyline(outline, 5);
    for (TPoint& p : outline) p = PointDiff(p, {-2, -2});
    c->Pen()->SetColor(clBtnShadow);
    c->Polyline(outline, 5);
    for (TPoint& p : outline) p = PointDiff(p, {1, 1});
    const TColor fill = FValid ? FArrowColour : InvalidArrowColour;
    c->Brush()->SetStyle(bsSolid);
    c->Pen()->SetColor(fill);
    c->Brush()->SetColor(fill);
    c->Polygon(outline, 4);
}
