// Package loading through the dynamic loader, unit start-up and shut-down, and the reading of
// a package's declaration.
#include "platform/rtl/Packages.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/VersionInfo.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

struct TLoadedPackage {
    HMODULE Module = nullptr;
    void* Handle = nullptr;
    AnsiString Name;
};

// Loading and unloading run on the main thread; the lock only keeps the tables whole for a
// reader elsewhere (LoadedPackages).
std::recursive_mutex gLock;

std::atomic<TUnitTraceProc> gTrace{nullptr};

void RunUnit(const TPackageUnitEntry& unit, bool starting) {
    if (TUnitTraceProc trace = gTrace.load()) trace(unit.Name, starting);
    if (auto step = starting ? unit.Init : unit.FInit) step();
}

std::vector<TLoadedPackage>& Loaded() {
    static std::vector<TLoadedPackage> packages;
    return packages;
}

std::vector<TModuleUnloadProc>& UnloadProcs() {
    static std::vector<TModuleUnloadProc> procs;
    return procs;
}

// The handle's own symbol of that name; dlsym alone would also find one in a required package.
void* OwnSymbol(void* handle, const char* name) {
    void* sym = dlsym(handle, name);
    if (!sym) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    if (dladdr(sym, &info) == 0 || !info.dli_fname) return nullptr;
    return std::strcmp(info.dli_fname, map->l_name) == 0 ? sym : nullptr;
}

// A bare package name is looked for beside the program and the modules already loaded (the
// platform's packages among them) before the loader's own search, which depends on whichever
// module happens to call it.
AnsiString LibraryFileName(const AnsiString& name) {
    if (name.find('/') != AnsiString::npos || name.ends_with(".so")) return name;
    const AnsiString file = "lib" + name + ".so";
    const AnsiString found = SearchModuleFile(file);
    return found.empty() ? file : found;
}

[[noreturn]] void CantLoad(const AnsiString& name, const AnsiString& reason) {
    throw EPackageError("Can't load package " + name + ".\n" + reason);
}

// A unit that two loaded packages both hold would start twice under two counters and
// register its classes twice.
void CheckForDuplicateUnits(const AnsiString& name, HMODULE module,
                            const TPackageDeclaration& decl) {
    for (const TLoadedPackage& other : Loaded()) {
        if (other.Module == module) continue;
        const TPackageDeclaration theirs = GetPackageInfo(other.Module);
        for (const auto& unit : decl.Contains) {
            if (unit.Flags & ufWeakUnit) continue;
            for (const auto& held : theirs.Contains)
                if (!(held.Flags & ufWeakUnit) && strcasecmp(held.Name.c_str(), unit.Name.c_str()) == 0)
                    CantLoad(name, "It contains unit " + unit.Name +
                                       ", which is also contained in package " + other.Name + ".");
        }
    }
}

class TReader {
public:
    TReader(const unsigned char* data, std::size_t size) : FData(data), FSize(size) {}
    std::uint32_t Cardinal() {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | FData[FPos + i];
        FPos += 4;
        return v;
    }
    std::uint8_t Byte() {
        Need(1);
        return FData[FPos++];
    }
    AnsiString Text() {
        const void* end = std::memchr(FData + FPos, 0, FSize - FPos);
        if (!end) Invalid();
        AnsiString s(reinterpret_cast<const char*>(FData + FPos));
        FPos += s.size() + 1;
        return s;
    }
    // A count is bounded by the bytes left, so a damaged count cannot ask for a huge table.
    std::uint32_t Count(std::size_t minBytesEach) {
        const std::uint32_t n = Cardinal();
        if (n > (FSize - FPos) / minBytesEach) Invalid();
        return n;
    }
    bool AtEnd() const { return FPos == FSize; }
    [[noreturn]] static void Invalid() { throw EPackageError("Invalid package information"); }

private:
    void Need(std::size_t n) const {
        if (FSize - FPos < n) Invalid();
    }
    const unsigned char* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

} // namespace

void PackageLoad(PackageInfo info) {
    if (!info) return;
    int started = 0;
    try {
        for (; started < info->UnitCount; ++started) RunUnit(info->UnitInfo[started], true);
    } catch (...) {
        while (started-- > 0) RunUnit(info->UnitInfo[started], false);
        throw;
    }
}

void PackageUnload(PackageInfo info) {
    if (!info) return;
    for (int i = info->UnitCount - 1; i >= 0; --i) RunUnit(info->UnitInfo[i], false);
}

void SetUnitTraceProc(TUnitTraceProc proc) { gTrace = proc; }

void TUnitCounter::Initialize(void (*work)()) {
    if (--FCount != -1 || !work) return;
    try {
        work();
    } catch (...) {
        // Not started: the next Initialize must try again.
        ++FCount;
        throw;
    }
}

