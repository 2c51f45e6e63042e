// Start-up and shut-down of the main package's units that do no work of their own when they
// start: each keeps only its counter. A unit that has work (Led) defines both in its source,
// and that definition takes the place of the one here.
#include "packages/Units.h"

NV_UNIT_DEFAULT(Led)
NV_UNIT_DEFAULT(Logmsg)
NV_UNIT_DEFAULT(Log)
NV_UNIT_DEFAULT(Logthread)
NV_UNIT_DEFAULT(Drallog)
NV_UNIT_DEFAULT(Vectors)
NV_UNIT_DEFAULT(Compass)
NV_UNIT_DEFAULT(About)
NV_UNIT_DEFAULT(Dralview)
NV_UNIT_DEFAULT(Dralsockethandle)
NV_UNIT_DEFAULT(Dralsockethandles)
NV_UNIT_DEFAULT(Draludplistener)
NV_UNIT_DEFAULT(Draludpsvr)
