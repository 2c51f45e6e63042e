// The per-module resource table and module lookup through the dynamic loader.
#include "platform/rtl/Resources.h"

#include "platform/rtl/NameIndex.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A resource's type and name, compared and hashed without regard to case.
struct TResourceKey {
    std::string_view Type, Name;
};

struct TKeyHash {
    std::size_t operator()(const TResourceKey& key) const {
        const TNameHash hash;
        // The type's length goes in between, so that "AB","C" and "A","BC" differ.
        return hash(key.Name, hash(key.Type) ^ key.Type.size());
    }
};

struct TKeyEqual {
    bool operator()(const TResourceKey& a, const TResourceKey& b) const {
        return SameName(a.Type, b.Type) && SameName(a.Name, b.Name);
    }
};

// The blocks a module registered, in order, and every resource of them by type and name: a
// window built from its form looks up a form for its class and each of its ancestors.
struct TModuleTable {
    std::vector<std::pair<const TResourceData*, std::size_t>> Blocks;
    std::unordered_map<TResourceKey, const TResourceData*, TKeyHash, TKeyEqual> Index;

    // Where two resources share a type and a name, the one registered first is found.
    void Reindex() {
        Index.clear();
        for (const auto& [table, count] : Blocks)
            for (std::size_t i = 0; i < count; ++i)
                Index.emplace(TResourceKey{table[i].Type, table[i].Name}, &table[i]);
    }
};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<HINSTANCE, TModuleTable>& Registry() {
    static std::map<HINSTANCE, TModuleTable> modules;
    return modules;
}

std::atomic<std::uint64_t> gGeneration{0};

} // namespace

HINSTANCE HInstanceOf(const void* anyAddressInModule) {
    Dl_info info{};
    if (!anyAddressInModule || dladdr(anyAddressInModule, &info) == 0) return nullptr;
    return info.dli_fbase;
}

HINSTANCE MainInstance() {
    // The program headers of the executable lie inside its first loaded segment.
    static const HINSTANCE main =
        HInstanceOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
    return main;
}

// The loader's lookup scans the module's symbol table, far too slow for every form a program
// builds; a class's module never changes while the class exists.
HINSTANCE FindClassHInstance(TClass cls) {
    if (!cls) return nullptr;
    HINSTANCE module = cls->Module.load(std::memory_order_relaxed);
    if (!module) {
        module = HInstanceOf(cls);
        cls->Module.store(module, std::memory_order_relaxed);
    }
    return module;
}

const TResourceData* FindResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type) {
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(module);
    if (it == Registry().end()) return nullptr;
    auto found = it->second.Index.find(TResourceKey{type, name});
    return found == it->second.Index.end() ? nullptr : found->second;
}

const TResourceData& LoadResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type) {
    const TResourceData* data = FindResourceData(module, name, type);
    if (!data) throw EResNotFound("Resource " + name + " not found");
    return *data;
}

std::uint64_t ResourceGeneration() { return gGeneration.load(); }

void RegisterModuleResources(const void* anchor, const TResourceData* table, std::size_t count) {
    HINSTANCE module = HInstanceOf(anchor);
    std::lock_guard guard(RegistryLock());
    TModuleTable& tables = Registry()[module];
    tables.Blocks.emplace_back(table, count);
    tables.Reindex();
    ++gGeneration;
}

void UnregisterModuleResources(const void* anchor, const TResourceData* table) {
    HINSTANCE module = HInstanceOf(anchor);
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(module);
    if (it == Registry().end()) return;
    auto& blocks = it->second.Blocks;
    std::erase_if(blocks, [table](const auto& b) { return b.first == table; });
    if (blocks.empty())
        Registry().erase(it);
    else
        it->second.Reindex();
    ++gGeneration;
}
