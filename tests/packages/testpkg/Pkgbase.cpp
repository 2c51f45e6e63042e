// A package that others require: its package unit and the unit Alpha, which the requiring
// package's table starts again (its counter keeps the work to once).
#include "packages/UnitStart.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "tests/packages/testpkg/Trace.h"

// Registered for the form reader when the library is loaded, as component units do.
class TAlphaThing : public TComponent {
    NV_CLASS(TAlphaThing, TComponent)
public:
    using TComponent::TComponent;
};
NV_IMPLEMENT_CLASS(TAlphaThing, TComponent)
[[maybe_unused]] const bool kRegistered = (RegisterClass(TAlphaThing::StaticClass()), true);

namespace {
void AlphaUp() { UnitWork().push_back("Alpha up"); }
void AlphaDown() { UnitWork().push_back("Alpha down"); }
} // namespace

NV_UNIT(Pkgbase, nullptr, nullptr)
NV_UNIT(Alpha, &AlphaUp, &AlphaDown)

namespace {
const TPackageUnitEntry kUnits[] = {NV_UNIT_ENTRY(Pkgbase), NV_UNIT_ENTRY(Alpha)};
const TPackageInfoTable kTable{2, kUnits};
} // namespace

NV_PACKAGE_ENTRY_POINTS(kTable)
