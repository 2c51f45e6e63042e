// The package unit of the main package, earlier edition: its unit table and its entry points.
// This edition holds the keeper itself and starts it before the log that uses it. The unit
// holds no classes.
#include "packages/Units.h"

NV_UNIT_DEFAULT(Norvanta)

namespace {

const TPackageUnitEntry kUnits[] = {
    NV_UNIT_ENTRY(Norvanta),
    NV_UNIT_ENTRY(Led),
    NV_UNIT_ENTRY(Logmsg),
    NV_UNIT_ENTRY(Valwin),
    NV_UNIT_ENTRY(Log),
    NV_UNIT_ENTRY(Logthread),
    NV_UNIT_ENTRY(Drallog),
    NV_UNIT_ENTRY(Vectors),
    NV_UNIT_ENTRY(Compass),
    NV_UNIT_ENTRY(About),
};
const TPackageInfoTable kPackage{int(std::size(kUnits)), kUnits};

} // namespace

NV_PACKAGE_ENTRY_POINTS(kPackage)
