// The monitor as a child process, loopback sockets and file helpers for the monitor tests.
#include "tests/apps/MonitorProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The parent's own environment, which the constructor copies into the child's before applying the
// caller's overrides.
extern char** environ;

namespace monitortest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so a passed deadline makes poll return at once instead of getting a negative
// timeout, which would wait without end.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Port 0 lets bind pick a free port; both fields are stored in network byte order.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The program as a link in the folder (a copy where the folder is on another file system), so
// that what it files beside itself, its window placements, stays in the test's own folder
// instead of meeting other tests' beside the build's program.
std::string ProgramIn(const std::string& program, const std::string& folder) {
    namespace fs = std::filesystem;
    // With no folder the build's program itself runs.
    if (folder.empty()) return program;
    const fs::path local = fs::absolute(fs::path(folder) / fs::path(program).filename());
    std::error_code error;
    // An existing entry is reused, so later processes started in the same folder run the same
    // file.
    if (fs::exists(local, error)) return local.string();
    // A hard link first; if that fails, a copy; if the copy fails too, the build's program.
    fs::create_hard_link(program, local, error);
    if (error) fs::copy_file(program, local, error);
    return error ? program : local.string();
}

} // namespace

TMonitorProcess::TMonitorProcess(const std::vector<std::string>& args, const std::string& folder,
                                 const std::map<std::string, std::string>& env)
    : TMonitorProcess(MonitorProgram(), args, folder, env) {}

TMonitorProcess::TMonitorProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder,
                                 const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    // O_CLOEXEC keeps the read ends out of the child; dup2 gives descriptors 1 and 2 without that
    // flag, so the child keeps its stdout and stderr.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // argv[0] is also the path posix_spawn runs, so a linked or copied program is the one started.
    std::vector<std::string> argStore{ProgramIn(program, folder)};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv and envp point into argStore and envStore, which must stay alive until posix_spawn
    // returns.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> vars;
    // Entries without '=' are dropped.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        // An empty value removes the variable: {"DISPLAY", ""} starts the child without DISPLAY,
        // so no variable can be passed set to the empty string.
        if (value.empty()) vars.erase(name);
        else vars[name] = value;
    }
    std::vector<std::string> envStore;
    for (const auto& [name, value] : vars) envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child starts in the folder, where the program files its window placements.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that a read returns end of file once the child's copies
    // close.
    close(out[1]);
    close(err[1]);
    FOutFd = out[0];
    FErrFd = err[0];
    // FPid is -1 so the destructor kills nothing, while the read ends stored above are still
    // closed there.
    if (rc != 0) {
        FPid = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

// RLIMIT_AS caps the running child's address space; it is not applied under AddressSanitizer or
// ThreadSanitizer, whose shadow memory reserves a large address space.
void TMonitorProcess::LimitMemory(unsigned long long bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    if (FPid > 0) prlimit(FPid, RLIMIT_AS, &limit, nullptr);
#else
    (void)bytes;
#endif
}

// A child not yet reaped is killed and waited for, so none outlives the test.
TMonitorProcess::~TMonitorProcess() {
    if (FPid > 0 && !FExited) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FOutFd >= 0) close(FOutFd);
    if (FErrFd >= 0) close(FErrFd);
}

