// A designer's package installation without the designer: loads the packages named on the
// command line (by default DralValWin, then norvanta), runs every unit's Register, prints the
// palette page and unloads the packages again, last loaded first.
//
//   norvanta_palette [--page NAME | --all] [package ...]
//   norvanta_palette --props CLASS | --reference     (PropertyReference.h)
#include "apps/palette/PropertyReference.h"
#include "platform/rtl/Packages.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Palette.h"

#include <cstdio>
#include <vector>

namespace {

// Bad command-line input; the message is one line meant for the user.
class EUsage : public Exception {
    using Exception::Exception;
};

// The parsed command line. Page is used only when All is false, and Packages gets its default pair
// only after parsing finds no package argument.
struct TPaletteOptions {
    bool Help = false;
    bool Version = false;
    AnsiString Page = "Norvanta";
    bool All = false;
    std::vector<AnsiString> Packages;
};

// --props and --reference are answered by PropertyReferenceMain before these options are parsed,
// so kOptions has no entry for them.
const char kUsage[] =
    "usage: norvanta_palette [--page NAME | --all] [package ...]\n"
    "       norvanta_palette --props CLASS | --reference\n"
    "       norvanta_palette --help | --version\n"
    "  package      a package to load, by name or path (default: DralValWin norvanta)\n"
    "  --page NAME  print this palette page (default: Norvanta)\n"
    "  --all        print every palette page\n"
    "  --props CLASS  print what a form file may set on CLASS\n"
    "  --reference  print the property reference of every registered class\n"
    "  --help       print this text, then exit\n"
    "  --version    print the product name and version, then exit\n";

// One option and, for one that takes it, its value ("--page X" or "--page=X").
struct TOptionSpec {
    const char* Name;
    bool TakesValue;
    void (*Apply)(TPaletteOptions& o, const AnsiString& value);
};

// FindOption searches this table by exact name. An inline value such as "--page=X" is matched by
// its part before "=".
const TOptionSpec kOptions[] = {
    {"--help", false, [](TPaletteOptions& o, const AnsiString&) { o.Help = true; }},
    {"-h", false, [](TPaletteOptions& o, const AnsiString&) { o.Help = true; }},
    {"--version", false, [](TPaletteOptions& o, const AnsiString&) { o.Version = true; }},
    {"--all", false, [](TPaletteOptions& o, const AnsiString&) { o.All = true; }},
    {"--page", true, [](TPaletteOptions& o, const AnsiString& v) { o.Page = v; }},
};

// Returns the spec whose name equals the whole argument. Any other argument that starts with a
// dash, such as "-a", raises EUsage, which main turns into exit status 2.
const TOptionSpec& FindOption(const AnsiString& name) {
    for (const TOptionSpec& spec : kOptions)
        if (name == spec.Name) return spec;
    throw EUsage("unknown option \"" + name + "\"");
}

// Walks argv once from index 1. An argument that is empty or lacks a leading '-' is a package
// name, kept in order. An option takes its value inline or from the next argument, which is then
// skipped.
TPaletteOptions ParseOptions(int argc, const char* const* argv) {
    TPaletteOptions o;
    for (int i = 1; i < argc; ++i) {
        AnsiString arg = argv[i], value;
        if (arg.empty() || arg[0] != '-') {
            o.Packages.push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // Only a double-dash argument splits at "=": "--page=Tools" gives arg "--page" and value
        // "Tools", while "-h=x" stays whole and is unknown.
        const bool inlineValue = arg.rfind("--", 0) == 0 && eq != AnsiString::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        }
        const TOptionSpec& spec = FindOption(arg);
        // "--page" as the last argument has nothing after it and fails. "--page --all" takes
        // "--all" as the page name.
        if (spec.TakesValue && !inlineValue) {
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            value = argv[++i];
        } else if (!spec.TakesValue && inlineValue) {
            throw EUsage(arg + " takes no value");
        }
        // Catches both "--page=" and an empty next argument.
        if (spec.TakesValue && value.empty()) throw EUsage(arg + " needs a value");
        spec.Apply(o, value);
    }
    // The defaults replace an empty list only, so naming any package drops both DralValWin and
    // norvanta.
    if (o.Packages.empty()) o.Packages = {"DralValWin", "norvanta"};
    return o;
}

// "Norvanta Palette 1.0.0", from the version block the build stamped into this program.
AnsiString VersionText() {
    // Reads the version block of the running program through the /proc link. Either missing part
    // falls back to fixed text, so the result is never empty.
    const AnsiString self = "/proc/self/exe";
    const AnsiString name = FileVersionString(self, "ProductName");
    const AnsiString version = FileVersionString(self, "ProductVersion");
    return (name.empty() ? AnsiString("norvanta_palette") : name) + " " +
           (version.empty() ? AnsiString("(no version block)") : version);
}

// registering is the count InstallPackage returned. Contains gives the unit count, and each name
// in Requires is printed after a space.
void PrintInstalled(const AnsiString& name, HMODULE module, int registering) {
    const TPackageDeclaration decl = GetPackageInfo(module);
    std::printf("Installed %s \"%s\": %zu units, %d registering; requires", name.c_str(),
                GetPackageDescription(module).c_str(), decl.Contains.size(), registering);
    for (const AnsiString& r : decl.Requires) std::printf(" %s", r.c_str());
    std::printf("\n");
}

void PrintPage(const TComponentPalette& palette, const AnsiString& page) {
    std::printf("\nPalette page \"%s\"\n", page.c_str());
    // A page with no items prints only its heading line.
    for (const TPaletteItem& item : palette.Items(page))
        std::printf("  %-14s %s\n", item.Class->Name,
                    TComponentPalette::HasBitmap(item.Class) ? "bitmap" : "default image");
}

// A package that fails to load or install is reported on stderr and sets status 1, but the
// remaining packages are still tried and the page is still printed.
int ListPalette(const TPaletteOptions& o) {
    int status = 0;
    TComponentPalette palette;
    std::vector<HMODULE> loaded;
    for (const AnsiString& name : o.Packages) {
        try {
            HMODULE module = LoadPackage(name);
            loaded.push_back(module);
            PrintInstalled(name, module, palette.InstallPackage(module));
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            status = 1;
        }
    }
    if (o.All)
        for (const AnsiString& p : palette.Pages()) PrintPage(palette, p);
    else
        PrintPage(palette, o.Page);
    // Unloads in reverse load order. A package whose install threw is included too, since it was
    // recorded right after LoadPackage succeeded.
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) UnloadPackage(*it);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // --props and --reference are answered first. Only when PropertyReferenceMain declines are the
    // palette's own options parsed.
    if (int status = 0; PropertyReferenceMain(argc, argv, status)) return status;
    TPaletteOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "norvanta_palette: %s (see norvanta_palette --help)\n", e.what());
        return 2;
    }
    // --help is checked before --version, so it wins when both are given.
    if (options.Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }
    return ListPalette(options);
}
