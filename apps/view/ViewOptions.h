// The previewer's command line: the form file, what to do with it (a PNG, a window or both),
// the packages to load besides the default ones, and whether to tell about handlers.
#pragma once

#include "platform/rtl/System.h"

#include <vector>

// Bad command-line input; the message is one line meant for the user.
class EUsage : public Exception {
    using Exception::Exception;
};

struct TViewOptions {
    bool Help = false;
    bool Version = false;
    // Reports of handlers that the preview leaves unassigned.
    bool Verbose = false;
    AnsiString Form;
    AnsiString Png;
    bool Window = false;
    std::vector<AnsiString> Packages{"DralValWin", "norvanta"};
};

// Raises EUsage for an unknown option, a missing value, no form file or nothing to do
// (neither --png nor --window); --help and --version need nothing else.
TViewOptions ParseViewOptions(int argc, const char* const* argv);
const char* ViewUsageText();
