// Classes registered by name for the form reader.
#include "platform/rtl/ClassRegistry.h"

#include "platform/rtl/ClassCatalog.h"
#include "platform/rtl/NameIndex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex gLock;
std::atomic<std::uint64_t> gRegistrations{0};

// The form reader asks for a class by name for every component of every window it builds.
// Names are unique: a class whose name is taken is not registered. The names are copies, and a
// class is forgotten without reading it: the classes of a package that went with another one
// are forgotten after their module has gone.
using TRegistry = std::unordered_map<AnsiString, TClass, TNameHash, TNameEqual>;

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

TClass Find(const AnsiString& name) {
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

template <typename Pred> void Forget(Pred gone) {
    if (std::erase_if(Registry(), gone) > 0) ++gRegistrations;
}

} // namespace

void RegisterClass(TClass cls) {
    if (!cls) return;
    std::lock_guard guard(gLock);
    if (Registry().emplace(cls->Name, cls).second) ++gRegistrations;
}

void RegisterClasses(std::initializer_list<TClass> classes) {
    for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass cls) {
    std::lock_guard guard(gLock);
    Forget([cls](const auto& entry) { return entry.second == cls; });
}

void UnRegisterModuleClasses(HINSTANCE module) {
    std::lock_guard guard(gLock);
    // A class of a module that is gone is not read: the loader says where its address lies.
    Forget([module](const auto& entry) { return HInstanceOf(entry.second) == module; });
}

TClass GetClass(const AnsiString& name) {
    std::lock_guard guard(gLock);
    return Find(name);
}

TClass FindClass(const AnsiString& name) {
    TClass cls = GetClass(name);
    if (!cls) throw EClassNotFound("Class " + name + " not found");
    return cls;
}

std::vector<TClass> RegisteredClasses() {
    std::vector<TClass> classes;
    {
        std::lock_guard guard(gLock);
        for (const auto& entry : Registry()) classes.push_back(entry.second);
    }
    std::sort(classes.begin(), classes.end(),
              [](TClass a, TClass b) { return std::strcmp(a->Name, b->Name) < 0; });
    return classes;
}

namespace {

std::mutex gSignaturesLock;

std::map<std::pair<std::uint64_t, AnsiString>, AnsiString>& Signatures() {
    static std::map<std::pair<std::uint64_t, AnsiString>, AnsiString> signatures;
    return signatures;
}

} // namespace

void NoteEventSignature(const TClassInfo& cls, const char* event, const AnsiString& signature) {
    std::lock_guard guard(gSignaturesLock);
    Signatures()[{cls.Serial, event}] = signature;
}

AnsiString EventSignature(TClass cls, const AnsiString& event) {
    std::lock_guard guard(gSignaturesLock);
    auto it = Signatures().find({cls->Serial, event});
    return it == Signatures().end() ? AnsiString() : it->second;
}

std::uint64_t ClassRegistrations() { return gRegistrations.load(std::memory_order_acquire); }
