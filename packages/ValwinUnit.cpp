// The unit Valwin as a package unit: its counter and its registration. It goes into the
// package that holds the keeper: DralValWin, or the earlier edition of the main package.
#include "packages/Units.h"
#include "platform/vcl/Palette.h"
#include "valwin/Valwin.h"

NV_UNIT_DEFAULT(Valwin)

namespace Valwin {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TValWin::StaticClass()}); }
} // namespace Valwin
