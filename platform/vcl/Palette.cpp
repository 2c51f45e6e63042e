// The component palette and RegisterComponents.
#include "platform/vcl/Palette.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"

#include <algorithm>

namespace {

// The one palette alive at a time, which RegisterComponents and the unload hook use.
TComponentPalette* gActive = nullptr;

// A unit's Register is the exported function `void <Unit>::Register()`; the designer finds
// it by its linkage name, built the way the compiler builds it for a namespace member.
AnsiString RegisterProcName(const AnsiString& unit) {
    // The unit name is prefixed with its length in bytes, e.g. unit "Foo" gives
    // "_ZN3Foo8RegisterEv".
    return "_ZN" + IntToStr(std::int64_t(unit.size())) + unit + "8RegisterEv";
}

} // namespace

TComponentPalette::TComponentPalette() {
    // A second palette raises EComponentError, and the first stays active.
    if (gActive) throw EComponentError("A component palette already exists");
    gActive = this;
    // From here on, each unloading module takes its classes off the palette.
    AddModuleUnloadProc(&TComponentPalette::ModuleUnloading);
}

TComponentPalette::~TComponentPalette() {
    RemoveModuleUnloadProc(&TComponentPalette::ModuleUnloading);
    gActive = nullptr;
}

TComponentPalette* TComponentPalette::Active() { return gActive; }

void TComponentPalette::Add(const AnsiString& page, const std::vector<TComponentClass>& classes) {
    for (TComponentClass cls : classes) {
        // Null classes are skipped.
        if (!cls) continue;
        auto same = std::find_if(FItems.begin(), FItems.end(), [cls](const TPaletteItem& item) {
            // Names are compared ignoring case, so "TEdit" and "tedit" count as the same name.
            return SameText(item.Class->Name, cls->Name);
        });
        if (same != FItems.end()) {
            // Registering the same class again is ignored, and it keeps its first page.
            if (same->Class == cls) continue;
            // The exception leaves classes already added by this call on the palette.
            throw EComponentError(AnsiString("A class named ") + cls->Name + " already exists");
        }
        FItems.push_back({page, cls});
        RegisterClass(cls);
    }
}

std::vector<AnsiString> TComponentPalette::Pages() const {
    std::vector<AnsiString> pages;
    for (const TPaletteItem& item : FItems)
        if (std::none_of(pages.begin(), pages.end(),
                         [&](const AnsiString& p) { return SameText(p, item.Page); }))
            pages.push_back(item.Page);
    return pages;
}

std::vector<TPaletteItem> TComponentPalette::Items(const AnsiString& page) const {
    std::vector<TPaletteItem> items;
    for (const TPaletteItem& item : FItems)
        if (page.empty() || SameText(item.Page, page)) items.push_back(item);
    return items;
}

bool TComponentPalette::HasBitmap(TComponentClass cls) {
    return cls && FindResourceData(FindClassHInstance(cls), UpperCase(cls->Name), "BITMAP");
}

bool TComponentPalette::LoadBitmap(TComponentClass cls, TBitmap* bitmap) {
    if (!HasBitmap(cls) || !bitmap) return false;
    bitmap->LoadFromResourceName(FindClassHInstance(cls), UpperCase(cls->Name));
    return true;
}

int TComponentPalette::InstallPackage(HMODULE module) {
    int units = 0;
    for (const auto& unit : GetPackageInfo(module).Contains) {
        // Weak units are skipped.
        if (unit.Flags & ufWeakUnit) continue;
        // Units with no exported Register are not counted.
        if (auto reg = reinterpret_cast<void (*)()>(GetProcAddress(module, RegisterProcName(unit.Name)))) {
            reg();
            ++units;
        }
    }
    return units;
}

void TComponentPalette::ModuleUnloading(HMODULE module) {
    // With no palette alive there is nothing to remove.
    if (!gActive) return;
    // The class may belong to a module that is gone already: ask the loader, not the class.
    std::erase_if(gActive->FItems,
                  [module](const TPaletteItem& item) { return HInstanceOf(item.Class) == module; });
}

void RegisterComponents(const AnsiString& page, std::initializer_list<TComponentClass> classes) {
    // Classes offered with no palette alive raise EComponentError rather than being dropped.
    if (!gActive) throw EComponentError("Invalid component registration");
    gActive->Add(page, std::vector<TComponentClass>(classes));
}
