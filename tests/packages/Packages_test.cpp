// The package loader: unit tables in order and in reverse, unit counters, package
// declarations, and loading real libraries with their required packages.
#include "platform/rtl/Packages.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/SysUtils.h"
#include "tests/packages/testpkg/Trace.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using Strings = std::vector<AnsiString>;

// The directory comes from a build-time macro; Lib("x") gives <dir>/libx.so.
const AnsiString kDir = NV_TEST_PACKAGE_DIR;
AnsiString Lib(const char* name) { return kDir + "/lib" + name + ".so"; }

Strings gTrace;
// Every unit start is recorded with "+" and every stop with "-", in the order they happen.
void Record(const char* unit, bool starting) { gTrace.push_back(AnsiString(starting ? "+" : "-") + unit); }

class PackageTest : public ::testing::Test {
protected:
    // The trace and the unit work are cleared, and the hook is installed before any package loads.
    void SetUp() override {
        gTrace.clear();
        UnitWork().clear();
        SetUnitTraceProc(&Record);
    }
    // Packages are unloaded newest first until none remain, so a failed test leaves nothing loaded
    // for the next one.
    void TearDown() override {
        SetUnitTraceProc(nullptr);
        while (!LoadedPackages().empty()) UnloadPackage(LoadedPackages().back());
    }
};

// In-process units that record their work.
Strings gWork;
// These counters are shared by the in-process table tests below.
TUnitCounter gA, gB, gC;
void AUp() { gWork.push_back("A up"); }
void ADown() { gWork.push_back("A down"); }
void BUp() { gWork.push_back("B up"); }
void BDown() { gWork.push_back("B down"); }
// This unit always fails to start, so loading a table that holds it must undo what was already
// started.
void CUp() { throw Exception("C cannot start"); }
void InitA() { gA.Initialize(&AUp); }
void FinA() { gA.Finalize(&ADown); }
void InitB() { gB.Initialize(&BUp); }
void FinB() { gB.Finalize(&BDown); }
void InitC() { gC.Initialize(&CUp); }

TEST(PackageLoad, StartsInTableOrderAndStopsInReverse) {
    gWork.clear();
    // An entry with no procedures is skipped; the table counts all three entries.
    const TPackageUnitEntry units[] = {{"A", &InitA, &FinA}, {"Empty"}, {"B", &InitB, &FinB}};
    const TPackageInfoTable table{3, units};
    PackageLoad(&table);
    EXPECT_EQ(gWork, (Strings{"A up", "B up"}));
    PackageUnload(&table);
    EXPECT_EQ(gWork, (Strings{"A up", "B up", "B down", "A down"}));
}

TEST(PackageLoad, AFailingUnitStopsThoseStartedBeforeIt) {
    gWork.clear();
    const TPackageUnitEntry units[] = {{"A", &InitA, &FinA}, {"B", &InitB, &FinB}, {"C", &InitC}};
    const TPackageInfoTable table{3, units};
    EXPECT_THROW(PackageLoad(&table), Exception);
    // A and B are finalized in reverse order, and the exception still reaches the caller.
    EXPECT_EQ(gWork, (Strings{"A up", "B up", "B down", "A down"}));
    EXPECT_EQ(gC.Count(), 0) << "a unit that failed to start is not counted as started";
    EXPECT_EQ(gA.Count(), 0);
}

// The count goes down by one at each Initialize and up by one at each Finalize that balances one.
// The work runs going from 0 to -1, and the undo runs going back to 0. A Finalize at 0 does
// nothing, as in the "F" and "FIF" cases.
TEST(UnitCounter, WorkRunsOnceAndUndoRunsAtTheBalancingFinalize) {
    struct Case {
        const char* Calls; // I = Initialize, F = Finalize
        Strings Work;
        int Count;
    };
    const Case cases[] = {
        {"I", {"up"}, -1},
        {"II", {"up"}, -2},
        {"IIF", {"up"}, -1},
        {"IIFF", {"up", "down"}, 0},
        {"IFI", {"up", "down", "up"}, -1},
        {"F", {}, 0},
        {"FIF", {"up", "down"}, 0},
    };
    // The list is static because the callbacks are captureless lambdas.
    static Strings work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Calls);
        work.clear();
        TUnitCounter counter;
        for (const char* p = c.Calls; *p; ++p) {
            if (*p == 'I')
                counter.Initialize([] { work.push_back("up"); });
            else
                counter.Finalize([] { work.push_back("down"); });
        }
        EXPECT_EQ(work, c.Work);
        EXPECT_EQ(counter.Count(), c.Count);
    }
}

