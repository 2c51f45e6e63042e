// Tells the main loop when a file is written, replaced or comes back after a removal: it
// watches the file's folder with inotify, since editors often save by writing a new file and
// renaming it over the old one. When the folder itself is removed or renamed, the handler is
// called (the file is gone) and the nearest folder above that is left is watched until the
// folder is back; then the handler is called again.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/System.h"
#include "platform/rtl/UniqueFd.h"

#include <functional>

class TFileWatch {
public:
    // Raises EInOutError when no folder on the file's path can be watched.
    TFileWatch(const AnsiString& fileName, std::function<void()> onChange);
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

private:
    void Dispatch();
    // Watches the file's folder or, while it is missing, the nearest folder above it; false
    // when no folder can be watched.
    bool Arm();
    bool WatchFrom(AnsiString& folder);

    AnsiString FFolder; // absolute
    AnsiString FName;
    std::function<void()> FOnChange;
    UniqueFd FFd;
    int FWatch = -1;
    bool FOnFolder = false; // FWatch is on the file's folder itself
    TLoopEntry FSource;
};
