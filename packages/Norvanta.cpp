// The package unit of the main package, current edition: its unit table and its entry points.
// The table starts Valwin of the required package DralValWin first, because the log window's
// form uses the keeper; then the package's own units. The unit holds no classes.
#include "packages/Units.h"

NV_UNIT_DEFAULT(Norvanta)

namespace {

const TPackageUnitEntry kUnits[] = {
    NV_UNIT_ENTRY(Valwin),
    NV_UNIT_ENTRY(Norvanta),
    NV_UNIT_ENTRY(Led),
    NV_UNIT_ENTRY(Logmsg),
    NV_UNIT_ENTRY(Log),
    NV_UNIT_ENTRY(Logthread),
    NV_UNIT_ENTRY(Drallog),
    NV_UNIT_ENTRY(Vectors),
    NV_UNIT_ENTRY(Compass),
    NV_UNIT_ENTRY(About),
    NV_UNIT_ENTRY(Dralview),
    NV_UNIT_ENTRY(Dralsockethandle),
    NV_UNIT_ENTRY(Dralsockethandles),
    NV_UNIT_ENTRY(Draludplistener),
    NV_UNIT_ENTRY(Draludpsvr),
};
const TPackageInfoTable kPackage{int(std::size(kUnits)), kUnits};

} // namespace

NV_PACKAGE_ENTRY_POINTS(kPackage)
