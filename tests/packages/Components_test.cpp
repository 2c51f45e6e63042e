// The property reference docs/components.md: written again by the palette tool it equals the
// checked-in file, it has a row for every published property and event of every class the
// packages register (taken from the class registry here, not from the tool), and the tool's
// --props prints the same section for one class.
#include "platform/rtl/ClassCatalog.h"
#include "platform/rtl/Packages.h"
#include "platform/vcl/Palette.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct TRun {
    int Status = -1;
    std::string Out;
};

TRun Palette(const std::string& args) {
    TRun run;
    const std::string command = "'" NV_PALETTE "' " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.Out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string CheckedIn() {
    std::ifstream in(NV_SOURCE_DIR "/docs/components.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The section of one class: from its heading to the next.
std::string Section(const std::string& doc, const std::string& cls) {
    const std::size_t at = doc.find("\n## " + cls + "\n");
    if (at == std::string::npos) return {};
    const std::size_t end = doc.find("\n## ", at + 1);
    return doc.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Components, TheCheckedInReferenceIsTheOneTheDeclarationsGive) {
    const TRun run = Palette("--reference");
    ASSERT_EQ(run.Status, 0);
    EXPECT_TRUE(run.Out == CheckedIn())
        << "docs/components.md is out of date: cmake --build build --target components_doc";
}

TEST(Components, EveryPublishedPropertyOfEveryRegisteredClassHasItsRow) {
    const std::string doc = CheckedIn();
    TComponentPalette palette;
    std::vector<HMODULE> loaded;
    for (const char* name : {"DralValWin", "norvanta", "DralSyslog", "DralWeb"}) {
        loaded.push_back(LoadPackage(name));
        palette.InstallPackage(loaded.back());
    }
    const std::vector<TClass> classes = RegisteredClasses();
    ASSERT_GE(classes.size(), 9u) << "the palette's classes at least";
    for (TClass cls : classes) {
        SCOPED_TRACE(cls->Name);
        const std::string section = Section(doc, cls->Name);
        ASSERT_FALSE(section.empty()) << "no section";
        for (const TPropInfo* p : cls->AllProperties()) {
            EXPECT_NE(section.find("\n| `" + p->Name + "` |"), std::string::npos) << p->Name;
            if (p->Kind == TPropKind::Event)
                EXPECT_NE(section.find("`void(TObject* Sender"), std::string::npos) << p->Name;
        }
    }
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) UnloadPackage(*it);
}

TEST(Components, PropsPrintsOneClassAsTheReferenceHasIt) {
    const std::string doc = CheckedIn();
    const TRun run = Palette("--props TCompass");
    ASSERT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, Section(doc, "TCompass"));
    for (const char* row : {"| `Title` | String | `'Title'` |", "| `Valid` | Boolean | `True` |",
                            "| `ArrowColour` | TColor |"})
        EXPECT_NE(run.Out.find(row), std::string::npos) << row;

    const TRun misspelt = Palette("--props TCompas");
    EXPECT_EQ(misspelt.Status, 2);
    EXPECT_EQ(misspelt.Out, "");
}

} // namespace
