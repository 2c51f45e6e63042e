// TPicture: owns one graphic and reports its changes; stored in form files as binary data.
#include "platform/vcl/Picture.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/SysUtils.h"

NV_IMPLEMENT_CLASS_PROPS(TPicture, TPersistent)

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// Calls OnChange with the picture as sender, and does nothing when no handler is set.
void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

// Hooked to the owned graphic's OnChange, so edits made on the graphic itself reach the picture's
// listeners too.
void TPicture::GraphicChanged(TObject*) { Changed(); }

TBitmap* TPicture::Bitmap() {
    // No graphic, or one that is not a TBitmap, is dropped for a new empty bitmap. Changed is not
    // called here, so listeners learn of the swap only when the bitmap changes.
    if (!dynamic_cast<TBitmap*>(FGraphic.get())) {
        FGraphic = std::make_unique<TBitmap>();
        FGraphic->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    }
    return static_cast<TBitmap*>(FGraphic.get());
}

// Both setters copy through Assign instead of taking ownership of value.
void TPicture::SetBitmap(TBitmap* value) { Assign(value); }

void TPicture::SetGraphic(TGraphic* value) { Assign(value); }

void TPicture::Assign(TPersistent* source) {
    if (!source) {
        FGraphic.reset();
        return Changed();
    }
    // A picture source recurses with its graphic. An empty source picture gives null, which
    // empties this one.
    if (auto* picture = dynamic_cast<TPicture*>(source)) return Assign(picture->Graphic());
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // The copy is built and hooked before FGraphic is replaced, so if copying throws, the
        // picture keeps its old graphic.
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        copy->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
        FGraphic = std::move(copy);
        return Changed();
    }
    TPersistent::Assign(source);
}

void TPicture::LoadFromFile(const AnsiString& fileName) {
    // Loading into a fresh bitmap before the swap leaves the old graphic in place when the load
    // throws.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(fileName);
    bitmap->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    FGraphic = std::move(bitmap);
    Changed();
}

void TPicture::SaveToFile(const AnsiString& fileName) const {
    if (FGraphic) FGraphic->SaveToFile(fileName);
}

AnsiString TPicture::GetData() const {
    auto* bitmap = dynamic_cast<const TBitmap*>(FGraphic.get());
    // A graphic that is not a bitmap, or an empty bitmap, gives the empty string, which SetData
    // reads back as an empty picture.
    if (!bitmap || bitmap->Empty()) return {};
    const std::vector<std::uint8_t> bytes = bitmap->SaveToBytes();
    AnsiString data = "\x07TBitmap";
    // Four length bytes, least significant first: a size of 0x012345 is written as 45 23 01 00.
    for (int i = 0; i < 4; ++i) data += char((bytes.size() >> (8 * i)) & 0xFF);
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return data;
}

void TPicture::SetData(const AnsiString& data) {
    if (data.empty()) return Assign(nullptr);
    // Read unsigned so that a length byte above 127 does not turn negative.
    const std::size_t nameLength = static_cast<unsigned char>(data[0]);
    if (data.size() < 1 + nameLength || !SameText(data.substr(1, nameLength), "TBitmap"))
        throw EInvalidGraphic("Unknown picture format in the picture data");
    const std::size_t at = 1 + nameLength;
    if (data.size() < at + 4) throw EInvalidGraphic("The picture data is cut short");
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::size_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    // Written as a subtraction, since the check above already ensures at + 4 <= size. Bytes past
    // the stated size are ignored.
    if (size > data.size() - at - 4) throw EInvalidGraphic("The picture data is cut short");
    // Every check comes before FGraphic is touched, so a throw leaves the picture unchanged.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(reinterpret_cast<const std::uint8_t*>(data.data() + at + 4), size);
    bitmap->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    FGraphic = std::move(bitmap);
    Changed();
}

void TPicture::DeclareClass(TClassInfo& info) {
    TClassBuilder<TPicture> b(info);
    b.Binary("Data", &TPicture::GetData, &TPicture::SetData);
}
