// Shared scaffolding of the reliability tests: how far the load tests go in this build, and a
// small file system of the test's own (a tmpfs) for faults that only a mount can make.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace reliability {

// Sanitized builds divide the load (see CMakeLists.txt); the normal build runs it in full.
#ifdef NORVANTA_LOAD_DIVISOR
constexpr int kLoadDivisor = NORVANTA_LOAD_DIVISOR;
#else
constexpr int kLoadDivisor = 1;
#endif

// A tmpfs of the given size mounted on an existing folder for the lifetime of the object.
// Only root may mount: Why() says what kept it from being mounted.
class TScratchMount {
public:
    TScratchMount(const std::string& folder, const std::string& size)
        : FFolder(folder), FOptions("size=" + size + ",mode=0755") {
        if (geteuid() != 0) {
            FWhy = "mounting a small file system needs root";
            return;
        }
        if (::mount("reliability", FFolder.c_str(), "tmpfs", 0, FOptions.c_str()) != 0) {
            FWhy = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        FMounted = true;
    }
    ~TScratchMount() {
        if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Why() const { return FWhy; }
    // Read-only refuses every write, root's included.
    bool SetReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, FFolder.c_str(), nullptr, flags, FOptions.c_str()) == 0;
    }

private:
    std::string FFolder;
    std::string FOptions;
    std::string FWhy;
    bool FMounted = false;
};

} // namespace reliability