// The failed first attempt leaves the count unchanged, so the next Initialize runs the work again;
// after success the count is -1.
TEST(UnitCounter, FailedWorkIsTriedAgain) {
    static int tries;
    tries = 0;
    TUnitCounter counter;
    auto flaky = [] {
        if (++tries == 1) throw Exception("not yet");
    };
    EXPECT_THROW(counter.Initialize(flaky), Exception);
    counter.Initialize(flaky);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(counter.Count(), -1);
}

// Builds bytes from the list, then adds each tail character, with '|' written as a zero byte.
std::vector<unsigned char> Bytes(std::initializer_list<int> bytes, const char* tail = "") {
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    for (const char* p = tail; *p; ++p) b.push_back(*p == '|' ? 0 : *p);
    return b;
}

TEST(PackageInfo, DecodesFlagsRequirementsAndUnits) {
    // Flags 0x40000001; requires "a", "bc"; contains "P" (package unit) and "W" (weak).
    std::vector<unsigned char> b = Bytes({1, 0, 0, 0x40, 2, 0, 0, 0}, "a|bc|");
    // Next comes the unit count; each unit is then one flag byte followed by its zero-terminated
    // name.
    for (int v : {2, 0, 0, 0, 2}) b.push_back(v);
    for (int v : {int('P'), 0, 4, int('W'), 0}) b.push_back(v);
    const TPackageDeclaration d = DecodePackageInfo(b.data(), b.size());
    EXPECT_EQ(d.Flags, pfNeverBuild | pfPackageModule);
    EXPECT_EQ(d.Requires, (Strings{"a", "bc"}));
    ASSERT_EQ(d.Contains.size(), 2u);
    EXPECT_EQ(d.Contains[0].Name, "P");
    EXPECT_EQ(d.Contains[0].Flags, ufPackageUnit);
    EXPECT_EQ(d.Contains[1].Name, "W");
    EXPECT_EQ(d.Contains[1].Flags, ufWeakUnit);
}

