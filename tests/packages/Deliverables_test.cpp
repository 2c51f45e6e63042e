// The delivered packages as the platform and a designer see them: what each requires at load
// time, what it declares about itself, which resources it carries, the order in which its
// units start and stop, and the palette once DralValWin and norvanta are installed.
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Packages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Palette.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using Strings = std::vector<AnsiString>;

struct TDeliverable {
    const char* Name;
    AnsiString Path;
    AnsiString Description;
    Strings Requires; // load-time requirements, in declared order
    Strings Units;    // own units in start-up order
    Strings Bitmaps;  // palette bitmaps carried
    const char* Company;
    bool Components = false; // carries the log window's and the About box's forms, the LEDs
};

// DralValWin expects no company, so the version test requires an empty CompanyName; Components
// stays false, so its forms and LED pictures are not checked.
const TDeliverable kDralValWin{
    "DralValWin", NV_DRALVALWIN, "DralValWin", {"rtl60", "vcl60"}, {"Dralvalwin", "Valwin"},
    {"TVALWIN"}, ""};
// norvanta lists DralValWin among its requirements and leaves Valwin out of its units, so Valwin's
// start is looked for before its own units rather than among them.
const TDeliverable kNorvanta{
    "norvanta",
    NV_NORVANTA,
    "Norvanta objects",
    {"vcl60", "rtl60", "DralValWin"},
    {"Norvanta", "Led", "Logmsg", "Log", "Logthread", "Drallog", "Vectors", "Compass", "About",
     "Dralview", "Dralsockethandle", "Dralsockethandles", "Draludplistener", "Draludpsvr"},
    {"TLED", "TDRALLOG", "TCOMPASS", "TVALWIN", "TDRALUDPSVR"},
    "Norvanta",
    true};
#ifdef NV_NORVANTA_EARLIER
// The earlier edition requires indy60 in place of DralValWin and carries Valwin as one of its own
// units, so it shares units with both norvanta and DralValWin.
const TDeliverable kEarlier{
    "norvanta (earlier)",
    NV_NORVANTA_EARLIER,
    "Norvanta objects",
    {"vcl60", "rtl60", "indy60"},
    {"Norvanta", "Led", "Logmsg", "Valwin", "Log", "Logthread", "Drallog", "Vectors", "Compass",
     "About"},
    {"TLED", "TDRALLOG", "TCOMPASS", "TVALWIN"},
    "Norvanta",
    true};
#endif
#ifdef NV_DRALSYSLOG
// No bitmaps, so the bitmap checks are skipped for this package, and Components stays false.
const TDeliverable kDralSyslog{
    "DralSyslog", NV_DRALSYSLOG, "DralSyslog", {"rtl60", "vcl60"},
    {"Dralsyslog", "Syslogmsg", "Syslogqueue", "Sysloglink", "Syslogthread", "Syslog"},
    {}, "Norvanta"};
#endif
#ifdef NV_DRALWEB
const TDeliverable kDralWeb{
    "DralWeb", NV_DRALWEB, "DralWeb", {"rtl60", "vcl60"},
    {"Dralweb", "Webhttp", "Webpictures", "Webpage", "Websvr"},
    {}, "Norvanta"};
#endif
// The loops over every deliverable cover DralValWin and norvanta always, and the other packages
// only when the build defines their path macros.
const TDeliverable* const kAll[] = {
    &kDralValWin, &kNorvanta,
#ifdef NV_NORVANTA_EARLIER
    &kEarlier,
#endif
#ifdef NV_DRALSYSLOG
    &kDralSyslog,
#endif
#ifdef NV_DRALWEB
    &kDralWeb,
#endif
};

