// Tells the main loop when a file is written, replaced or comes back after a removal: it
// watches the file's folder with inotify, since editors often save by writing a new file and
// renaming it over the old one.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/System.h"
#include "platform/rtl/UniqueFd.h"

#include <functional>

class TFileWatch {
public:
    // Raises EInOutError when the folder cannot be watched.
    TFileWatch(const AnsiString& fileName, std::function<void()> onChange);
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

private:
    void Dispatch();

    AnsiString FName;
    std::function<void()> FOnChange;
    UniqueFd FFd;
    TLoopEntry FSource;
};
