// Class identity of the resource probe; its module carries the embedded test resources.
#include "tests/rtl/restest/ResProbe.h"

NV_IMPLEMENT_CLASS(TResProbe, TPersistent)
