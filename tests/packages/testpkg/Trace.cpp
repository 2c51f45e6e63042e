// The shared record of unit work for the package loader tests.
#include "tests/packages/testpkg/Trace.h"

std::vector<AnsiString>& UnitWork() {
    static std::vector<AnsiString> work;
    return work;
}
