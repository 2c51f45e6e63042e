// The class registry: classes the form reader can create by name.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/Resources.h"

#include <cstdint>
#include <initializer_list>

class EClassNotFound : public Exception {
    using Exception::Exception;
};

// Registering a class again, or another class of the same name, keeps the first.
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass cls);
// Forgets every class whose code lies in the module, before that module is unloaded. With a
// null module: every class whose module is no longer loaded.
void UnRegisterModuleClasses(HINSTANCE module);
// The registered class of that name (without regard to case); EClassNotFound
// "Class TX not found" when there is none.
TClass FindClass(const AnsiString& name);
// As FindClass, but null when there is none.
TClass GetClass(const AnsiString& name);
// A count of the changes to the registry: a class found by name stays the answer for as long as
// the count is the same.
std::uint64_t ClassRegistrations();
