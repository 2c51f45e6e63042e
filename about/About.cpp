// TAbout: the form read from its resource, the title from the version block of the program's
// own executable (found by its bare name), and the modal showing behind Execute.
#include "about/About.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VersionInfo.h"

#include <memory>
#include <mutex>
#include <vector>

NV_IMPLEMENT_CLASS_PROPS(TAbout, TForm)

TAbout* fmAbout = nullptr;

namespace {

const char kStringTable[] = "\\StringFileInfo\\0C0904E4\\";
const char kDefaultVersion[] = "V1.4";

// Form files name the class (an About box dropped on a form), so the form reader finds it
// while the module is loaded.
struct TModuleStart {
    TModuleStart() { RegisterClass(TAbout::StaticClass()); }
    ~TModuleStart() { UnRegisterClass(TAbout::StaticClass()); }
} gModuleStart;

void RegisterFormClasses() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterClasses({TButton::StaticClass(), TImage::StaticClass()}); });
}

// The text of one string of the block's Australian English table, empty when it is missing.
AnsiString StringValue(const std::vector<char>& block, const char* name) {
    void* value = nullptr;
    unsigned length = 0;
    const AnsiString path = AnsiString(kStringTable) + name;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || length == 0) return {};
    return AnsiString(static_cast<const char*>(value));
}

} // namespace

TAbout::TAbout(TComponent* Owner) : TForm(Owner) {
    RegisterFormClasses();
    InitForm(TAbout::StaticClass());
    cbClose = dynamic_cast<TButton*>(FindComponent("cbClose"));
    Image1 = dynamic_cast<TImage*>(FindComponent("Image1"));
    SetBorderIcons(0);

    AnsiString asProduct, asVersion;
    const AnsiString asExe = Application ? ExtractFileName(Application->ExeName()) : AnsiString();
    Cardinal handle = 0;
    if (const Cardinal size = GetFileVersionInfoSizeA(asExe.c_str(), &handle); size != 0) {
        std::vector<char> block(size);
        if (GetFileVersionInfoA(asExe.c_str(), handle, size, block.data())) {
            asProduct = StringValue(block, "ProductName");
            asVersion = StringValue(block, "ProductVersion");
        }
    }
    if (asProduct.empty() && Application) asProduct = Application->Title();
    if (asVersion.empty()) asVersion = kDefaultVersion;
    SetCaption(asProduct + " " + asVersion);
}

bool TAbout::Execute() {
    try {
        std::unique_ptr<TAbout> box(new TAbout(Application));
        box->ShowModal();
    } catch (...) {
        // An About box has nothing worth reporting.
    }
    return true;
}

void TAbout::cbCloseClick(TObject*) { Close(); }

void TAbout::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == cbClose) cbClose = nullptr;
    if (component == Image1) Image1 = nullptr;
}

void TAbout::DeclareClass(TClassInfo& info) {
    TClassBuilder<TAbout> b(info);
    b.Method("cbCloseClick", &TAbout::cbCloseClick);
}
