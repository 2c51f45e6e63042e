// Shared scaffolding of the reliability tests: how far the load tests go in this build, a small
// file system of the test's own (a tmpfs) for faults that only a mount can make, file
// permissions that hold for root too, FIFOs and device links in a file's place, and work run
// in a child process that may not end.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Things put where a file belongs, for the faults of FIFOs and devices.
inline bool MakeFifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}
inline std::function<bool(const std::filesystem::path&)> LinkTo(const std::string& target) {
    return [target](const std::filesystem::path& path) {
        return ::symlink(target.c_str(), path.c_str()) == 0;
    };
}

// What work run by RunInChild gave back; Finished is false when the child was killed at the
// bound or ended without answering.
struct TChildResult {
    bool Finished = false;
    std::string Text;
};

// Runs work in a child process of this one (a copy of it with the calling thread only: work
// may start threads only when no other thread of this process runs, which ThreadSanitizer
// insists on) and gives back the text work returned. Work that meets a FIFO or a
// device where a file belongs may wait, or read, without end: the child is killed once the
// bound has passed. Outside sanitizer builds it may also take no more than 512 MB beyond what
// it started with, so that a read without end fails at once instead of filling the machine.
inline TChildResult RunInChild(const std::function<std::string()>& work, int boundMs = 30000) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        const rlimit memory{limit, limit};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        std::string text;
        try {
            text = work();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        } catch (...) {
            text = "exception";
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(1);
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    TChildResult result;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (pid > 0 && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipe[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n > 0)
            result.Text.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    ::close(pipe[0]);
    if (pid <= 0) return result;
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace reliability
