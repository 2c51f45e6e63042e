// Writes a component, its published properties and the components it owns in the text form
// format. Only values that differ from their declared defaults are stored.
#pragma once

#include "platform/rtl/Component.h"

// The root and every component it owns, nested under their visual parents.
AnsiString WriteComponentToText(TComponent* root);
