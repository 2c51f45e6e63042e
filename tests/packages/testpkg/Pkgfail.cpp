// A package whose third unit fails to start: the two before it must be stopped again.
#include "packages/UnitStart.h"
#include "tests/packages/testpkg/Trace.h"

namespace {
void FirstUp() { UnitWork().push_back("First up"); }
void FirstDown() { UnitWork().push_back("First down"); }
void SecondUp() { UnitWork().push_back("Second up"); }
void SecondDown() { UnitWork().push_back("Second down"); }
void BrokenUp() { throw Exception("Broken cannot start"); }
} // namespace

NV_UNIT(First, &FirstUp, &FirstDown)
NV_UNIT(Second, &SecondUp, &SecondDown)
NV_UNIT(Broken, &BrokenUp, nullptr)

namespace {
const TPackageUnitEntry kUnits[] = {NV_UNIT_ENTRY(First), NV_UNIT_ENTRY(Second),
                                    NV_UNIT_ENTRY(Broken)};
const TPackageInfoTable kTable{3, kUnits};
} // namespace

NV_PACKAGE_ENTRY_POINTS(kTable)
