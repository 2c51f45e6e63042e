// TPicture: owns one graphic and reports its changes.
#include "platform/vcl/Picture.h"

NV_IMPLEMENT_CLASS(TPicture, TPersistent)

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

void TPicture::GraphicChanged(TObject*) { Changed(); }

TBitmap* TPicture::Bitmap() {
    if (!dynamic_cast<TBitmap*>(FGraphic.get())) {
        FGraphic = std::make_unique<TBitmap>();
        FGraphic->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    }
    return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::SetBitmap(TBitmap* value) { Assign(value); }

void TPicture::SetGraphic(TGraphic* value) { Assign(value); }

void TPicture::Assign(TPersistent* source) {
    if (!source) {
        FGraphic.reset();
        return Changed();
    }
    if (auto* picture = dynamic_cast<TPicture*>(source)) return Assign(picture->Graphic());
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        copy->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
        FGraphic = std::move(copy);
        return Changed();
    }
    TPersistent::Assign(source);
}

void TPicture::LoadFromFile(const AnsiString& fileName) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(fileName);
    bitmap->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    FGraphic = std::move(bitmap);
    Changed();
}

void TPicture::SaveToFile(const AnsiString& fileName) const {
    if (FGraphic) FGraphic->SaveToFile(fileName);
}
