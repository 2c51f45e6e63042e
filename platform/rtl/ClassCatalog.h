// What the class registry and the class declarations can tell a reference or an error message:
// every registered class, and the handler signatures of event properties.
#pragma once

#include "platform/rtl/Object.h"

#include <vector>

// Every registered class, ordered by name.
std::vector<TClass> RegisteredClasses();

// The handler signature of an event property as its class declared it ("void(TObject*, int)"),
// noted by TClassBuilder::Event; empty for a name that is not an event of that very class.
void NoteEventSignature(const TClassInfo& cls, const char* event, const AnsiString& signature);
AnsiString EventSignature(TClass cls, const AnsiString& event);