// The DT_NEEDED entries of a 64-bit ELF shared library, read from the file.
Strings NeededLibraries(const AnsiString& path) {
    // The whole file is read into memory; names are later taken with c_str, so each ends at the
    // zero byte that follows it in the file.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    Strings needed;
    // A file shorter than an ELF header yields an empty list, which the load-time test reports as
    // a failure.
    if (bytes.size() < sizeof(Elf64_Ehdr)) return needed;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    std::memcpy(ph.data(), bytes.data() + eh.e_phoff, eh.e_phnum * sizeof(Elf64_Phdr));
    // Maps a virtual address to a file offset through the loadable segment that holds it; for
    // example, with vaddr 0x1000 at offset 0x800, address 0x1234 maps to 0xA34. An address outside
    // every segment maps to 0.
    auto offsetOf = [&](Elf64_Addr addr) -> std::size_t {
        for (const auto& p : ph)
            if (p.p_type == PT_LOAD && addr >= p.p_vaddr && addr < p.p_vaddr + p.p_filesz)
                return p.p_offset + (addr - p.p_vaddr);
        return 0;
    };
    for (const auto& p : ph) {
        if (p.p_type != PT_DYNAMIC) continue;
        std::vector<Elf64_Dyn> dyn(p.p_filesz / sizeof(Elf64_Dyn));
        std::memcpy(dyn.data(), bytes.data() + p.p_offset, dyn.size() * sizeof(Elf64_Dyn));
        // Two passes over the entries, since DT_STRTAB may come after the DT_NEEDED entries;
        // DT_STRTAB holds an address and so goes through offsetOf, while each DT_NEEDED value is
        // an offset into that table.
        std::size_t strtab = 0;
        for (const auto& d : dyn)
            if (d.d_tag == DT_STRTAB) strtab = offsetOf(d.d_un.d_ptr);
        for (const auto& d : dyn)
            if (d.d_tag == DT_NEEDED) needed.push_back(bytes.c_str() + strtab + d.d_un.d_val);
    }
    return needed;
}

// Filled by Record through SetUnitTraceProc: "+Name" when a unit starts and "-Name" when it stops,
// in the order the calls arrive; each test clears it before loading.
Strings gTrace;
void Record(const char* unit, bool starting) { gTrace.push_back(AnsiString(starting ? "+" : "-") + unit); }

class DeliverableTest : public ::testing::Test {
protected:
    // The trace procedure is removed before the unloads so they add nothing to gTrace. Packages
    // are then unloaded from the back of LoadedPackages until the list is empty.
    void TearDown() override {
        SetUnitTraceProc(nullptr);
        while (!LoadedPackages().empty()) UnloadPackage(LoadedPackages().back());
    }
};

// Reads the files only, loading nothing, so this test needs no fixture.
TEST(Deliverables, EachRequiresItsPackagesAtLoadTime) {
    for (const TDeliverable* d : kAll) {
        SCOPED_TRACE(d->Name);
        const Strings needed = NeededLibraries(d->Path);
        ASSERT_FALSE(needed.empty()) << d->Path;
        // Each by its soname, which carries the major version.
        for (const AnsiString& r : d->Requires)
            EXPECT_NE(std::find(needed.begin(), needed.end(), "lib" + r + ".so.1"), needed.end())
                << "lib" << r << ".so.1";
        // Nothing of the system beyond what it declares: no package of another deliverable.
        for (const char* other :
             {"libDralValWin.so.1", "libindy60.so.1", "libnorvanta.so.1", "libDralSyslog.so.1",
              "libDralWeb.so.1"}) {
            // A name from the list is allowed only when the package declares it. For example,
            // norvanta may need libDralValWin.so.1, but never libindy60.so.1; its own soname is
            // never declared, so no package may need itself.
            const bool declared =
                std::any_of(d->Requires.begin(), d->Requires.end(),
                            [&](const AnsiString& r) { return "lib" + r + ".so.1" == other; });
            if (!declared) {
                EXPECT_EQ(std::find(needed.begin(), needed.end(), other), needed.end()) << other;
            }
        }
    }
}

