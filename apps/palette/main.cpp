// A designer's package installation without the designer: loads the packages named on the
// command line (by default DralValWin, then norvanta), runs every unit's Register, prints the
// palette page and unloads the packages again, last loaded first.
//
//   norvanta_palette [--page NAME | --all] [package ...]
//   norvanta_palette --props CLASS | --reference     (PropertyReference.h)
#include "apps/palette/PropertyReference.h"
#include "platform/rtl/Packages.h"
#include "platform/vcl/Palette.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: norvanta_palette [--page NAME | --all] [package ...]\n");
    return 2;
}

void PrintInstalled(const AnsiString& name, HMODULE module, int registering) {
    const TPackageDeclaration decl = GetPackageInfo(module);
    std::printf("Installed %s \"%s\": %zu units, %d registering; requires", name.c_str(),
                GetPackageDescription(module).c_str(), decl.Contains.size(), registering);
    for (const AnsiString& r : decl.Requires) std::printf(" %s", r.c_str());
    std::printf("\n");
}

void PrintPage(const TComponentPalette& palette, const AnsiString& page) {
    std::printf("\nPalette page \"%s\"\n", page.c_str());
    for (const TPaletteItem& item : palette.Items(page))
        std::printf("  %-14s %s\n", item.Class->Name,
                    TComponentPalette::HasBitmap(item.Class) ? "bitmap" : "default image");
}

} // namespace

int main(int argc, char** argv) {
    if (int status = 0; PropertyReferenceMain(argc, argv, status)) return status;
    AnsiString page = "Norvanta";
    bool all = false;
    std::vector<AnsiString> packages;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
        else if (std::strcmp(argv[i], "--all") == 0)
            all = true;
        else if (argv[i][0] == '-')
            return Usage();
        else
            packages.push_back(argv[i]);
    }
    if (packages.empty()) packages = {"DralValWin", "norvanta"};

    int status = 0;
    TComponentPalette palette;
    std::vector<HMODULE> loaded;
    for (const AnsiString& name : packages) {
        try {
            HMODULE module = LoadPackage(name);
            loaded.push_back(module);
            PrintInstalled(name, module, palette.InstallPackage(module));
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            status = 1;
        }
    }
    if (all)
        for (const AnsiString& p : palette.Pages()) PrintPage(palette, p);
    else
        PrintPage(palette, page);
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) UnloadPackage(*it);
    return status;
}
