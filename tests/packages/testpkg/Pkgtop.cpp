// A package requiring Pkgbase: its table starts Alpha of Pkgbase first, then its own units.
// Beta and Gamma register a class each on the palette; only TBeta has a palette bitmap.
#include "packages/UnitStart.h"
#include "platform/vcl/Palette.h"
#include "tests/packages/testpkg/Trace.h"

NV_UNIT_DECLARE(Alpha)

class TBeta : public TComponent {
    NV_CLASS(TBeta, TComponent)
public:
    using TComponent::TComponent;
};
class TGamma : public TComponent {
    NV_CLASS(TGamma, TComponent)
public:
    using TComponent::TComponent;
};
NV_IMPLEMENT_CLASS(TBeta, TComponent)
NV_IMPLEMENT_CLASS(TGamma, TComponent)

namespace {
void BetaUp() { UnitWork().push_back("Beta up"); }
void BetaDown() { UnitWork().push_back("Beta down"); }
} // namespace

NV_UNIT(Pkgtop, nullptr, nullptr)
NV_UNIT(Beta, &BetaUp, &BetaDown)
NV_UNIT(Gamma, nullptr, nullptr)

namespace Beta {
void Register() { RegisterComponents("Testing", {TBeta::StaticClass()}); }
} // namespace Beta
namespace Gamma {
void Register() { RegisterComponents("Testing", {TGamma::StaticClass()}); }
} // namespace Gamma

namespace {
const TPackageUnitEntry kUnits[] = {NV_UNIT_ENTRY(Alpha), NV_UNIT_ENTRY(Pkgtop),
                                    NV_UNIT_ENTRY(Beta), NV_UNIT_ENTRY(Gamma)};
const TPackageInfoTable kTable{4, kUnits};
} // namespace

NV_PACKAGE_ENTRY_POINTS(kTable)