// Returns false only once both pipes are closed; a timeout or poll error returns true, meaning
// nothing has arrived yet. poll ignores a negative descriptor, so a closed pipe is skipped; each
// call reads at most 4096 bytes per pipe.
bool TMonitorProcess::ReadSome(int timeoutMs) {
    pollfd fds[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
    if (FOutFd < 0 && FErrFd < 0) return false;
    if (poll(fds, 2, timeoutMs) <= 0) return true;
    int* const fdOf[2] = {&FOutFd, &FErrFd};
    std::string* const textOf[2] = {&FOut, &FErr};
    for (int i = 0; i < 2; ++i) {
        if (*fdOf[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = read(*fdOf[i], buffer, sizeof buffer);
        if (n > 0) {
            textOf[i]->append(buffer, std::size_t(n));
        } else {
            // End of file or a read error closes that pipe for good.
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return FOutFd >= 0 || FErrFd >= 0;
}

// Each pass rescans the whole of stdout, including a last line without a newline; with prefix
// "ready" and count 2, it returns once two lines begin with "ready". It returns false at the
// deadline or when both pipes close first.
bool TMonitorProcess::WaitForLine(const std::string& prefix, int timeoutMs, int count) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int found = 0;
        for (const std::string& line : Lines(FOut))
            if (line.rfind(prefix, 0) == 0 && ++found == count) return true;
        if (MsLeft(deadline) == 0 || !ReadSome(MsLeft(deadline))) return false;
    }
}

void TMonitorProcess::Signal(int signal) {
    if (FPid > 0 && !FExited) kill(FPid, signal);
}

// Stdout and stderr are drained first, in slices of at most 50 ms, until both close or time runs
// out; then waitpid is polled every 10 ms, and FStatus keeps the exit status.
bool TMonitorProcess::WaitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadSome(std::min(MsLeft(deadline), 50)) && MsLeft(deadline) > 0) {
    }
    while (!FExited) {
        const pid_t done = waitpid(FPid, &FStatus, WNOHANG);
        if (done == FPid) FExited = true;
        else if (MsLeft(deadline) == 0) return false;
        else poll(nullptr, 0, 10);
    }
    return true;
}

// A loopback socket on a port the system picks; getsockname reads back which one.
TUdpSocket::TUdpSocket() {
    FFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("cannot bind a loopback UDP socket");
    FPort = ntohs(a.sin_port);
}

TUdpSocket::~TUdpSocket() { close(FFd); }

bool TUdpSocket::SendTo(unsigned short port, const std::string& payload) {
    const sockaddr_in a = Loopback(port);
    return sendto(FFd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                  sizeof a) == ssize_t(payload.size());
}

// 64 KiB holds any UDP payload; an empty datagram gives an empty payload and true.
bool TUdpSocket::Receive(std::string& payload, int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = recv(FFd, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    payload.assign(buffer, std::size_t(n));
    return true;
}

// The port is freed again when probe closes, so another socket can take it before the caller binds
// it.
unsigned short FreePort() {
    TUdpSocket probe;
    return probe.Port();
}

// /proc/net/udp lists each socket with its local address as hexadecimal IP:PORT.
bool UdpPortBound(unsigned short port) {
    // Port 8080 gives ":1F90 ", seven characters plus the terminator.
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    return ReadFile("/proc/net/udp").find(wanted) != std::string::npos;
}

// /proc/<pid>/task holds one entry per thread; -1 when it cannot be read, as after the process is
// gone.
int ThreadCount(const std::string& pid) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + pid + "/task", error), end;
         !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

TPrivateNetwork::TPrivateNetwork()
    : FSaved(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    // Network namespaces belong to threads, so the calling thread's namespace is saved through
    // thread-self; unshare needs the privilege to create one.
    if (FSaved < 0 || unshare(CLONE_NEWNET) != 0) {
        FWhy = std::string("cannot make a network namespace: ") + std::strerror(errno);
        return;
    }
    // FActive is set even when loopback cannot be brought up, so the destructor still switches
    // back; FWhy then tells why.
    FActive = true;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The comma sets IFF_UP and writes the flags back only after reading them succeeded.
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &request) != 0))
        FWhy = std::string("cannot bring up the loopback interface: ") + std::strerror(errno);
    if (s >= 0) close(s);
}

TPrivateNetwork::~TPrivateNetwork() {
    // setns switches whichever thread runs the destructor; the ! and cast discard its result.
    if (FActive) (void)!setns(FSaved, CLONE_NEWNET);
    if (FSaved >= 0) close(FSaved);
}

// After the eight-byte signature come the first chunk's length and, at offset 12, its type, which
// must be IHDR; width and height are big-endian 32-bit values at offsets 16 and 20.
bool PngSize(const std::string& file, int& width, int& height) {
    const std::string data = ReadFile(file);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 24 || std::memcmp(data.data(), signature, 8) != 0 ||
        data.compare(12, 4, "IHDR") != 0)
        return false;
    auto big = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
        return int((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    };
    width = big(16);
    height = big(20);
    return true;
}

// A file that cannot be opened reads as empty.
std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A trailing carriage return is removed, so CRLF text splits like LF text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string MonitorProgram() { return MONITOR_PROGRAM; }
std::string StationProgram() {
#ifdef STATION_PROGRAM
    return STATION_PROGRAM;
#else
    // Empty when the build defines no STATION_PROGRAM.
    return "";
#endif
}
std::string SourceFile(const std::string& relative) {
    return std::string(NORVANTA_SOURCE_DIR) + "/" + relative;
}

} // namespace monitortest
