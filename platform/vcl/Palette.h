// The designer's component palette: pages of component classes that the units of installed
// packages put there through RegisterComponents, each shown with the palette bitmap that the
// class's module carries under the class name in capitals.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Packages.h"

#include <initializer_list>
#include <vector>

class TBitmap;
using TComponentClass = TClass;

struct TPaletteItem {
    AnsiString Page;
    TComponentClass Class = nullptr;
};

// A designer creates one palette; while it lives, RegisterComponents files classes on it.
// Classes of a package that is unloaded leave it. Main thread only.
class TComponentPalette {
public:
    TComponentPalette();
    ~TComponentPalette();
    TComponentPalette(const TComponentPalette&) = delete;
    TComponentPalette& operator=(const TComponentPalette&) = delete;

    // The palette RegisterComponents fills, or null when no designer is running.
    static TComponentPalette* Active();

    // Files the classes on the page in the given order and registers them for the form
    // reader. A class already on the palette stays where it is; another class of the same
    // name raises EComponentError "A class named TX already exists".
    void Add(const AnsiString& page, const std::vector<TComponentClass>& classes);
    // Page names in the order their first class arrived.
    std::vector<AnsiString> Pages() const;
    // The page's classes in registration order (all pages for an empty name).
    std::vector<TPaletteItem> Items(const AnsiString& page = "") const;

    // Whether the class's module carries a palette bitmap for it.
    static bool HasBitmap(TComponentClass cls);
    // Loads the class's palette bitmap; false (bitmap untouched) when it has none, so the
    // designer shows its default image.
    static bool LoadBitmap(TComponentClass cls, TBitmap* bitmap);

    // The designer's install step: runs the Register of every unit the package contains.
    // Returns the number of units that had one.
    int InstallPackage(HMODULE module);

private:
    static void ModuleUnloading(HMODULE module);
    std::vector<TPaletteItem> FItems;
};

// Called by a unit's Register. Raises EComponentError "Invalid component registration"
// when no designer palette exists (applications never register components).
void RegisterComponents(const AnsiString& page, std::initializer_list<TComponentClass> classes);
