// The designer's palette: registration by the units of installed packages, palette bitmaps
// found in the class's module, and the classes of an unloaded package leaving it.
#include "platform/vcl/Palette.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Bitmap.h"

#include <gtest/gtest.h>

namespace {

// Tests the designer palette: registering with no palette alive is refused, installing a package
// runs its units' Register functions, bitmaps come from the class's module, and unloading the
// package removes its classes. Each test makes its own TComponentPalette, which RegisterComponents
// then finds; a second palette at the same time is refused.
const AnsiString kDir = NV_TEST_PACKAGE_DIR;

// One palette entry as page, class name and whether a bitmap exists, so that whole lists compare
// with == and print readably on failure.
struct Listed {
    AnsiString Page, Class;
    bool Bitmap;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.Page << "/" << l.Class << (l.Bitmap ? " with bitmap" : "");
}

std::vector<Listed> List(const TComponentPalette& palette) {
    std::vector<Listed> list;
    for (const TPaletteItem& item : palette.Items())
        list.push_back({item.Page, item.Class->Name, TComponentPalette::HasBitmap(item.Class)});
    return list;
}

class Component : public TComponent {
    NV_CLASS(Component, TComponent)
public:
    using TComponent::TComponent;
};
NV_IMPLEMENT_CLASS(Component, TComponent)

TEST(Palette, RegisteringWithoutADesignerIsRefused) {
    // Precondition: no palette from an earlier test is still alive, or the registration would be
    // accepted.
    ASSERT_EQ(TComponentPalette::Active(), nullptr);
    EXPECT_THROW(RegisterComponents("Page", {Component::StaticClass()}), EComponentError);
}

TEST(Palette, InstallingAPackageRunsItsUnitsRegister) {
    TComponentPalette palette;
    HMODULE top = LoadPackage(kDir + "/libpkgtop.so");
    // Expects 2 because only Beta and Gamma define Register.
    EXPECT_EQ(palette.InstallPackage(top), 2) << "Beta and Gamma register; Pkgtop does not";
    EXPECT_EQ(List(palette), (std::vector<Listed>{{"Testing", "TBeta", true},
                                                  {"Testing", "TGamma", false}}));
    EXPECT_NE(GetClass("TBeta"), nullptr) << "registered classes can be read from forms";

    TBitmap bitmap;
    // Items keep registration order, so TBeta is the first item and TGamma the second.
    EXPECT_TRUE(TComponentPalette::LoadBitmap(palette.Items()[0].Class, &bitmap));
    EXPECT_EQ(bitmap.Width(), 24);
    EXPECT_EQ(bitmap.Height(), 24);
    const TResourceData* raw = FindResourceData(top, "TBETA", "BITMAP");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Size, 392u) << "stored without the file header";
    // TGamma has no bitmap resource, so LoadBitmap reports false.
    EXPECT_FALSE(TComponentPalette::LoadBitmap(palette.Items()[1].Class, &bitmap));

    UnloadPackage(top);
    EXPECT_TRUE(palette.Items().empty()) << "an unloaded package's classes leave the palette";
    EXPECT_EQ(GetClass("TBeta"), nullptr);
}

TEST(Palette, PagesKeepTheirOrderAndClassesTheirPlace) {
    TComponentPalette palette;
    RegisterComponents("One", {Component::StaticClass()});
    RegisterComponents("Two", {TComponent::StaticClass()});
    // Registering a class already on the palette under another page neither moves nor duplicates
    // it.
    RegisterComponents("Two", {Component::StaticClass()}); // already there: stays on "One"
    EXPECT_EQ(palette.Pages(), (std::vector<AnsiString>{"One", "Two"}));
    EXPECT_EQ(List(palette), (std::vector<Listed>{{"One", "Component", false},
                                                  {"Two", "TComponent", false}}));
    EXPECT_EQ(palette.Items("two").size(), 1u) << "page names without regard to case";
    // This test's first palette is still alive, so constructing another one throws.
    EXPECT_THROW(TComponentPalette second, EComponentError);
}

} // namespace
