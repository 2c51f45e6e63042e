// The units of the packages: each unit's start-up and shut-down (Unit::Initialize,
// Unit::Finalize) and, for the units whose components go on the palette, Unit::Register,
// which the designer finds by name in the installed package.
#pragma once

#include "packages/UnitStart.h"

NV_UNIT_DECLARE(Norvanta)
NV_UNIT_DECLARE(Dralvalwin)
NV_UNIT_DECLARE(Led)
NV_UNIT_DECLARE(Logmsg)
NV_UNIT_DECLARE(Valwin)
NV_UNIT_DECLARE(Log)
NV_UNIT_DECLARE(Logthread)
NV_UNIT_DECLARE(Drallog)
NV_UNIT_DECLARE(Vectors)
NV_UNIT_DECLARE(Compass)
NV_UNIT_DECLARE(About)
NV_UNIT_DECLARE(Dralview)
NV_UNIT_DECLARE(Dralsockethandle)
NV_UNIT_DECLARE(Dralsockethandles)
NV_UNIT_DECLARE(Draludplistener)
NV_UNIT_DECLARE(Draludpsvr)

// The palette page every component of the system goes on.
inline constexpr const char* NorvantaPage = "Norvanta";

namespace Led { void Register(); }
namespace Drallog { void Register(); }
namespace Compass { void Register(); }
namespace About { void Register(); }
namespace Dralview { void Register(); }
namespace Draludpsvr { void Register(); }
namespace Valwin { void Register(); }
