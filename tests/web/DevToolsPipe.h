// A browser driven over its DevTools pipe: the test asks, the browser answers, so a test can
// look at a page as long as it needs to instead of at the one moment a dump happens to take.
// Every wait is bounded; the browser is stopped and reaped by its process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace webtest {

class TDevToolsPipe {
public:
    // Starts `program args... --remote-debugging-pipe`, its output going to the log file.
    TDevToolsPipe(const std::string& program, const std::vector<std::string>& args,
                  const std::string& log);
    // Kills and reaps the browser when Close did not end it.
    ~TDevToolsPipe();
    TDevToolsPipe(const TDevToolsPipe&) = delete;
    TDevToolsPipe& operator=(const TDevToolsPipe&) = delete;

    // Sends the command (params: a JSON object's text), to the session when one is named, and
    // returns the reply with the command's id; empty when none came within timeoutMs.
    std::string Call(const std::string& method, const std::string& params, int timeoutMs,
                     const std::string& session = "");
    // Asks the browser to close and reaps it; false, after killing it, when it had not ended
    // within timeoutMs.
    bool Close(int timeoutMs);

    pid_t Pid() const { return FPid; }

private:
    // The next whole message, waiting at most timeoutMs; false when none came.
    bool ReadMessage(std::string& message, int timeoutMs);

    pid_t FPid = -1;
    int FFd = -1;
    bool FReaped = false;
    long FLastId = 0;
    std::string FPending;
};

// The text as a JSON string, quotes included.
std::string JsonQuoted(const std::string& text);
// The value of the first member of that name, at any depth, when it is a string; empty otherwise.
std::string JsonString(const std::string& json, const std::string& name);
// The top-level "id" of a message; -1 when it has none (an event).
long JsonId(const std::string& json);

} // namespace webtest
