// Loopback collectors, the message parser and the rsyslogd the forwarder's tests run.
#include "tests/syslog/Collector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawn so that rsyslogd runs with the test's own environment.
extern char** environ;

namespace syslogtest {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative: a deadline already past gives 0, which poll takes as no wait at all.
    return left.count() > 0 ? int(left.count()) : 0;
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int BoundSocket(int type, unsigned short& port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(port);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    port = ntohs(a.sin_port);
    return fd;
}

// The socket is closed at once, so rsyslogd can bind the same number once it is written into its
// configuration.
unsigned short FreePort(int type) {
    unsigned short port = 0;
    close(BoundSocket(type, port));
    return port;
}

// Always returns at least one part; n separators give n + 1 parts and empty parts are kept, so
// "a\t\tb" gives {"a", "", "b"}. At npos, substr takes the rest of the line.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = line.find(separator, at);
        parts.push_back(line.substr(at, end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

// The number of the first [meta sequenceId="N"] element, or -1 when there is none.
long SequenceOf(const std::string& data) {
    static const std::regex sequence(R"re(\[meta sequenceId="(\d+)"\])re");
    std::smatch m;
    return std::regex_search(data, m, sequence) ? std::stol(m[1]) : -1;
}

int PidFd(pid_t pid) {
    // Negative when the pidfd cannot be opened.
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// Waits for the child's end, bounded; true when it ended and was reaped.
bool WaitChild(pid_t pid, int timeoutMs) {
    const int fd = PidFd(pid);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        // The poll's result is not used: the WNOHANG waitpid below decides, and it also reaps the
        // child. Without a pidfd there is no wait, only that single check.
        poll(&p, 1, timeoutMs);
        close(fd);
    }
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// The placeholders are filled in by TRsyslog's constructor; each record is written to messages as
// eight tab-separated fields in this order, ended by a newline, which is the layout Records
// splits.
const char* kConfig = R"(global(workDirectory="@FOLDER@/work")
module(load="imudp")
module(load="imtcp")
input(type="imudp" address="127.0.0.1" port="@UDP@")
input(type="imtcp" address="127.0.0.1" port="@TCP@")
template(name="fields" type="list") {
  property(name="hostname") constant(value="\t")
  property(name="app-name") constant(value="\t")
  property(name="procid") constant(value="\t")
  property(name="msgid") constant(value="\t")
  property(name="timereported" dateFormat="rfc3339") constant(value="\t")
  property(name="structured-data") constant(value="\t")
  property(name="pri") constant(value="\t")
  property(name="msg") constant(value="\n")
}
action(type="omfile" file="@FOLDER@/messages" template="fields")
)";

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    // Each search starts again at the text's beginning, so a value must not contain the key
    // itself.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

} // namespace

// By hand rather than with std::regex, whose matcher recurses once a character and runs out
// of stack on a message of some kilobytes.
bool ParseMessage(const std::string& text, TMessage& m) {
    const std::size_t close = text.find('>');
    // The header must be "<", one to three digits, ">", then "1 ": with "<134>1 …" close is 4, Pri
    // is 134 and the fields start at close + 3 = 7.
    if (text.empty() || text[0] != '<' || close == std::string::npos || close < 2 || close > 4 ||
        text.find_first_not_of("0123456789", 1) != close || text.compare(close + 1, 2, "1 ") != 0)
        return false;
    m.Pri = std::stoi(text.substr(1, close - 1));
    std::size_t at = close + 3;
    std::string* const fields[] = {&m.Timestamp, &m.Host, &m.App, &m.ProcId, &m.MsgId};
    for (std::string* field : fields) {
        const std::size_t blank = text.find(' ', at);
        // A missing blank or an empty field (two blanks in a row) makes the message invalid.
        if (blank == std::string::npos || blank == at) return false;
        *field = text.substr(at, blank - at);
        at = blank + 1;
    }
    std::size_t end = at;
    if (text.compare(at, 1, "-") == 0) {
        end = at + 1;
    } else {
        // Structured data is "-" or one or more "[…]" elements back to back; each element ends at
        // its first "]".
        while (end < text.size() && text[end] == '[') {
            const std::size_t shut = text.find(']', end);
            if (shut == std::string::npos) return false;
            end = shut + 1;
        }
        if (end == at) return false;
    }
    m.Data = text.substr(at, end - at);
    // After the data comes either the end of the text or a blank, then the free text.
    if (end < text.size() && text[end] != ' ') return false;
    m.Text = end < text.size() ? text.substr(end + 1) : std::string();
    m.Sequence = SequenceOf(m.Data);
    // Only messages whose data carries a positive sequenceId count; a well-formed message without
    // one still gives false.
    return m.Sequence > 0;
}

TUdpCollector::TUdpCollector() {
    FFd = BoundSocket(SOCK_DGRAM, FPort);
}
TUdpCollector::~TUdpCollector() {
    close(FFd);
}

bool TUdpCollector::Receive(std::string& datagram, int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    // Larger than any UDP payload, so a datagram is never cut short.
    std::vector<char> buffer(70000);
    const ssize_t n = recv(FFd, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return false;
    datagram.assign(buffer.data(), std::size_t(n));
    return true;
}

TTcpCollector::TTcpCollector() {
    FFd = BoundSocket(SOCK_STREAM, FPort);
}

TTcpCollector::~TTcpCollector() {
    if (FConn >= 0)
        close(FConn);
    close(FFd);
}

void TTcpCollector::Listen() {
    if (listen(FFd, 8) != 0)
        throw std::runtime_error("listen failed");
}

bool TTcpCollector::Accept(int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    // A new connection replaces the old one and drops the old one's buffered bytes.
    if (FConn >= 0)
        close(FConn);
    FConn = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    FPending.clear();
    return FConn >= 0;
}

// Octet-counted frames "LEN SP MSG": "5 hello3 abc" gives "hello" then "abc". Frames are appended
// until messages holds count; bytes beyond the last frame stay in FPending for the next call, and
// a partial frame waits for more data until the deadline.
bool TTcpCollector::ReadFrames(std::size_t count, std::vector<std::string>& messages,
                               int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (messages.size() < count) {
        const std::size_t blank = FPending.find(' ');
        if (blank != std::string::npos) {
            const std::string digits = FPending.substr(0, blank);
            // A length of more than six digits, or a prefix that is not digits, fails at once
            // instead of waiting for data.
            if (digits.empty() || digits.size() > 6 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const std::size_t length = std::stoul(digits);
            if (FPending.size() >= blank + 1 + length) {
                messages.push_back(FPending.substr(blank + 1, length));
                FPending.erase(0, blank + 1 + length);
                continue;
            }
        }
        pollfd p{FConn, POLLIN, 0};
        // When FConn is negative the poll is never reached.
        if (FConn < 0 || poll(&p, 1, MsLeft(deadline)) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = recv(FConn, buffer, sizeof buffer, 0);
        // Zero means the sender closed the connection.
        if (n <= 0)
            return false;
        FPending.append(buffer, std::size_t(n));
    }
    return true;
}

void TTcpCollector::CloseConnection(bool reset) {
    if (FConn < 0)
        return;
    if (reset) {
        // Linger on with a zero timeout makes close reset the connection instead of ending it
        // normally.
        const linger hard{1, 0};
        setsockopt(FConn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(FConn);
    FConn = -1;
    FPending.clear();
}

int TTcpCollector::Unread() const {
    char buffer[65536];
    // Peeks without taking and without waiting; gives at most 65536 even if more is waiting, and 0
    // when nothing is there or on error.
    const ssize_t n = recv(FConn, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? int(n) : 0;
}

TRsyslog::TRsyslog() : FTemp("rsyslog"), FFolder(FTemp.Path()) {
    FUdpPort = FreePort(SOCK_DGRAM);
    // Both ports are chosen here and written into the configuration, so each TRsyslog has its own.
    FTcpPort = FreePort(SOCK_STREAM);
    std::filesystem::create_directories(FFolder + "/work");
    std::string config = Replace(kConfig, "@FOLDER@", FFolder);
    config = Replace(config, "@UDP@", std::to_string(FUdpPort));
    config = Replace(config, "@TCP@", std::to_string(FTcpPort));
    std::ofstream(FFolder + "/rsyslog.conf") << config;
}

TRsyslog::~TRsyslog() { Stop(5000); }

bool TRsyslog::Start(int timeoutMs) {
    // Already running: nothing is started again.
    if (FPid > 0)
        return true;
    const std::string conf = FFolder + "/rsyslog.conf", pidFile = FFolder + "/rsyslogd.pid";
    const std::string output = FFolder + "/rsyslogd.out";
    // With -n rsyslogd stays in the foreground, so FPid is rsyslogd itself.
    std::vector<std::string> args{"/usr/sbin/rsyslogd", "-n", "-f", conf, "-i", pidFile};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The dup2 runs after the open, so standard error goes to the same output file; standard input
    // is closed.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclose(&actions, 0);
    const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        FPid = -1;
        FError = std::string("cannot start rsyslogd: ") + std::strerror(rc);
        return false;
    }
    // When the probe fails, FPid stays set unless Probe found rsyslogd ended, so the destructor's
    // Stop still ends a running process.
    if (Probe(timeoutMs))
        return true;
    std::ifstream in(output);
    std::stringstream said;
    said << in.rdbuf();
    FError = "rsyslogd did not take messages: " + said.str();
    return false;
}

// Until both inputs are up: a TCP connection is taken, and a UDP probe reaches the file.
bool TRsyslog::Probe(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool tcp = false;
    while (!tcp && MsLeft(deadline) > 0) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(FTcpPort);
        tcp = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        // WaitChild doubles as the pause between tries: it waits up to 20 ms and is true only when
        // rsyslogd has ended and been reaped, which clears FPid and fails.
        if (!tcp && !WaitChild(FPid, 20))
            continue;
        if (!tcp)
            return FPid = -1, false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(FUdpPort);
    // Probe numbers keep growing across calls, so only a probe this call sent (numbered above
    // before) counts, not a line left by an earlier start.
    const int before = FProbes;
    bool udp = false;
    while (tcp && !udp && MsLeft(deadline) > 0) {
        // Sent again on each round of up to 200 ms, as a datagram sent before the UDP input was up
        // is lost; its msgid PROBE keeps it out of Records.
        const std::string probe = "<134>1 - - - - PROBE - probe " + std::to_string(++FProbes);
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        udp = WaitForRecords(
            [&](const std::vector<TRecord>&) {
                std::ifstream in(FFolder + "/messages");
                for (std::string line; std::getline(in, line);)
                    if (line.find("\tPROBE\t") != std::string::npos) {
                        const int n = std::stoi(line.substr(line.rfind(' ') + 1));
                        if (n > before)
                            return true;
                    }
                return false;
            },
            std::min(MsLeft(deadline), 200));
    }
    close(fd);
    return tcp && udp;
}

bool TRsyslog::Stop(int timeoutMs) {
    if (FPid <= 0)
        return false;
    kill(FPid, SIGTERM);
    // True only when SIGTERM ended it in time; otherwise SIGKILL follows and Stop returns false.
    // Also false when nothing runs.
    const bool ended = WaitChild(FPid, timeoutMs);
    if (!ended) {
        kill(FPid, SIGKILL);
        WaitChild(FPid, timeoutMs);
    }
    FPid = -1;
    return ended;
}

std::vector<TRsyslog::TRecord> TRsyslog::Records() const {
    std::vector<TRecord> records;
    std::ifstream in(FFolder + "/messages");
    // The whole file is read again on each call, so every record so far is returned each time.
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Split(line, '\t');
        TRecord r;
        if (f.size() >= 8) {
            r.Host = f[0], r.App = f[1], r.ProcId = f[2], r.MsgId = f[3], r.Timestamp = f[4];
            r.Data = f[5], r.Pri = std::atoi(f[6].c_str()), r.Sequence = SequenceOf(f[5]);
            for (std::size_t i = 7; i < f.size(); ++i)
                r.Text += (i > 7 ? "\t" : "") + f[i];
        } else {
            r.Text = line; // a line of no record at all: kept so that tests see it
        }
        // A line of fewer than eight fields has an empty MsgId, so it is always kept.
        if (r.MsgId != "PROBE")
            records.push_back(r);
    }
    return records;
}

bool TRsyslog::WaitForRecords(const std::function<bool(const std::vector<TRecord>&)>& done,
                              int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        inotify_add_watch(watch, FFolder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    // done is called once before any wait, so it runs even with a timeout of zero.
    bool result = done(Records());
    while (!result && MsLeft(deadline) > 0) {
        // A change in the folder wakes the wait; the slice bounds it if a change slips by.
        pollfd p{watch, POLLIN, 0};
        // Without an inotify descriptor poll gets no descriptors and only sleeps the slice.
        if (poll(&p, watch >= 0 ? 1 : 0, std::min(MsLeft(deadline), 100)) > 0) {
            char events[4096];
            // The descriptor does not block, so this drains every queued event and the next poll
            // waits for a new change.
            while (read(watch, events, sizeof events) > 0) {
            }
        }
        result = done(Records());
    }
    if (watch >= 0)
        close(watch);
    return result;
}

bool HaveRsyslog() {
    // The same fixed path that Start runs.
    return access("/usr/sbin/rsyslogd", X_OK) == 0;
}

} // namespace syslogtest
