// Runs the monitor program as a user would: in a folder of its own, with its output collected,
// stopped by a signal. Every wait is bounded. Also small helpers the monitor tests share:
// plain loopback sockets, PNG sizes and form-file values.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace monitortest {

class TMonitorProcess {
public:
    // Starts `monitor args...` in the folder; env entries replace (or, with an empty value,
    // remove) variables of the test's own environment.
    TMonitorProcess(const std::vector<std::string>& args, const std::string& folder,
                    const std::map<std::string, std::string>& env = {});
    // The same for another program of the build.
    TMonitorProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder, const std::map<std::string, std::string>& env);
    ~TMonitorProcess();

    // Limits the program's address space, so that reading without end fails soon rather than
    // taking the machine's memory. Does nothing in sanitizer builds, whose shadow memory
    // would not fit.
    void LimitMemory(unsigned long long bytes);

    // Reads output until standard output holds a line starting with prefix (count of them);
    // false when the program ends or the time is up first.
    bool WaitForLine(const std::string& prefix, int timeoutMs, int count = 1);
    void Signal(int signal);
    // Waits for the end, collecting the rest of the output; false when the time is up.
    bool WaitExit(int timeoutMs);

    bool Exited() const { return FExited; }
    pid_t Pid() const { return FPid; }
    // The wait status as waitpid gave it.
    int WaitStatus() const { return FStatus; }
    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

private:
    // Reads what is there within at most timeoutMs; false once both pipes are closed.
    bool ReadSome(int timeoutMs);

    pid_t FPid = -1;
    int FOutFd = -1;
    int FErrFd = -1;
    bool FExited = false;
    int FStatus = 0;
    std::string FOut;
    std::string FErr;
};

// A UDP socket bound to a free loopback port.
class TUdpSocket {
public:
    TUdpSocket();
    ~TUdpSocket();
    unsigned short Port() const { return FPort; }
    bool SendTo(unsigned short port, const std::string& payload);
    // The next datagram within timeoutMs; false when none came.
    bool Receive(std::string& payload, int timeoutMs);

private:
    int FFd = -1;
    unsigned short FPort = 0;
};

// A loopback port free right now.
unsigned short FreePort();
// Whether a UDP socket of the calling thread's network is bound to the port.
bool UdpPortBound(unsigned short port);
// The threads of a process ("self" for the calling one) as /proc lists them; -1 when it is gone.
int ThreadCount(const std::string& pid = "self");

// While it lives, the calling thread, and every program it starts, has a network of its own
// with nothing but a loopback interface. Making one needs root: Why() says what kept it.
class TPrivateNetwork {
public:
    TPrivateNetwork();
    ~TPrivateNetwork();
    TPrivateNetwork(const TPrivateNetwork&) = delete;
    TPrivateNetwork& operator=(const TPrivateNetwork&) = delete;

    const std::string& Why() const { return FWhy; }

private:
    int FSaved;
    bool FActive = false;
    std::string FWhy;
};
// Width and height from a PNG file's header; false when it is no PNG.
bool PngSize(const std::string& file, int& width, int& height);
std::string ReadFile(const std::string& file);
std::vector<std::string> Lines(const std::string& text);
// Paths of the programs and of the source tree, fixed by the build.
std::string MonitorProgram();
std::string StationProgram();
std::string SourceFile(const std::string& relative);

} // namespace monitortest
