// Module resources: named blocks of bytes (forms, bitmaps, icons, version blocks, package
// descriptions) embedded into a library or program at build time and found at run time by
// the module that holds them and their name, without regard to case.
#pragma once

#include "platform/rtl/Object.h"

#include <cstddef>
#include <cstdint>

// A loaded module (shared library or the program), identified by its load address.
using HINSTANCE = const void*;

struct TResourceData {
    const char* Type = ""; // "RCDATA" (forms), "BITMAP", "ICON", "VERSION", "PACKAGEINFO"
    const char* Name = "";
    const unsigned char* Data = nullptr;
    std::size_t Size = 0;
};

class EResNotFound : public Exception {
    using Exception::Exception;
};

// The module containing the given address (code or data); null when it is in none.
HINSTANCE HInstanceOf(const void* anyAddressInModule);
// The program's own module.
HINSTANCE MainInstance();
// The module whose code defines the class. The class must still be loaded: whether a class's
// module is gone is HInstanceOf(cls), which never reads the class.
HINSTANCE FindClassHInstance(TClass cls);

// The resource of that type and name in the module, or null.
const TResourceData* FindResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type);
// As FindResourceData, but raises EResNotFound "Resource NAME not found".
const TResourceData& LoadResourceData(HINSTANCE module, const AnsiString& name,
                                      const AnsiString& type);

// Changes whenever a module registers or unregisters resources, so that what was found can be
// kept until then.
std::uint64_t ResourceGeneration();

// Called by the code that the build generates for each module: the table lives as long as
// the module is loaded; `anchor` is any address inside that module.
void RegisterModuleResources(const void* anchor, const TResourceData* table, std::size_t count);
void UnregisterModuleResources(const void* anchor, const TResourceData* table);
