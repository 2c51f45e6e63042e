// The form a preview shows in place of one that cannot be read: the reader's message, one line
// of it per label, under a caption naming the file.
#pragma once

#include "platform/vcl/Forms.h"

#include <memory>

std::unique_ptr<TForm> MakeErrorForm(const AnsiString& fileName, const AnsiString& message);
// The caption of that form for a file, so that a window can be told apart by it.
AnsiString ErrorFormCaption(const AnsiString& fileName);
