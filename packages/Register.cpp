// Registration of the main package's components on the palette page "Norvanta", one Register
// per unit that has components, as the designer calls them when it installs the package.
// The earlier edition carries neither the row view nor the UDP server. A unit that defines its
// own Register takes the place of the one here.
#include "packages/Units.h"
#include "platform/vcl/Palette.h"

#include "about/About.h"
#include "displays/Compass.h"
#include "displays/Led.h"
#if NV_EARLIER
#include "packages/earlier/Drallog.h"
#else
#include "logging/Drallog.h"
#include "rowview/Dralview.h"
#include "udp/Draludpsvr.h"
#endif

namespace Led {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TLed::StaticClass()}); }
} // namespace Led

namespace Drallog {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TDralLog::StaticClass()}); }
} // namespace Drallog

namespace Compass {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TCompass::StaticClass()}); }
} // namespace Compass

namespace About {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TAbout::StaticClass()}); }
} // namespace About

#if !NV_EARLIER
namespace Dralview {
// Two registrations: the view, then its item class on its own.
[[gnu::weak]] void Register() {
    RegisterComponents(NorvantaPage, {TDralView::StaticClass()});
    RegisterComponents(NorvantaPage, {TDralItem::StaticClass()});
}
} // namespace Dralview

namespace Draludpsvr {
[[gnu::weak]] void Register() { RegisterComponents(NorvantaPage, {TDralUdpSvr::StaticClass()}); }
} // namespace Draludpsvr
#endif
