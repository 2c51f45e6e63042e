// Watching one file through inotify events on its folder.
#include "apps/view/FileWatch.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TFileWatch::TFileWatch(const AnsiString& fileName, std::function<void()> onChange)
    : FName(ExtractFileName(fileName)), FOnChange(std::move(onChange)) {
    AnsiString folder = ExtractFilePath(fileName);
    if (folder.empty()) folder = ".";
    FFd = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const unsigned events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
    if (!FFd.Valid() || inotify_add_watch(FFd.Get(), folder.c_str(), events) < 0)
        throw EInOutError("Cannot watch " + folder + ": " + SysErrorMessage(errno));
    FSource = MainLoop().EventSource(FFd.Get(), [this] { Dispatch(); });
}

// The source goes before the descriptor it watches.
TFileWatch::~TFileWatch() { FSource.Reset(); }

// Reads every event waiting; one call of the handler however many of them name the file.
void TFileWatch::Dispatch() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (ssize_t n; (n = read(FFd.Get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && FName == event->name) changed = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) FOnChange();
}
