// A unit's start-up and shut-down as the package loader calls them through a unit table:
// `Unit::Initialize` and `Unit::Finalize`, each guarded by the unit's own counter so that the
// work runs once however many packages start the unit.
#pragma once

#include "platform/rtl/Packages.h"

#define NV_UNIT_DECLARE(Unit)                                                                  \
    namespace Unit {                                                                           \
    void Initialize();                                                                         \
    void Finalize();                                                                           \
    }

// `work` and `undo` are functions taking nothing, or nullptr for a unit without either.
#define NV_UNIT(Unit, work, undo)                                                              \
    namespace Unit {                                                                           \
    namespace {                                                                                \
    TUnitCounter counter;                                                                      \
    }                                                                                          \
    void Initialize() { counter.Initialize(work); }                                            \
    void Finalize() { counter.Finalize(undo); }                                                \
    }

// The same, as a stand-in that a unit's own definition (in the unit's source) replaces at
// link time: units without start-up work of their own need nothing in their source.
#define NV_UNIT_DEFAULT(Unit)                                                                  \
    namespace Unit {                                                                           \
    namespace {                                                                                \
    TUnitCounter counter;                                                                      \
    }                                                                                          \
    [[gnu::weak]] void Initialize() { counter.Initialize(nullptr); }                           \
    [[gnu::weak]] void Finalize() { counter.Finalize(nullptr); }                               \
    }

// A table entry for the unit.
#define NV_UNIT_ENTRY(Unit) TPackageUnitEntry{#Unit, &Unit::Initialize, &Unit::Finalize}

// The package's entry points, which hand its unit table to the platform's loader.
#define NV_PACKAGE_ENTRY_POINTS(table)                                                         \
    extern "C" void Initialize() { PackageLoad(&table); }                                      \
    extern "C" void Finalize() { PackageUnload(&table); }