void TUnitCounter::Finalize(void (*undo)()) {
    if (FCount == 0) return;
    if (++FCount == 0 && undo) undo();
}

TPackageDeclaration DecodePackageInfo(const unsigned char* data, std::size_t size) {
    TReader r(data, size);
    TPackageDeclaration decl;
    decl.Flags = r.Cardinal();
    for (std::uint32_t n = r.Count(1); n > 0; --n) decl.Requires.push_back(r.Text());
    for (std::uint32_t n = r.Count(2); n > 0; --n) {
        TPackageDeclaration::TUnit unit;
        unit.Flags = r.Byte();
        unit.Name = r.Text();
        decl.Contains.push_back(unit);
    }
    if (!r.AtEnd()) TReader::Invalid();
    return decl;
}

TPackageDeclaration GetPackageInfo(HMODULE module) {
    const TResourceData* res = FindResourceData(module, "PACKAGEINFO", "RCDATA");
    if (!res) throw EPackageError("Invalid package information");
    return DecodePackageInfo(res->Data, res->Size);
}

AnsiString GetPackageDescription(HMODULE module) {
    const TResourceData* res = FindResourceData(module, "DESCRIPTION", "RCDATA");
    AnsiString text;
    if (!res) return text;
    for (std::size_t i = 0; i + 1 < res->Size; i += 2) {
        const unsigned unit = res->Data[i] | (res->Data[i + 1] << 8);
        if (unit == 0) break;
        text += unit < 256 ? char(unit) : '?';
    }
    return text;
}

HMODULE LoadPackage(const AnsiString& name) {
    std::lock_guard guard(gLock);
    void* handle = dlopen(LibraryFileName(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) CantLoad(name, dlerror());
    auto init = reinterpret_cast<void (*)()>(OwnSymbol(handle, "Initialize"));
    HMODULE module = init ? HInstanceOf(reinterpret_cast<const void*>(init)) : nullptr;
    try {
        if (!init || !OwnSymbol(handle, "Finalize")) CantLoad(name, "It is not a package.");
        TPackageDeclaration decl;
        try {
            decl = GetPackageInfo(module);
        } catch (const EPackageError& e) {
            CantLoad(name, e.Message());
        }
        CheckForDuplicateUnits(name, module, decl);
        init();
    } catch (...) {
        dlclose(handle);
        throw;
    }
    Loaded().push_back({module, handle, name});
    return module;
}

void UnloadPackage(HMODULE module) {
    std::lock_guard guard(gLock);
    auto& loaded = Loaded();
    // The most recent load of the module is the one to undo.
    auto it = std::find_if(loaded.rbegin(), loaded.rend(),
                           [module](const TLoadedPackage& p) { return p.Module == module; });
    if (it == loaded.rend()) throw EPackageError("Invalid package handle");
    TLoadedPackage package = *it;
    loaded.erase(std::next(it).base());
    // A failing shut-down still lets the module go; the failure is passed on afterwards.
    std::exception_ptr failure;
    try {
        if (auto fini = reinterpret_cast<void (*)()>(OwnSymbol(package.Handle, "Finalize")))
            fini();
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the last load of a module takes its code away.
    const bool last = std::none_of(loaded.begin(), loaded.end(),
                                   [module](const TLoadedPackage& p) { return p.Module == module; });
    if (last) {
        for (TModuleUnloadProc proc : std::vector(UnloadProcs())) proc(module);
        UnRegisterModuleClasses(module);
    }
    dlclose(package.Handle);
    // Required packages that the loader took away with this one leave nothing behind either:
    // the null module stands for every module that is no longer loaded.
    for (TModuleUnloadProc proc : std::vector(UnloadProcs())) proc(nullptr);
    UnRegisterModuleClasses(nullptr);
    if (failure) std::rethrow_exception(failure);
}

std::vector<HMODULE> LoadedPackages() {
    std::lock_guard guard(gLock);
    std::vector<HMODULE> modules;
    for (const auto& p : Loaded()) modules.push_back(p.Module);
    return modules;
}

void* GetProcAddress(HMODULE module, const AnsiString& name) {
    std::lock_guard guard(gLock);
    for (const auto& p : Loaded())
        if (p.Module == module) return OwnSymbol(p.Handle, name.c_str());
    return nullptr;
}

void AddModuleUnloadProc(TModuleUnloadProc proc) {
    std::lock_guard guard(gLock);
    if (std::find(UnloadProcs().begin(), UnloadProcs().end(), proc) == UnloadProcs().end())
        UnloadProcs().push_back(proc);
}

void RemoveModuleUnloadProc(TModuleUnloadProc proc) {
    std::lock_guard guard(gLock);
    std::erase(UnloadProcs(), proc);
}
