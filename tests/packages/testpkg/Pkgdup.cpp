// A package holding its own copy of the unit Alpha, which Pkgbase holds too.
#include "packages/UnitStart.h"

NV_UNIT(Pkgdup, nullptr, nullptr)
NV_UNIT(Alpha, nullptr, nullptr)

namespace {
const TPackageUnitEntry kUnits[] = {NV_UNIT_ENTRY(Pkgdup), NV_UNIT_ENTRY(Alpha)};
const TPackageInfoTable kTable{2, kUnits};
} // namespace

NV_PACKAGE_ENTRY_POINTS(kTable)