// First of the tests that load packages: a package unloaded earlier may stay resident.
TEST_F(DeliverableTest, NorvantaWithoutDralValWinFailsAtLoadTime) {
    namespace fs = std::filesystem;
    // RTLD_NOLOAD returns a handle only when the library is already in the process, and a resident
    // DralValWin would let the load below succeed.
    ASSERT_EQ(dlopen("libDralValWin.so", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "DralValWin must not be in the process yet: this test runs before any package loads";
    const TTempFolder temp("nv-norvanta");
    const fs::path dir = temp.Path();
    // The copy sits alone in a fresh folder, with no DralValWin beside it.
    fs::copy_file(kNorvanta.Path, dir / "libnorvanta.so", fs::copy_options::overwrite_existing);
    gTrace.clear();
    // The trace is installed before the load, so any unit that started before the failure would
    // show up in gTrace.
    SetUnitTraceProc(&Record);
    try {
        LoadPackage((dir / "libnorvanta.so").string());
        ADD_FAILURE() << "loaded without DralValWin";
    } catch (const EPackageError& e) {
        EXPECT_NE(e.Message().find("Can't load package"), AnsiString::npos) << e.Message();
        EXPECT_NE(e.Message().find("libDralValWin.so"), AnsiString::npos) << e.Message();
    }
    EXPECT_TRUE(gTrace.empty()) << "no unit starts";
}

TEST_F(DeliverableTest, EachDeclaresItselfAndCarriesItsResources) {
    for (const TDeliverable* d : kAll) {
        SCOPED_TRACE(d->Name);
        HMODULE module = LoadPackage(d->Path);
        const TPackageDeclaration decl = GetPackageInfo(module);
        // Of the three flags, only pfNeverBuild may be set.
        EXPECT_EQ(decl.Flags & (pfNeverBuild | pfDesignOnly | pfRunOnly), pfNeverBuild)
            << "never-build, for design time and run time";
        EXPECT_EQ(decl.Requires, d->Requires);
        Strings own;
        for (const auto& unit : decl.Contains)
            if (!(unit.Flags & ufWeakUnit)) own.push_back(unit.Name);
        EXPECT_EQ(own, d->Units);
        ASSERT_FALSE(decl.Contains.empty());
        EXPECT_TRUE(decl.Contains[0].Flags & ufPackageUnit) << "the package unit comes first";

        EXPECT_EQ(GetPackageDescription(module), d->Description);
        const TResourceData* text = FindResourceData(module, "DESCRIPTION", "RCDATA");
        ASSERT_NE(text, nullptr);
        // For example, "DralValWin" has 10 characters, which gives 2 × 11 = 22 bytes.
        EXPECT_EQ(text->Size, 2 * (d->Description.size() + 1)) << "UTF-16 with a final zero";

        for (const AnsiString& name : d->Bitmaps) {
            SCOPED_TRACE(name);
            const TResourceData* bmp = FindResourceData(module, name, "BITMAP");
            ASSERT_NE(bmp, nullptr);
            // 392 = a 40-byte information header, plus a 16-entry palette of 4 bytes each (64),
            // plus 24 rows of 24 pixels at 4 bits (12 bytes per row, already a multiple of 4), or
            // 288.
            ASSERT_EQ(bmp->Size, 392u);
            // Reads a little-endian 32-bit value at a byte offset: the header size at 0, width at
            // 4, height at 8, the low byte of the bit count at 14, and compression at 16.
            auto u32 = [&](int at) { return std::uint32_t(bmp->Data[at] | bmp->Data[at + 1] << 8 |
                                                          bmp->Data[at + 2] << 16 | bmp->Data[at + 3] << 24); };
            EXPECT_EQ(u32(0), 40u) << "an information header with no file header before it";
            EXPECT_EQ(u32(4), 24u);
            EXPECT_EQ(u32(8), 24u);
            EXPECT_EQ(bmp->Data[14], 4) << "4 bits per pixel";
            EXPECT_EQ(u32(16), 0u) << "uncompressed";
        }
        if (d->Components) {
            Strings missing;
            for (const char* form : {"TLOG", "TABOUT"})
                if (!FindResourceData(module, form, "RCDATA")) missing.push_back(form);
            // Six colours times two states gives twelve LED pictures; every name not found is
            // collected, so one failure lists them all.
            for (const char* colour : {"Red", "Yellow", "Blue", "Green", "Orange", "White"})
                for (const char* state : {"LedOn", "LedOff"})
                    if (!FindResourceData(module, AnsiString(colour) + state, "BITMAP"))
                        missing.push_back(AnsiString(colour) + state);
            EXPECT_EQ(missing, Strings{}) << "forms and LED pictures";
        }
        const TResourceData* icon = FindResourceData(module, "MAINICON", "ICON");
        ASSERT_NE(icon, nullptr);
        // 22 bytes is the 6-byte icon directory plus one 16-byte entry. Byte 2 is the type, and
        // bytes 6 and 8 are the first entry's width and colour count.
        ASSERT_GE(icon->Size, 22u);
        EXPECT_EQ(icon->Data[2], 1) << "an icon";
        EXPECT_EQ(icon->Data[6], 32) << "32 pixels wide";
        EXPECT_EQ(icon->Data[8], 16) << "16 colours";
        UnloadPackage(module);
    }
}

AnsiString VersionText(const std::vector<char>& block, const AnsiString& key) {
    void* value = nullptr;
    unsigned length = 0;
    const AnsiString path = "\\StringFileInfo\\0C0904E4\\" + key;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length)) return "<none>";
    return static_cast<const char*>(value);
}

