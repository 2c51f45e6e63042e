// Collectors for the forwarder's tests, all on loopback and every wait bounded: plain UDP and
// TCP sockets that read messages as a collector would, a parser of RFC 5424 messages, and a
// real rsyslogd started with a configuration of its own in a folder of its own.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace syslogtest {

// The parts of one RFC 5424 message.
struct TMessage {
    int Pri = -1;
    std::string Timestamp, Host, App, ProcId, MsgId, Data, Text;
    long Sequence = -1; // from [meta sequenceId="N"]
};
// False when the text is no RFC 5424 message with a [meta sequenceId] element.
bool ParseMessage(const std::string& text, TMessage& message);

// A UDP socket on a free loopback port.
class TUdpCollector {
public:
    TUdpCollector();
    ~TUdpCollector();
    unsigned short Port() const { return FPort; }
    // The next datagram within timeoutMs; false when none came.
    bool Receive(std::string& datagram, int timeoutMs);

private:
    int FFd = -1;
    unsigned short FPort = 0;
};

// A TCP socket bound to a free loopback port; it refuses connections until Listen.
class TTcpCollector {
public:
    TTcpCollector();
    ~TTcpCollector();
    unsigned short Port() const { return FPort; }
    void Listen();
    // Accepts the next connection within timeoutMs; false when none came.
    bool Accept(int timeoutMs);
    // Reads octet-counted frames from the connection until `count` messages are in or the time
    // is up; false on a broken frame or when the time is up first.
    bool ReadFrames(std::size_t count, std::vector<std::string>& messages, int timeoutMs);
    // Closes the connection in order, or with a reset (SO_LINGER 0).
    void CloseConnection(bool reset);
    // Bytes readable on the connection now, without reading them.
    int Unread() const;

private:
    int FFd = -1;
    int FConn = -1;
    unsigned short FPort = 0;
    std::string FPending;
};

// rsyslogd in the foreground with imudp and imtcp on free loopback ports, writing every
// message's fields to a file (tab-separated: host, app, procid, msgid, timestamp, structured
// data, pri, msg), with its own pid file and work folder in a temporary folder.
class TRsyslog {
public:
    struct TRecord {
        std::string Host, App, ProcId, MsgId, Timestamp, Data, Text;
        int Pri = -1;
        long Sequence = -1;
    };

    TRsyslog();
    ~TRsyslog();
    unsigned short UdpPort() const { return FUdpPort; }
    unsigned short TcpPort() const { return FTcpPort; }
    const std::string& Folder() const { return FFolder; }

    // Starts rsyslogd and waits until both inputs take messages; false (with the reason in
    // Error) when it does not within timeoutMs.
    bool Start(int timeoutMs);
    // SIGTERM, then SIGKILL when it has not ended within timeoutMs; true when it ended on the
    // SIGTERM.
    bool Stop(int timeoutMs);
    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    const std::string& Error() const { return FError; }

    // The records written so far, less the probes Start sent.
    std::vector<TRecord> Records() const;
    // Waits until done(records) or the time is up; returns done's last answer.
    bool WaitForRecords(const std::function<bool(const std::vector<TRecord>&)>& done,
                        int timeoutMs) const;

private:
    bool Probe(int timeoutMs);
    TTempFolder FTemp;
    std::string FFolder, FError;
    unsigned short FUdpPort = 0, FTcpPort = 0;
    pid_t FPid = -1;
    int FProbes = 0;
};

// True when rsyslogd can be run.
bool HaveRsyslog();

} // namespace syslogtest
