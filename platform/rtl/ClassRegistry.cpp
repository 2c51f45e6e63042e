// Classes registered by name for the form reader.
#include "platform/rtl/ClassRegistry.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex gLock;

std::vector<TClass>& Classes() {
    static std::vector<TClass> classes;
    return classes;
}

TClass Find(const AnsiString& name) {
    for (TClass c : Classes())
        if (strcasecmp(c->Name, name.c_str()) == 0) return c;
    return nullptr;
}

} // namespace

void RegisterClass(TClass cls) {
    if (!cls) return;
    std::lock_guard guard(gLock);
    if (!Find(cls->Name)) Classes().push_back(cls);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
    for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass cls) {
    std::lock_guard guard(gLock);
    std::erase(Classes(), cls);
}

void UnRegisterModuleClasses(HINSTANCE module) {
    std::lock_guard guard(gLock);
    // A class of a module that is gone is not read: the loader says where its address lies.
    std::erase_if(Classes(), [module](TClass c) { return HInstanceOf(c) == module; });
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
