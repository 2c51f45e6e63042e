// TImage and TPanel: a control that shows its picture (as is, centred, stretched, and with
// the bitmap's bottom-left colour left out when transparent); a raised or lowered panel.
#include "platform/vcl/ExtCtrls.h"

#include "platform/rtl/ClassBuilder.h"

NV_IMPLEMENT_CLASS_PROPS(TImage, TGraphicControl)
NV_IMPLEMENT_CLASS_PROPS(TPanel, TCustomControl)

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
    // Every change to the picture goes through PictureChanged.
    FPicture->OnChange = TNotifyEvent(this, &TImage::PictureChanged);
    SetBounds(0, 0, 105, 105);
}

// The handler is cleared in the destructor body, before the picture member is destroyed.
TImage::~TImage() { FPicture->OnChange = nullptr; }

void TImage::SetPicture(TObject* value) {
    // Assigning the image's own picture to itself is skipped.
    if (auto* p = dynamic_cast<TPersistent*>(value); p != FPicture.get()) FPicture->Assign(p);
}

void TImage::PictureChanged(TObject*) {
    // The picture's own transparency flag follows the control's.
    if (TGraphic* g = FPicture->Graphic()) g->SetTransparent(FTransparent);
    // AutoSize resizes only when the picture has a width and height above zero; an empty picture
    // keeps the current bounds. The repaint is requested either way.
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    Invalidate();
}

void TImage::SetStretch(bool value) {
    FStretch = value;
    Invalidate();
}

void TImage::SetTransparent(bool value) {
    FTransparent = value;
    if (TGraphic* g = FPicture->Graphic()) g->SetTransparent(value);
    Invalidate();
}

void TImage::SetCenter(bool value) {
    FCenter = value;
    Invalidate();
}

void TImage::SetAutoSize(bool value) {
    FAutoSize = value;
    // Turning AutoSize on resizes the control at once. Turning it off leaves the bounds as they
    // are.
    if (value) PictureChanged(nullptr);
}

TRect TImage::DestRect() const {
    const int w = FPicture->Width(), h = FPicture->Height();
    // Stretch takes precedence over Center.
    if (FStretch) return Rect(0, 0, Width(), Height());
    // For example, a 105 x 105 control with a 32 x 32 picture gives (105 - 32) / 2 = 36, so the
    // rectangle is 36..68. A picture wider than the control gets a negative left edge.
    if (FCenter) return Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
    return Rect(0, 0, w, h);
}

void TImage::Paint() {
    TGraphic* g = FPicture->Graphic();
    if (!g || g->Empty()) return;
    // Unless Stretch is on, DestRect has the picture's own size, so StretchDraw draws it unscaled.
    Canvas()->StretchDraw(DestRect(), g);
}

void TImage::DeclareClass(TClassInfo& info) {
    TClassBuilder<TImage> b(info);
    b.Bool("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize, false);
    b.Bool("Center", &TImage::Center, &TImage::SetCenter, false);
    b.Object("Picture", TPicture::StaticClass(), &TImage::Picture, &TImage::SetPicture);
    b.Bool("Stretch", &TImage::Stretch, &TImage::SetStretch, false);
    b.Bool("Transparent", &TImage::Transparent, &TImage::SetTransparent, false);
}

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
    SetControlStyle(ControlStyle() | ControlStyleOf(csAcceptsControls));
}

static void DrawBevel(TCanvas* c, const TRect& r, TBevelCut cut) {
    // bvNone and bvSpace draw no frame.
    if (cut == bvRaised) DrawRaisedFrame(c, r);
    else if (cut == bvLowered) DrawSunkenFrame(c, r);
}

void TPanel::Paint() {
    TCanvas* c = Canvas();
    const TRect all = Rect(0, 0, Width(), Height());
    // The whole panel is filled with the canvas brush as it stands. The inner bevel is then drawn
    // inset by two pixels inside the outer one.
    c->FillRect(all);
    DrawBevel(c, all, FBevelOuter);
    DrawBevel(c, Rect(2, 2, Width() - 2, Height() - 2), FBevelInner);
    const AnsiString text = Caption();
    // The brush is cleared so that the centred caption is drawn over the fill without a background
    // box.
    c->Brush()->SetStyle(bsClear);
    c->TextOut((Width() - c->TextWidth(text)) / 2, (Height() - c->TextHeight(text)) / 2, text);
}

void TPanel::DeclareClass(TClassInfo& info) {
    TClassBuilder<TPanel> b(info);
    b.Enum("BevelInner", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, &TPanel::BevelInner,
           &TPanel::SetBevelInner, bvNone);
    b.Enum("BevelOuter", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, &TPanel::BevelOuter,
           &TPanel::SetBevelOuter, bvRaised);
    b.Text("Caption", &TPanel::GetText, &TPanel::SetText);
}
