// A raw HTTP client on loopback for the web server's tests: requests written byte for byte as
// given (bad ones included), answers read until the server closes or the time is up.
#pragma once

#include <string>

namespace webtest {

// One TCP connection to 127.0.0.1:port.
class TConnection {
public:
    explicit TConnection(unsigned short port);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool Connected() const { return FFd >= 0; }
    // False when the peer no longer takes bytes.
    bool Send(const std::string& bytes);
    // Everything until the peer closes or timeoutMs passes.
    std::string ReadAll(int timeoutMs);
    // What has come within timeoutMs, at least one read's worth.
    std::string ReadSome(int timeoutMs);

private:
    int FFd = -1;
};

// Sends the request on a fresh connection and reads the whole answer.
std::string Exchange(unsigned short port, const std::string& request, int timeoutMs = 5000);
// "GET <path> HTTP/1.1" with Host and Connection: close, and the extra header lines.
std::string Get(const std::string& path, const std::string& headers = "",
                const std::string& method = "GET");
// The status code of an answer; 0 when there is none.
int Status(const std::string& answer);
// The body: what follows the blank line.
std::string Body(const std::string& answer);
// A header's value, or empty.
std::string Header(const std::string& answer, const std::string& name);

} // namespace webtest
