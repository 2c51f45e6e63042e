// A class living in a small test library that carries embedded resources, so that the
// resources can be found through the module containing the class.
#pragma once

#include "platform/rtl/Object.h"

class TResProbe : public TPersistent {
    NV_CLASS(TResProbe, TPersistent)
};
