/*
 * Tests resources found through the module of a class: lookup by name without regard to case, type
 * matching, visibility limited to one module, the module of an address, form classes built from
 * the resource named after them, read errors that name the form file, and each class's module
 * being asked of the loader only once. The dladdr defined here wraps the C library's so that the
 * last test can count loader lookups before and after repeated calls.
 */
#include "platform/rtl/Resources.h"

#include "platform/rtl/FormReader.h"
#include "tests/rtl/restest/ResProbe.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

// Counts calls through the dladdr below; tests read it before and after a call to see whether that
// call reached the loader.
std::atomic<int> gLoaderLookups{0};

} // namespace

// The program's own dladdr, which the loader binds ahead of the C library's for the program's
// libraries too: it counts the loader's address lookups and passes each one on.
extern "C" int dladdr(const void* address, Dl_info* info) noexcept {
    using TLookup = int (*)(const void*, Dl_info*);
    // RTLD_NEXT finds the next dladdr in load order, and the static means it is looked up only
    // once.
    static const auto next = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "dladdr"));
    gLoaderLookups.fetch_add(1);
    return next(address, info);
}

TEST(ResourcesTest, FoundThroughTheModuleOfAClassWithoutRegardToCase) {
    HINSTANCE lib = FindClassHInstance(TResProbe::StaticClass());
    ASSERT_NE(lib, nullptr);
    // The probe class lives in a module of its own, apart from both the program and TComponent's
    // module.
    EXPECT_NE(lib, MainInstance());
    EXPECT_NE(lib, FindClassHInstance(TComponent::StaticClass()));

    struct Case {
        const char* name;
        const char* type;
        const char* bytes;
        std::size_t size;
    };
    // Sizes leave out the zero that the check below expects after the data. The binary case embeds
    // zero bytes, so it is compared with memcmp rather than as a string.
    const Case cases[] = {
        {"TResProbe", "rcdata", "object Probe: TResProbe\n  Tag = 42\nend\n", 39},
        {"probe_bits", "BITMAP", "BM\x00\x01\xff\x00" "binary", 12},
        {"EMPTY", "RCDATA", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TResourceData* r = FindResourceData(lib, c.name, c.type);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->Size, c.size);
        EXPECT_EQ(std::memcmp(r->Data, c.bytes, c.size), 0);
        EXPECT_EQ(r->Data[r->Size], 0) << "text resources end with a zero";
    }
}

TEST(ResourcesTest, MissingResourcesAreNotFoundElsewhere) {
    HINSTANCE lib = FindClassHInstance(TResProbe::StaticClass());
    // TRESPROBE matches by name, but nothing under that name has type BITMAP.
    EXPECT_EQ(FindResourceData(lib, "TRESPROBE", "BITMAP"), nullptr) << "type must match";
    EXPECT_EQ(FindResourceData(lib, "NOSUCH", "RCDATA"), nullptr);
    EXPECT_EQ(FindResourceData(MainInstance(), "TRESPROBE", "RCDATA"), nullptr)
        << "another module's resources are not visible";
    EXPECT_EQ(FindResourceData(nullptr, "TRESPROBE", "RCDATA"), nullptr);
    try {
        LoadResourceData(lib, "NOSUCH", "RCDATA");
        FAIL() << "expected EResNotFound";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource NOSUCH not found");
    }
}

TEST(ResourcesTest, ModuleOfAnAddress) {
    static int inThisProgram = 0;
    // A static in this program maps to the main module, and a null address maps to no module.
    EXPECT_EQ(HInstanceOf(&inThisProgram), MainInstance());
    EXPECT_EQ(HInstanceOf(nullptr), nullptr);
}

TEST(ResourcesTest, AFormClassBuildsItselfFromTheResourceNamedAfterIt) {
    TComponent owner(nullptr);
    auto* probe = new TResProbe(&owner);
    // The constructor reads the TResProbe resource, which sets Name to Probe and Tag to 42.
    EXPECT_EQ(probe->Name(), "Probe");
    EXPECT_EQ(probe->Tag(), 42);
    auto* second = new TResProbe(&owner);
    EXPECT_EQ(second->Name(), "Probe_1") << "a second instance under one owner stays unique";
    EXPECT_THROW(ReadComponentRes("NOSUCH", probe), EResNotFound);
}

// An embedded form is reported under the file it was embedded from, with the file's line; a
// form that is not embedded at all says how to embed it.
TEST(ResourcesTest, AnEmbeddedFormsErrorsNameItsFormFile) {
    TComponent owner(nullptr);
    try {
        new TBrokenProbe(&owner);
        ADD_FAILURE() << "read a broken form";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Error reading tests/rtl/restest/broken.dfm, line 3: Property "
                               "Broken.Tga does not exist; did you mean Tag?");
    }
    // The failed construction leaves no component under the owner.
    EXPECT_EQ(owner.ComponentCount(), 0);
}

// Finding a class's module asks the loader, which scans a symbol table: once per class, never
// once per window built.
TEST(ResourcesTest, TheModuleOfAClassIsAskedOfTheLoaderOnce) {
    for (TClass cls : {TResProbe::StaticClass(), TComponent::StaticClass()}) {
        SCOPED_TRACE(cls->Name);
        const HINSTANCE module = FindClassHInstance(cls);
        // HInstanceOf asks the loader directly, so the count must grow; this shows that the count
        // sees the loader's calls.
        const int before = gLoaderLookups;
        EXPECT_EQ(HInstanceOf(cls), module) << "the loader agrees";
        ASSERT_GT(gLoaderLookups, before) << "the count sees the loader's lookups";
        const int counted = gLoaderLookups;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(FindClassHInstance(cls), module);
        // The repeated FindClassHInstance calls leave the count unchanged, so the module is
        // remembered for each class.
        EXPECT_EQ(gLoaderLookups, counted);
    }
    TComponent owner(nullptr);
    new TResProbe(&owner);
    // The first window has already found TResProbe's module, so building the second must not ask
    // again.
    const int counted = gLoaderLookups;
    auto* second = new TResProbe(&owner);
    EXPECT_EQ(second->Tag(), 42);
    EXPECT_EQ(gLoaderLookups, counted) << "a second window of a form class asks the loader nothing";
}
