// A shared library holding the LED, linked the way the component package links the displays,
// so that a test can see the lamp pictures registered in that library's own module.
#pragma once

#include "displays/Led.h"

HINSTANCE LedModuleInstance();
TLed* NewModuleLed(TComponent* owner);