TEST(Deliverables, EachCarriesVersionOneWithItsCompany) {
    for (const TDeliverable* d : kAll) {
        SCOPED_TRACE(d->Name);
        Cardinal handle = 0;
        const Cardinal size = GetFileVersionInfoSizeA(d->Path.c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(d->Path.c_str(), handle, size, block.data()));
        void* value = nullptr;
        unsigned length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
        EXPECT_EQ(fixed->dwFileVersionLS, 0u);
        EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
        EXPECT_EQ(fixed->dwProductVersionLS, 0u);
        EXPECT_EQ(VersionText(block, "CompanyName"), d->Company);
        EXPECT_EQ(VersionText(block, "FileVersion"), "1.0.0.0");
        EXPECT_EQ(VersionText(block, "ProductVersion"), "1.0.0.0");
        for (const char* key : {"FileDescription", "InternalName", "LegalCopyright",
                                "LegalTrademarks", "OriginalFilename", "ProductName", "Comments"})
            EXPECT_EQ(VersionText(block, key), "") << key;
    }
}

TEST_F(DeliverableTest, NorvantaStartsTheKeeperThenItsUnitsInOrderAndStopsInReverse) {
    gTrace.clear();
    SetUnitTraceProc(&Record);
    HMODULE module = LoadPackage(kNorvanta.Path);
    // Valwin belongs to DralValWin's units, and its start comes first, ahead of every norvanta
    // unit.
    Strings starts{"+Valwin"};
    for (const AnsiString& unit : kNorvanta.Units) starts.push_back("+" + unit);
    EXPECT_EQ(gTrace, starts);
    gTrace.clear();
    UnloadPackage(module);
    Strings stops;
    // Each start reversed and turned into a stop: the first start, "+Valwin", becomes the last
    // stop, "-Valwin".
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) stops.push_back("-" + it->substr(1));
    EXPECT_EQ(gTrace, stops);
}

// The Led unit builds its name tables at the first start and releases them at the stop that
// balances it: the module's own start and the package's table each hold one count.
TEST_F(DeliverableTest, LedUnitWorksOnceAndStopsWithTheLastCount) {
    HMODULE module = LoadPackage(kNorvanta.Path);
    // The unit's functions and its LedOn name are found by their C++ mangled symbol names.
    auto init = reinterpret_cast<void (*)()>(GetProcAddress(module, "_ZN3Led10InitializeEv"));
    auto fini = reinterpret_cast<void (*)()>(GetProcAddress(module, "_ZN3Led8FinalizeEv"));
    auto ledOn = static_cast<const AnsiString*>(GetProcAddress(module, "_ZN4TLed7asLedOnB5cxx11E"));
    // The test is skipped if any one of the three symbols is absent.
    if (!init || !fini || !ledOn) GTEST_SKIP() << "this build has no Led unit";
    EXPECT_EQ(*ledOn, "LedOn");
    // After the load two counts are held, so the first Finalize leaves the tables in place and the
    // second releases them.
    fini();
    EXPECT_EQ(*ledOn, "LedOn") << "one count is still held";
    fini();
    EXPECT_EQ(*ledOn, "") << "released at the balancing stop";
    init();
    EXPECT_EQ(*ledOn, "LedOn");
    // The count goes from 1 to 2 and back to 1, so the name stays.
    init();
    fini();
    EXPECT_EQ(*ledOn, "LedOn") << "the second start only counted";
    // This brings the count back to the two that the package's unload and the module's will each
    // release.
    init(); // give back the counts the package and the module will take at unload
}

#ifdef NV_NORVANTA_EARLIER
TEST_F(DeliverableTest, TheEarlierEditionStartsItsOwnUnitsInOrder) {
    gTrace.clear();
    SetUnitTraceProc(&Record);
    HMODULE module = LoadPackage(kEarlier.Path);
    Strings starts;
    for (const AnsiString& unit : kEarlier.Units) starts.push_back("+" + unit);
    // Unlike norvanta, no "+Valwin" precedes the list, because here Valwin is one of the package's
    // own units.
    EXPECT_EQ(gTrace, starts) << "the keeper is its own unit, after Logmsg";
    UnloadPackage(module);
}

