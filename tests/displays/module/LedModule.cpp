// The LED created inside the shared library that carries it.
#include "tests/displays/module/LedModule.h"

HINSTANCE LedModuleInstance() { return HInstanceOf(reinterpret_cast<const void*>(&NewModuleLed)); }

TLed* NewModuleLed(TComponent* owner) { return new TLed(owner); }
