// The property reference: what a form file may set on each registered class, written from the
// classes' own declarations (DeclareClass) as Markdown tables. docs/components.md is this
// reference for every class the installed packages register.
#pragma once

#include "platform/rtl/Object.h"

#include <cstdio>
#include <vector>

// One class's section: its package, its published properties with type, default and allowed
// values, and its events with their handlers' signatures. The default is what a new
// component has, where one can be made, else the declared stream default.
AnsiString ClassReference(TClass cls);

// The whole reference: a heading, then a section for each class, in the given order.
AnsiString ComponentsReference(const std::vector<TClass>& classes);

// The package (shared library) that holds the class's code: "norvanta" for libnorvanta.so.1.
AnsiString PackageOf(TClass cls);

// Serves `--props CLASS` and `--reference` of norvanta_palette: loads the packages as the
// palette does, writes the reference to standard output and sets `status`. False when the
// arguments ask for neither, so that the palette's own listing runs.
bool PropertyReferenceMain(int argc, char** argv, int& status);