TEST_F(DeliverableTest, TheTwoEditionsNeverShareAProcess) {
    struct Case {
        const TDeliverable* First;
        const TDeliverable* Second;
        const char* Unit;
    };
    // Each pair holds the same unit: both editions contain Norvanta, and the earlier edition and
    // DralValWin both contain Valwin. The second load must fail and name that unit.
    const Case cases[] = {{&kNorvanta, &kEarlier, "Norvanta"},
                          {&kEarlier, &kNorvanta, "Norvanta"},
                          {&kEarlier, &kDralValWin, "Valwin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(AnsiString(c.First->Name) + " then " + c.Second->Name);
        HMODULE first = LoadPackage(c.First->Path);
        try {
            LoadPackage(c.Second->Path);
            ADD_FAILURE() << "both loaded";
        } catch (const EPackageError& e) {
            EXPECT_NE(e.Message().find(AnsiString("It contains unit ") + c.Unit), AnsiString::npos)
                << e.Message();
        }
        // The first package is unloaded inside the loop, so each case starts without it.
        UnloadPackage(first);
    }
}
#endif

// One expected palette entry: the class name and whether the palette shows a bitmap for it.
struct TPaletteRow {
    const char* Class;
    bool Bitmap;
};

TEST_F(DeliverableTest, PaletteAfterInstallingBothHoldsTheEightClasses) {
    const TPaletteRow expected[] = {
        {"TValWin", true},    {"TLed", true},       {"TDralLog", true},
        {"TCompass", true},   {"TAbout", false},    {"TDralView", false},
        {"TDralItem", false}, {"TDralUdpSvr", true},
    };
    TComponentPalette palette;
    for (const TDeliverable* d : {&kDralValWin, &kNorvanta})
        palette.InstallPackage(LoadPackage(d->Path));
    // Both packages put their classes on a single page.
    EXPECT_EQ(palette.Pages(), Strings{"Norvanta"});
    std::vector<std::pair<AnsiString, bool>> want, got;
    for (const TPaletteRow& row : expected)
        want.push_back({row.Class, row.Bitmap});
    for (const TPaletteItem& item : palette.Items("Norvanta"))
        got.push_back({item.Class->Name, TComponentPalette::HasBitmap(item.Class)});
    // The pairs are compared in order, so the palette's order must match the expected list.
    EXPECT_EQ(got, want);
    // Each palette class must also be found by name in the class registry.
    for (const auto& [name, bitmap] : want) EXPECT_NE(GetClass(name), nullptr) << name;
}

#if defined(NV_DRALSYSLOG) && defined(NV_DRALWEB)
// The forwarder's and the web server's packages each add their one class to the page and
// leave the main package's as they are; their units start in their own order.
TEST_F(DeliverableTest, DralSyslogAddsItsClassBesideTheMainPackagesAndStartsItsUnitsInOrder) {
    struct Case {
        const TDeliverable* Package;
        const char* Class;
    };
    for (const Case& c : {Case{&kDralSyslog, "TDralSyslog"}, Case{&kDralWeb, "TDralWebSvr"}}) {
        SCOPED_TRACE(c.Class);
        gTrace.clear();
        SetUnitTraceProc(&Record);
        TComponentPalette palette;
        for (const TDeliverable* d : {&kDralValWin, &kNorvanta})
            palette.InstallPackage(LoadPackage(d->Path));
        std::vector<AnsiString> before;
        for (const TPaletteItem& item : palette.Items("Norvanta"))
            before.push_back(item.Class->Name);
        // The class must be absent before its package is installed.
        EXPECT_EQ(std::count(before.begin(), before.end(), c.Class), 0);
        // Cleared again after the two main packages have loaded, so the trace holds only the
        // starts of the package under test.
        gTrace.clear();
        palette.InstallPackage(LoadPackage(c.Package->Path));
        Strings starts;
        for (const AnsiString& unit : c.Package->Units) starts.push_back("+" + unit);
        EXPECT_EQ(gTrace, starts);
        std::vector<AnsiString> after;
        for (const TPaletteItem& item : palette.Items("Norvanta"))
            after.push_back(item.Class->Name);
        // The page afterwards must be the earlier list unchanged with the new class appended at
        // the end, such as the eight classes followed by TDralSyslog.
        before.push_back(c.Class);
        EXPECT_EQ(after, before);
        EXPECT_NE(GetClass(c.Class), nullptr);
    }
}
#endif

} // namespace
