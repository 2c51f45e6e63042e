// Packages: shared libraries of units that the platform loads into a program. A package's
// units are started in the package's order and stopped in reverse; each unit keeps a counter
// so that a unit reached through several packages starts once and stops with its last user.
// A package describes itself in its PACKAGEINFO and DESCRIPTION resources.
#pragma once

#include "platform/rtl/Resources.h"

#include <cstdint>
#include <vector>

using HMODULE = HINSTANCE;

class EPackageError : public Exception {
    using Exception::Exception;
};

// One unit of a package's table: its start-up and shut-down (either may be null).
struct TPackageUnitEntry {
    const char* Name = "";
    void (*Init)() = nullptr;
    void (*FInit)() = nullptr;
};

// The unit table a package hands to PackageLoad and PackageUnload: the units of the platform
// and of required packages that its own units use, then its own units, in start-up order.
struct TPackageInfoTable {
    int UnitCount = 0;
    const TPackageUnitEntry* UnitInfo = nullptr;
};
using PackageInfo = const TPackageInfoTable*;

// Starts the units in table order. When one raises, the units already started are stopped
// in reverse and the exception passes on.
void PackageLoad(PackageInfo info);
// Stops the units in reverse table order.
void PackageUnload(PackageInfo info);
// Told of every table entry PackageLoad and PackageUnload run, before it runs (a designer's
// load trace). Null switches the trace off.
using TUnitTraceProc = void (*)(const char* unit, bool starting);
void SetUnitTraceProc(TUnitTraceProc proc);

// The guard around one unit's start-up and shut-down. Initialize counts down and runs the
// work on the first call; Finalize counts back up and runs the undo on the call that balances
// the first Initialize. A Finalize with nothing to balance does nothing, so that a stray call
// cannot leave the unit believing it is started when it is not. Main thread only.
class TUnitCounter {
public:
    void Initialize(void (*work)());
    void Finalize(void (*undo)());
    int Count() const { return FCount; }

private:
    int FCount = 0;
};

// Package flags as PACKAGEINFO stores them.
enum : std::uint32_t {
    pfNeverBuild = 0x1,
    pfDesignOnly = 0x2,
    pfRunOnly = 0x4,
    pfIgnoreDupUnits = 0x8,
    pfPackageModule = 0x40000000,
};
// Flags of a contained unit.
enum : std::uint8_t {
    ufMainUnit = 0x01,
    ufPackageUnit = 0x02,
    ufWeakUnit = 0x04,
};

// A package's declaration as its PACKAGEINFO resource holds it. The resource is, in
// little-endian order: the flags (4 bytes); the number of required packages (4 bytes) and
// each one's name ending in a zero byte; the number of contained units (4 bytes) and for each
// one its unit flags (1 byte) and its name ending in a zero byte.
struct TPackageDeclaration {
    std::uint32_t Flags = 0;
    std::vector<AnsiString> Requires;
    struct TUnit {
        AnsiString Name;
        std::uint8_t Flags = 0;
    };
    std::vector<TUnit> Contains;
};

// Raises EPackageError "Invalid package information" for bytes that do not hold one.
TPackageDeclaration DecodePackageInfo(const unsigned char* data, std::size_t size);
// Raises EPackageError when the module carries no PACKAGEINFO or a damaged one.
TPackageDeclaration GetPackageInfo(HMODULE module);
// The module's DESCRIPTION (UTF-16 little-endian) as 8-bit text; characters beyond 8 bits
// become '?'. Empty when the module carries none.
AnsiString GetPackageDescription(HMODULE module);

// Loads a package with the dynamic loader, which loads the packages it requires first, then
// runs the package's Initialize. `name` is a path, or a package name found as lib<name>.so
// where SearchModuleFile looks (beside the program and the loaded modules first), else on
// the loader's search path. Raises EPackageError "Can't load package NAME.\n<reason>"
// when the loader fails (the reason is the loader's own message), when the library is not a
// package, or when it holds a unit that a package loaded earlier holds too. When a unit's
// start-up raises, the units started before it are stopped, the library is unloaded again and
// the unit's exception passes on.
HMODULE LoadPackage(const AnsiString& name);
// Runs the package's Finalize, tells everyone who asked (AddModuleUnloadProc) that the
// module goes, forgets its registered classes and unloads it, and then forgets the classes of
// the packages that went with it.
void UnloadPackage(HMODULE module);
// The packages loaded through LoadPackage and not unloaded yet, oldest first.
std::vector<HMODULE> LoadedPackages();
// The module's own exported function of that name (not one of a package it requires), or null.
void* GetProcAddress(HMODULE module, const AnsiString& name);

// Called with the module before an unloaded package's code goes away, so that tables holding
// its classes or its addresses can drop them; then called with null once the loader has
// unloaded it, for whatever went with it (required packages that nothing else holds): an
// address whose module HInstanceOf no longer finds belongs to such a module.
using TModuleUnloadProc = void (*)(HMODULE module);
void AddModuleUnloadProc(TModuleUnloadProc proc);
void RemoveModuleUnloadProc(TModuleUnloadProc proc);
