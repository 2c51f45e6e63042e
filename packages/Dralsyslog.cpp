// The package unit of DralSyslog: the forwarder's units, their table and the package's entry
// points, and the registration of TDralSyslog on the palette. The unit holds no classes.
#include "packages/UnitStart.h"
#include "platform/vcl/Palette.h"
#include "syslog/Syslog.h"

NV_UNIT_DEFAULT(Dralsyslog)
NV_UNIT_DEFAULT(Syslogmsg)
NV_UNIT_DEFAULT(Syslogqueue)
NV_UNIT_DEFAULT(Sysloglink)
NV_UNIT_DEFAULT(Syslogthread)
NV_UNIT_DEFAULT(Syslog)

namespace Syslog {
void Register() {
    RegisterComponents("Norvanta", {TDralSyslog::StaticClass()});
}
} // namespace Syslog

namespace {

const TPackageUnitEntry kUnits[] = {
    NV_UNIT_ENTRY(Dralsyslog), NV_UNIT_ENTRY(Syslogmsg),    NV_UNIT_ENTRY(Syslogqueue),
    NV_UNIT_ENTRY(Sysloglink), NV_UNIT_ENTRY(Syslogthread), NV_UNIT_ENTRY(Syslog),
};
const TPackageInfoTable kPackage{int(std::size(kUnits)), kUnits};

} // namespace

NV_PACKAGE_ENTRY_POINTS(kPackage)
