// What the test packages' units did, in order, shared by the test program and the packages.
#pragma once

#include "platform/rtl/System.h"

#include <vector>

std::vector<AnsiString>& UnitWork();