TEST(PackageInfo, DamagedBytesAreRefused) {
    struct Case {
        const char* What;
        std::vector<unsigned char> Bytes;
    };
    // Each case is either cut short or inconsistent: a count of 0x7fffffff with only two bytes
    // left must be refused, not followed, and an extra byte after a complete declaration is
    // refused too.
    const Case cases[] = {
        {"empty", {}},
        {"flags cut short", Bytes({1, 0})},
        {"no unit count", Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"count beyond the bytes", Bytes({0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'a', 0})},
        {"name without its zero", Bytes({0, 0, 0, 0, 1, 0, 0, 0, 'a', 'b'})},
        {"bytes left over", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_THROW(DecodePackageInfo(c.Bytes.data(), c.Bytes.size()), EPackageError);
    }
}

TEST_F(PackageTest, RequiredPackageUnitsStartFirstAndStopLast) {
    // Loading pkgtop first loads the package it requires. Alpha, in that package, starts before
    // pkgtop's own units, and unloading reverses the whole order.
    HMODULE top = LoadPackage(Lib("pkgtop"));
    EXPECT_EQ(gTrace, (Strings{"+Alpha", "+Pkgtop", "+Beta", "+Gamma"}));
    // Only Alpha and Beta do work; the other units appear only in the trace.
    EXPECT_EQ(UnitWork(), (Strings{"Alpha up", "Beta up"}));
    gTrace.clear();
    UnloadPackage(top);
    EXPECT_EQ(gTrace, (Strings{"-Gamma", "-Beta", "-Pkgtop", "-Alpha"}));
    EXPECT_EQ(UnitWork(), (Strings{"Alpha up", "Beta up", "Beta down", "Alpha down"}));
    EXPECT_TRUE(LoadedPackages().empty());
}

TEST_F(PackageTest, ClassesOfPackagesThatWentWithAnUnloadedOneAreForgotten) {
    ASSERT_EQ(GetClass("TAlphaThing"), nullptr);
    HMODULE top = LoadPackage(Lib("pkgtop")); // brings pkgbase, which registers TAlphaThing
    EXPECT_NE(GetClass("TAlphaThing"), nullptr);
    UnloadPackage(top); // takes pkgbase away too
    EXPECT_EQ(GetClass("TAlphaThing"), nullptr);
    // An unknown name still raises EClassNotFound after the removal, so lookups keep working.
    EXPECT_THROW(FindClass("TNoSuchThing"), EClassNotFound) << "the registry is whole";
}

// A form of this program holding a part of a class that a package registers.
class TAlphaHolder : public TComponent {
    NV_CLASS(TAlphaHolder, TComponent)
public:
    explicit TAlphaHolder(TComponent* AOwner) : TComponent(AOwner) {
        // Construction reads the form resource registered under the class's name and builds its
        // children.
        InitInheritedComponent(this, TAlphaHolder::StaticClass());
    }
};
NV_IMPLEMENT_CLASS(TAlphaHolder, TComponent)

// Windows built after the package went fail as for any class not registered, however many
// were built from the same form before: nothing found while it was loaded is used once it is
// gone, and it is found again when the package is loaded again.
TEST_F(PackageTest, AFormNamingAClassOfAnUnloadedPackageIsReadAsItsRegistryNowIs) {
    static const char kForm[] =
        "object Holder: TAlphaHolder\n  object Thing: TAlphaThing\n  end\nend\n";
    // The resource is the form text without its final zero, registered as RCDATA under
    // TALPHAHOLDER.
    static const TResourceData kTable[] = {{"RCDATA", "TALPHAHOLDER",
                                            reinterpret_cast<const unsigned char*>(kForm),
                                            sizeof kForm - 1}};
    RegisterModuleResources(kTable, kTable, 1);
    // A window holding a thing goes before the package does.
    auto thingBuilt = [] {
        const TAlphaHolder holder(nullptr);
        const TComponent* thing = holder.FindComponent("Thing");
        return thing && thing->ClassName() == "TAlphaThing";
    };
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        HMODULE top = LoadPackage(Lib("pkgtop")); // brings pkgbase, which registers TAlphaThing
        EXPECT_TRUE(thingBuilt());
        EXPECT_TRUE(thingBuilt()) << "built again as kept";
        UnloadPackage(top); // takes pkgbase away too
        // After the unload, every build throws EReadError, on both rounds of loading.
        for (int build = 0; build < 2; ++build) {
            try {
                thingBuilt();
                ADD_FAILURE() << "built with the class of a package that is gone";
            } catch (const EReadError& e) {
                EXPECT_NE(e.Message().find("Class TAlphaThing not found"), AnsiString::npos)
                    << e.Message();
            }
        }
    }
    UnregisterModuleResources(kTable, kTable);
}

TEST_F(PackageTest, AUnitSharedByTwoPackagesStartsOnceAndStopsWithTheLast) {
    // A bare name is resolved on the search path. Alpha starts once, with pkgbase, and stops only
    // when pkgbase goes, while Beta belongs to pkgtop.
    HMODULE base = LoadPackage("pkgbase"); // found by name on the search path
    HMODULE top = LoadPackage(Lib("pkgtop"));
    EXPECT_EQ(UnitWork(), (Strings{"Alpha up", "Beta up"}));
    UnloadPackage(top);
    EXPECT_EQ(UnitWork(), (Strings{"Alpha up", "Beta up", "Beta down"}));
    UnloadPackage(base);
    EXPECT_EQ(UnitWork(), (Strings{"Alpha up", "Beta up", "Beta down", "Alpha down"}));
}

