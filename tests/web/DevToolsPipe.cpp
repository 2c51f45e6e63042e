// The browser as a child process spoken to over its DevTools pipe, and the little JSON the
// conversation needs.
#include "tests/web/DevToolsPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace webtest {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// A copy of the descriptor above those the child is given, closed in any child but by the
// spawn's own duplication; the original is closed.
int Above(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

// The index of the quote that ends the string opened at `open`; npos when it does not end.
std::size_t StringEnd(const std::string& json, std::size_t open) {
    for (std::size_t i = open + 1; i < json.size(); ++i) {
        if (json[i] == '\\')
            ++i;
        else if (json[i] == '"')
            return i;
    }
    return std::string::npos;
}

// Where the value of the first member called `name` starts, at nesting depth `depth` (1: the
// top level) or at any depth when it is 0; npos when there is none.
std::size_t FindMember(const std::string& json, const std::string& name, int depth) {
    int level = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            ++level;
        } else if (c == '}' || c == ']') {
            --level;
        } else if (c == '"') {
            const std::size_t start = i + 1;
            i = StringEnd(json, i);
            if (i == std::string::npos) return i;
            const std::size_t colon = json.find_first_not_of(" \t\r\n", i + 1);
            if (colon != std::string::npos && json[colon] == ':' &&
                (depth == 0 || level == depth) && json.compare(start, i - start, name) == 0)
                return json.find_first_not_of(" \t\r\n", colon + 1);
        }
    }
    return std::string::npos;
}

void AppendUtf8(std::string& text, unsigned long code) {
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | (code >> 6));
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | (code >> 12));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | (code >> 18));
        text += char(0x80 | ((code >> 12) & 0x3F));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

// The four hexadecimal digits of a \u escape starting at `at`.
unsigned long Hex4(const std::string& json, std::size_t at) {
    return at + 4 <= json.size() ? std::strtoul(json.substr(at, 4).c_str(), nullptr, 16) : 0;
}

// The text of the JSON string opened at `open`, its escapes undone.
std::string Unescaped(const std::string& json, std::size_t open) {
    std::string text;
    for (std::size_t i = open + 1; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\') {
            text += json[i];
            continue;
        }
        if (++i == json.size()) break;
        switch (const char c = json[i]) {
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
            unsigned long code = Hex4(json, i + 1);
            i += 4;
            // A character beyond the basic plane comes as two escapes, a surrogate pair.
            if (code >= 0xD800 && code < 0xDC00 && json.compare(i + 1, 2, "\\u") == 0) {
                code = 0x10000 + ((code - 0xD800) << 10) + (Hex4(json, i + 3) - 0xDC00);
                i += 6;
            }
            AppendUtf8(text, code);
            break;
        }
        default: text += c; // \" \\ \/
        }
    }
    return text;
}

} // namespace

TDevToolsPipe::TDevToolsPipe(const std::string& program, const std::vector<std::string>& args,
                             const std::string& log) {
    // The browser reads commands on descriptor 3 and writes its messages on 4. Both are its end
    // of one socket pair: a socket, unlike a pipe, can be written without a SIGPIPE once the
    // browser has gone.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    FFd = Above(ends[0]);
    const int theirs = Above(ends[1]);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    argStore.push_back("--remote-debugging-pipe");
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    posix_spawn_file_actions_adddup2(&actions, theirs, 4);
    const int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    if (rc != 0) {
        FPid = -1;
        close(FFd);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

TDevToolsPipe::~TDevToolsPipe() {
    if (FPid > 0 && !FReaped) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FFd >= 0) close(FFd);
}

std::string TDevToolsPipe::Call(const std::string& method, const std::string& params, int timeoutMs,
                                const std::string& session) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const long id = ++FLastId;
    std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuoted(method) +
                          ",\"params\":" + params;
    if (!session.empty()) command += ",\"sessionId\":" + JsonQuoted(session);
    command += "}";
    command += '\0';
    for (std::size_t sent = 0; sent < command.size();) {
        const ssize_t n = send(FFd, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        sent += std::size_t(n);
    }
    // Events the browser sends meanwhile are passed over.
    std::string message;
    while (ReadMessage(message, MsLeft(deadline)))
        if (JsonId(message) == id) return message;
    return "";
}

bool TDevToolsPipe::ReadMessage(std::string& message, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = FPending.find('\0');
        if (end != std::string::npos) {
            message = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return true;
        }
        pollfd p{FFd, POLLIN, 0};
        if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
        char buffer[65536];
        const ssize_t n = recv(FFd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        FPending.append(buffer, std::size_t(n));
    }
}

bool TDevToolsPipe::Close(int timeoutMs) {
    if (FReaped) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Call("Browser.close", "{}", timeoutMs);
    for (;;) {
        if (waitpid(FPid, nullptr, WNOHANG) == FPid) break;
        if (MsLeft(deadline) == 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            FReaped = true;
            return false;
        }
        poll(nullptr, 0, 20);
    }
    FReaped = true;
    return true;
}

std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string JsonString(const std::string& json, const std::string& name) {
    const std::size_t at = FindMember(json, name, 0);
    return at != std::string::npos && json[at] == '"' ? Unescaped(json, at) : "";
}

long JsonId(const std::string& json) {
    const std::size_t at = FindMember(json, "id", 1);
    if (at == std::string::npos || json[at] < '0' || json[at] > '9') return -1;
    return std::strtol(json.c_str() + at, nullptr, 10);
}

} // namespace webtest
