// Registration of the main package's components on the palette page "Norvanta", one Register
// per unit that has components, as the designer calls them when it installs the package.
// A unit whose component library is not part of this build has no Register. A unit that
// defines its own Register takes the place of the one here.
#include "packages/Units.h"
#include "platform/vcl/Palette.h"

#if NV_HAVE_LED
#include "displays/Led.h"
namespace Led {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TLed::StaticClass()}); }
} // namespace Led
#endif

#if NV_HAVE_DRALLOG && NV_EARLIER
#include "packages/earlier/Drallog.h"
#elif NV_HAVE_DRALLOG
#include "logging/Drallog.h"
#endif
#if NV_HAVE_DRALLOG
namespace Drallog {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TDralLog::StaticClass()}); }
} // namespace Drallog
#endif

#if NV_HAVE_COMPASS
#include "displays/Compass.h"
namespace Compass {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TCompass::StaticClass()}); }
} // namespace Compass
#endif

#if NV_HAVE_ABOUT
#include "about/About.h"
namespace About {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TAbout::StaticClass()}); }
} // namespace About
#endif

#if NV_HAVE_DRALVIEW
#include "rowview/Dralview.h"
namespace Dralview {
// Two registrations: the view, then its item class on its own.
[[gnu::weak]] void Register() {
    RegisterComponents(NorvantaPage, {TDralView::StaticClass()});
    RegisterComponents(NorvantaPage, {TDralItem::StaticClass()});
}
} // namespace Dralview
#endif

#if NV_HAVE_DRALUDPSVR
#include "udp/Draludpsvr.h"
namespace Draludpsvr {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TDralUdpSvr::StaticClass()}); }
} // namespace Draludpsvr
#endif
