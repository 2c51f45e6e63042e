// Shared scaffolding of the reliability tests: how far the load tests go in this build, a small
// file system of the test's own (a tmpfs) for faults that only a mount can make, and file
// permissions that hold for root too.
#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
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
        PrivateMounts();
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
    // The test's mounts go into a namespace of its own, so that no other process sees them and
    // none outlives the test program, however it ends.
    static void PrivateMounts() {
        static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)done;
    }

    std::string FFolder;
    std::string FOptions;
    std::string FWhy;
    bool FMounted = false;
};

// While it lives, the calling thread obeys file permissions even as root: it gives up the
// capabilities that override them (they stay permitted and come back at the end).
class TFilePermissionsApply {
public:
    TFilePermissionsApply() {
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FActive = ::syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TFilePermissionsApply() {
        if (FActive) ::syscall(SYS_capset, &FHeader, FSaved);
    }
    TFilePermissionsApply(const TFilePermissionsApply&) = delete;
    TFilePermissionsApply& operator=(const TFilePermissionsApply&) = delete;

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FActive = false;
};

} // namespace reliability
