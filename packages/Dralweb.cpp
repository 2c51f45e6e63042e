// The package unit of DralWeb: the web server's units, their table and the package's entry
// points, and the registration of TDralWebSvr on the palette. The unit holds no classes.
#include "packages/UnitStart.h"
#include "platform/vcl/Palette.h"
#include "web/Websvr.h"

NV_UNIT_DEFAULT(Dralweb)
NV_UNIT_DEFAULT(Webhttp)
NV_UNIT_DEFAULT(Webpictures)
NV_UNIT_DEFAULT(Webpage)
NV_UNIT_DEFAULT(Websvr)

namespace Websvr {
void Register() {
    RegisterComponents("Norvanta", {TDralWebSvr::StaticClass()});
}
} // namespace Websvr

namespace {

const TPackageUnitEntry kUnits[] = {
    NV_UNIT_ENTRY(Dralweb), NV_UNIT_ENTRY(Webhttp), NV_UNIT_ENTRY(Webpictures),
    NV_UNIT_ENTRY(Webpage), NV_UNIT_ENTRY(Websvr),
};
const TPackageInfoTable kPackage{int(std::size(kUnits)), kUnits};

} // namespace

NV_PACKAGE_ENTRY_POINTS(kPackage)
