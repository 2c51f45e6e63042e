// The package unit of DralValWin: the package's unit table and its entry points. The unit
// holds no classes.
#include "packages/Units.h"

NV_UNIT_DEFAULT(Dralvalwin)

namespace {

const TPackageUnitEntry kUnits[] = {
    NV_UNIT_ENTRY(Dralvalwin),
    NV_UNIT_ENTRY(Valwin),
};
const TPackageInfoTable kPackage{int(std::size(kUnits)), kUnits};

} // namespace

NV_PACKAGE_ENTRY_POINTS(kPackage)
