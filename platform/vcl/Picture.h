// TPicture: holds the graphic an image control shows. Assigning a bitmap copies it and calls
// OnChange, so that the control repaints.
#pragma once

#include "platform/vcl/Bitmap.h"

#include <memory>

class TPicture : public TPersistent {
    NV_CLASS(TPicture, TPersistent)
public:
    TPicture();
    ~TPicture() override;

    TNotifyEvent OnChange;

    // The picture's bitmap, created empty on first use (replacing any other graphic).
    TBitmap* Bitmap();
    void SetBitmap(TBitmap* value);
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(TGraphic* value);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // From a picture, a bitmap or null (which empties the picture).
    void Assign(TPersistent* source) override;
    void LoadFromFile(const AnsiString& fileName);
    void SaveToFile(const AnsiString& fileName) const;

    // The picture as form files keep it (property Data): the graphic's class name with a
    // length byte, then for a bitmap its BMP file with a 32-bit little-endian length before
    // it. Empty for an empty picture. Setting it raises EInvalidGraphic for data that is not
    // such a picture and leaves the picture as it was.
    AnsiString GetData() const;
    void SetData(const AnsiString& data);

    static void DeclareClass(TClassInfo& info);

private:
    void GraphicChanged(TObject* Sender);
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};