TEST_F(PackageTest, MissingRequiredPackageFailsAtLoadTime) {
    namespace fs = std::filesystem;
    const TTempFolder temp("nv-pkg");
    const fs::path dir = temp.Path();
    // The copy sits where the library it requires cannot be found, so the system loader refuses
    // it.
    fs::copy_file(Lib("pkgtop"), dir / "libpkgtop.so", fs::copy_options::overwrite_existing);
    const AnsiString copy = (dir / "libpkgtop.so").string();
    try {
        LoadPackage(copy);
        ADD_FAILURE() << "loaded without its required package";
    } catch (const EPackageError& e) {
        // rfind(..., 0) == 0 checks that the message starts with the load error followed by a
        // newline.
        EXPECT_EQ(e.Message().rfind("Can't load package " + copy + ".\n", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("libpkgbase.so"), AnsiString::npos) << e.Message();
    }
    EXPECT_TRUE(gTrace.empty()) << "no unit may start";
    EXPECT_TRUE(LoadedPackages().empty());
}

TEST_F(PackageTest, RefusedLibrariesSayWhy) {
    struct Case {
        AnsiString Name;
        const char* Reason;
    };
    const Case cases[] = {
        {Lib("nothing-here"), "cannot open shared object file"},
        {Lib("pkgtrace"), "It is not a package."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            LoadPackage(c.Name);
            ADD_FAILURE() << "loaded";
        } catch (const EPackageError& e) {
            EXPECT_NE(e.Message().find(c.Reason), AnsiString::npos) << e.Message();
        }
    }
    EXPECT_TRUE(LoadedPackages().empty());
}

TEST_F(PackageTest, AUnitThatCannotStartUndoesTheLoad) {
    // The inner block checks the message, then rethrows so EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        {
            try {
                LoadPackage(Lib("pkgfail"));
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Broken cannot start");
                throw;
            }
        },
        Exception);
    // First and Second stop in reverse order, and nothing stays loaded.
    EXPECT_EQ(UnitWork(), (Strings{"First up", "Second up", "Second down", "First down"}));
    EXPECT_TRUE(LoadedPackages().empty());
}

TEST_F(PackageTest, APackageHoldingALoadedUnitIsRefused) {
    LoadPackage(Lib("pkgbase"));
    try {
        // pkgdup also holds unit Alpha, so it is refused, and only pkgbase stays loaded.
        LoadPackage(Lib("pkgdup"));
        ADD_FAILURE() << "two packages holding Alpha";
    } catch (const EPackageError& e) {
        EXPECT_NE(e.Message().find("It contains unit Alpha, which is also contained in package"),
                  AnsiString::npos)
            << e.Message();
    }
    EXPECT_EQ(LoadedPackages().size(), 1u);
}

TEST_F(PackageTest, DeclarationAndDescriptionAreRead) {
    HMODULE top = LoadPackage(Lib("pkgtop"));
    const TPackageDeclaration d = GetPackageInfo(top);
    EXPECT_EQ(d.Flags, pfNeverBuild | pfPackageModule) << "neither design-only nor run-only";
    EXPECT_EQ(d.Requires, (Strings{"vcl60", "rtl60", "pkgbase"}));
    Strings units;
    for (const auto& u : d.Contains)
        units.push_back(u.Name + (u.Flags & ufPackageUnit ? "*" : u.Flags & ufWeakUnit ? "?" : ""));
    EXPECT_EQ(units, (Strings{"Pkgtop*", "Beta", "Gamma", "Posix?"}));

    EXPECT_EQ(GetPackageDescription(top), "Test top");
    const TResourceData* raw = FindResourceData(top, "DESCRIPTION", "RCDATA");
    ASSERT_NE(raw, nullptr);
    // "Test top" is 8 characters plus a final zero, at 2 bytes each: 18 bytes.
    ASSERT_EQ(raw->Size, 2 * (8 + 1u)) << "UTF-16 with a final zero";
    // UTF-16 little-endian puts 'T' first and a zero byte after it.
    EXPECT_EQ(raw->Data[0], 'T');
    EXPECT_EQ(raw->Data[1], 0);
}

TEST_F(PackageTest, ProcAddressesAreTheModulesOwn) {
    HMODULE top = LoadPackage(Lib("pkgtop"));
    HMODULE base = LoadPackage(Lib("pkgbase"));
    // The mangled name of Alpha::Initialize.
    const AnsiString alphaInit = "_ZN5Alpha10InitializeEv";
    // Symbols are looked up only in the module given, not in the packages it requires.
    EXPECT_EQ(GetProcAddress(top, alphaInit), nullptr) << "Alpha lives in pkgbase";
    EXPECT_NE(GetProcAddress(base, alphaInit), nullptr);
    EXPECT_NE(GetProcAddress(top, "Initialize"), GetProcAddress(base, "Initialize"));
    // The address of a string is not a loaded package's handle, so the unload is refused.
    EXPECT_THROW(UnloadPackage(&alphaInit), EPackageError);
}

} // namespace
