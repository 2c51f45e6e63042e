// Watching one file through inotify events on its folder, or on the nearest folder above it
// while that one is missing.
#include "apps/view/FileWatch.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

const unsigned kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
const unsigned kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR;
const unsigned kAboveEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;
// Folders made again while they are being watched for: bounded so that a path that keeps
// changing cannot hold the main thread.
const int kArmTries = 16;

AnsiString AbsoluteFolder(const AnsiString& fileName) {
    const AnsiString folder = ExtractFilePath(fileName);
    return std::filesystem::absolute(folder.empty() ? AnsiString(".") : folder)
        .lexically_normal()
        .parent_path()
        .string();
}

AnsiString ParentFolder(const AnsiString& folder) {
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    return parent.empty() ? AnsiString("/") : AnsiString(parent.string());
}

} // namespace

TFileWatch::TFileWatch(const AnsiString& fileName, std::function<void()> onChange)
    : FFolder(AbsoluteFolder(fileName)), FName(ExtractFileName(fileName)),
      FOnChange(std::move(onChange)) {
    FFd = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!FFd.Valid() || !Arm()) {
        const int error = errno;
        throw EInOutError("Cannot watch " + FFolder + ": " + SysErrorMessage(error));
    }
    FSource = MainLoop().EventSource(FFd.Get(), [this] { Dispatch(); });
}

// The source goes before the descriptor it watches.
TFileWatch::~TFileWatch() { FSource.Reset(); }

bool TFileWatch::Arm() {
    if (FWatch >= 0) inotify_rm_watch(FFd.Get(), FWatch); // fails harmlessly for a folder gone
    FWatch = -1;
    for (int i = 1;; ++i) {
        AnsiString folder = FFolder;
        if (!WatchFrom(folder)) return false;
        FOnFolder = folder == FFolder;
        if (FOnFolder || i == kArmTries) return true;
        // The folder below may have been made before the watch was in place.
        const AnsiString below = FFolder.substr(0, FFolder.find('/', folder.size() + 1));
        if (!DirectoryExists(below)) return true;
        inotify_rm_watch(FFd.Get(), FWatch);
        FWatch = -1;
    }
}

// Watches the folder or the nearest one above it that exists; folder is left naming it.
bool TFileWatch::WatchFrom(AnsiString& folder) {
    for (;;) {
        const bool own = folder == FFolder;
        FWatch = inotify_add_watch(FFd.Get(), folder.c_str(), own ? kFolderEvents : kAboveEvents);
        if (FWatch >= 0) return true;
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/") return false;
        folder = ParentFolder(folder);
    }
}

// Reads every event waiting; one call of the handler however many of them name the file.
void TFileWatch::Dispatch() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false, rearm = false;
    for (ssize_t n; (n = read(FFd.Get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Events of a watch given up are left over.
            if (event->wd != FWatch) continue;
            if (event->mask & kGone) rearm = true;
            else if (!FOnFolder) rearm = true; // a folder made on the way down
            else if (event->len > 0 && FName == event->name) changed = true;
        }
    }
    if (rearm) {
        const bool wasOnFolder = FOnFolder;
        // With nothing left to watch the window stays as it is, without following.
        Arm();
        // The file went with its folder, or may have come back with it.
        if (wasOnFolder || FOnFolder) changed = true;
    }
    if (changed) FOnChange();
}
