// The per-module resource table and module lookup through the dynamic loader.
#include "platform/rtl/Resources.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/auxv.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

struct TModuleTable {
    std::vector<std::pair<const TResourceData*, std::size_t>> Blocks;
};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<HINSTANCE, TModuleTable>& Registry() {
    static std::map<HINSTANCE, TModuleTable> modules;
    return modules;
}

bool SameName(const char* a, const AnsiString& b) { return strcasecmp(a, b.c_str()) == 0; }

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

HINSTANCE FindClassHInstance(TClass cls) { return HInstanceOf(cls); }

const TResourceData* FindResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type) {
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(module);
    if (it == Registry().end()) return nullptr;
    for (const auto& [table, count] : it->second.Blocks)
        for (std::size_t i = 0; i < count; ++i)
            if (SameName(table[i].Name, name) && SameName(table[i].Type, type)) return &table[i];
    return nullptr;
}

const TResourceData& LoadResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type) {
    const TResourceData* data = FindResourceData(module, name, type);
    if (!data) throw EResNotFound("Resource " + name + " not found");
    return *data;
}

void RegisterModuleResources(const void* anchor, const TResourceData* table, std::size_t count) {
    HINSTANCE module = HInstanceOf(anchor);
    std::lock_guard guard(RegistryLock());
    Registry()[module].Blocks.emplace_back(table, count);
}

void UnregisterModuleResources(const void* anchor, const TResourceData* table) {
    HINSTANCE module = HInstanceOf(anchor);
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(module);
    if (it == Registry().end()) return;
    auto& blocks = it->second.Blocks;
    std::erase_if(blocks, [table](const auto& b) { return b.first == table; });
    if (blocks.empty()) Registry().erase(it);
}
