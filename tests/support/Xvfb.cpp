// The private Xvfb server of the window tests, and windows found by name.
#include "tests/support/Xvfb.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

// Passed to posix_spawn so that Xvfb and twm run with the test's own environment.
extern char** environ;

namespace testsupport {

// twm is stopped first, while its server still runs, then its configuration is removed, then the
// server; each SIGTERM is followed by a blocking waitpid, so this waits as long as each child
// takes to end.
TXvfb::~TXvfb() {
    if (FWmPid > 0) {
        kill(FWmPid, SIGTERM);
        waitpid(FWmPid, nullptr, 0);
    }
    if (!FWmConfig.empty()) unlink(FWmConfig.c_str());
    // FPid is still 0 when no display was started, so there is nothing to stop.
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
}

namespace {

// Tries each PATH entry in order and returns the first executable match, or empty; an unset PATH
// gives /usr/bin:/bin. Because the loop runs while start <= size, an empty entry after a trailing
// colon is tried too, as "/" + name.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace

bool TXvfb::Start(std::string& why) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
        why = "Xvfb is not installed";
        return false;
    }
    // Displays :93 through :188, 96 numbers; one with a lock file is skipped, and each remaining
    // one starts a new server until one reports ready.
    for (int display = 93; display < 93 + 96; ++display) {
        if (access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0) continue;
        if (TryDisplay(program, display)) return true;
    }
    why = "no free display for Xvfb";
    return false;
}

bool TXvfb::TryDisplay(const std::string& program, int display) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Built up, not as ":" + number: GCC 12 warns falsely about the inlined copy at -O2.
    std::string name(1, ':');
    name += std::to_string(display);
    // With the defaults this is 1280x1024x24.
    const std::string screen = std::to_string(FWidth) + "x" + std::to_string(FHeight) + "x24";
    std::vector<std::string> args{program, name, "-displayfd", "3", "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's ends are close-on-exec, but dup2 onto 3 makes a copy without that flag, so only
    // descriptor 3 reaches Xvfb.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed so that read returns 0 once Xvfb exits or
    // closes its end, instead of waiting on a writer that is this process.
    close(fds[1]);
    std::string reported;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a newline, end of file, or 20 s without data; each poll waits up to 20 s afresh.
    while (rc == 0 && reported.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        reported.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    if (rc != 0) return false;
    // No newline means the server gave up on this display or was too slow; it is ended and reaped
    // so the next display can be tried.
    if (reported.find('\n') == std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    FPid = pid;
    FName = name;
    return true;
}

// twm's own configuration names fonts that a bare Xvfb lacks; the server's built-in "fixed"
// serves every one of them.
bool TXvfb::StartWindowManager(std::string& why) {
    const std::string program = FindProgram("twm");
    if (program.empty() || FPid <= 0) {
        why = FPid <= 0 ? "no X server" : "twm is not installed";
        return false;
    }
    char config[] = "/tmp/norvanta-twmrc-XXXXXX";
    // mkstemp overwrites the XXXXXX in the array itself, so config then holds the created file's
    // name.
    const int fd = mkstemp(config);
    if (fd < 0) {
        why = "cannot write twm's configuration";
        return false;
    }
    const std::string text = "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                             "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    // Kept even when writing failed, so the destructor still removes the file.
    FWmConfig = config;
    if (!written) {
        why = "cannot write twm's configuration";
        return false;
    }
    std::vector<std::string> args{program, "-display", FName, "-f", FWmConfig};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&FWmPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        FWmPid = 0;
        why = "cannot start twm";
        return false;
    }
    // Up to 10 s for twm to take the screen over.
    for (int i = 0; i < 200; ++i) {
        if (WindowManagerRuns()) return true;
        // twm ended early: it has been reaped here, so FWmPid is cleared and the destructor will
        // not signal that pid.
        if (waitpid(FWmPid, nullptr, WNOHANG) == FWmPid) {
            FWmPid = 0;
            break;
        }
        usleep(50000);
    }
    why = "twm did not take the screen";
    return false;
}

// A window manager is the one client that selects the redirection of the root's children.
bool TXvfb::WindowManagerRuns() const {
    // A separate connection for each check, closed again, so nothing stays open between checks.
    Display* display = XOpenDisplay(FName.c_str());
    if (!display) return false;
    XWindowAttributes a;
    // all_event_masks is the union of every client's mask on the root.
    const bool runs = XGetWindowAttributes(display, DefaultRootWindow(display), &a) &&
                      (a.all_event_masks & SubstructureRedirectMask);
    XCloseDisplay(display);
    return runs;
}

// Depth first: each child's own name is tested before its descendants, in the order XQueryTree
// returns them; a window without a name is not matched but is still searched below.
Window FindWindow(Display* display, Window parent,
                  const std::function<bool(const std::string& name)>& accept) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    // A failed query gives 0, the same as nothing found.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (accept(std::string(title))) found = children[i];
            XFree(title);
        }
        if (!found) found = FindWindow(display, children[i], accept);
    }
    if (children) XFree(children);
    return found;
}

Window FindWindowNamed(Display* display, const std::string& name) {
    // Only the whole name matches, searching below the default screen's root.
    return FindWindow(display, DefaultRootWindow(display),
                      [&](const std::string& title) { return title == name; });
}

} // namespace testsupport
