// Feeds arbitrary bytes to the text form reader: it must either read them or raise a read
// error, never crash, leak or leave components behind, and come to the same end as a read of
// the parsed tree.
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"

#include <cstdint>
#include <cstdlib>

namespace {

class TFuzzItem : public TCollectionItem {
    NV_CLASS(TFuzzItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    AnsiString FIP;
    int FPort = 0;
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TFuzzItem> b(info);
        b.Text("IP", &TFuzzItem::FIP, &TFuzzItem::FIP);
        b.Integer("Port", &TFuzzItem::FPort, &TFuzzItem::FPort, 0);
    }
};
NV_IMPLEMENT_ITEM_CLASS_PROPS(TFuzzItem, TCollectionItem)

class TFuzzForm : public TComponent {
    NV_CLASS(TFuzzForm, TComponent)
public:
    explicit TFuzzForm(TComponent* owner)
        : TComponent(owner), FItems(this, TFuzzItem::StaticClass()) {}
    int FLeft = 0;
    bool FOn = false;
    int FStyle = 0;
    int FSides = 0;
    double FRatio = 0;
    AnsiString FCaption;
    TOwnedCollection FItems;
    TComponent* FBuddy = nullptr;
    TNotifyEvent FOnShow;
    void FormShow(TObject*) {}
    TOwnedCollection* GetItems() { return &FItems; }
    TComponent* GetBuddy() { return FBuddy; }
    void SetBuddy(TObject* v) { FBuddy = static_cast<TComponent*>(v); }
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TFuzzForm> b(info);
        b.Integer("Left", &TFuzzForm::FLeft, &TFuzzForm::FLeft, 0);
        b.Bool("On", &TFuzzForm::FOn, &TFuzzForm::FOn, 0);
        b.Enum("Style", {"stA", "stB"}, &TFuzzForm::FStyle, &TFuzzForm::FStyle, 0);
        b.Set("Sides", {"sdLeft", "sdTop"}, &TFuzzForm::FSides, &TFuzzForm::FSides, 0);
        b.Float("Ratio", &TFuzzForm::FRatio, &TFuzzForm::FRatio);
        b.Text("Caption", &TFuzzForm::FCaption, &TFuzzForm::FCaption);
        b.Collection("Items", TOwnedCollection::StaticClass(), &TFuzzForm::GetItems);
        b.Component("Buddy", TComponent::StaticClass(), &TFuzzForm::GetBuddy,
                    &TFuzzForm::SetBuddy);
        b.Event("OnShow", &TFuzzForm::FOnShow, &TFuzzForm::FOnShow);
        b.Method("FormShow", &TFuzzForm::FormShow);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TFuzzForm, TComponent)

} // namespace

// The C++ runtime is loaded ahead of the shared sanitizer runtime; nothing it does before
// start-up needs interception, so the order check is relaxed.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (RegisterClass(TFuzzForm::StaticClass()), true);
    (void)registered;
    AnsiString text(reinterpret_cast<const char*>(data), size);
    TFuzzForm root(nullptr);
    AnsiString error;
    try {
        ReadComponentFromText(text, &root, "fuzz");
    } catch (const EReadError& e) {
        if (root.ComponentCount() != 0) std::abort(); // a failed read must leave nothing
        error = e.Message();
    }
    // The text is read as it is parsed; a read of its whole tree must come to the same end: the
    // same error, or the same form.
    TFuzzForm fromTree(nullptr);
    AnsiString treeError;
    try {
        ReadComponentFromTree(ParseFormText(text, "fuzz"), &fromTree, "fuzz");
    } catch (const EReadError& e) {
        treeError = e.Message();
    }
    if (error != treeError) std::abort();
    if (error.empty() && WriteComponentToText(&root) != WriteComponentToText(&fromTree))
        std::abort();
    return 0;
}
