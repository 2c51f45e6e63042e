// The syslog sender: a thread that takes lines from the queue and writes them to the
// collector, connecting without blocking and again with back-off after a failure. Over TCP it
// keeps the lines of the last moments and writes them again when a collector went away with
// bytes unread (each keeps its sequence number, so a collector can tell a repeat). When lines
// were dropped it sends one message saying how many before the next lines.
// Threads: Execute runs on the sender's own thread; Stop and the destructor on the owner's.
// TSyslogShared may be used from any thread.
#pragma once

#include "platform/rtl/Thread.h"
#include "syslog/Sysloglink.h"
#include "syslog/Syslogqueue.h"

#include <chrono>
#include <functional>
#include <memory>

// Where the lines go.
struct TSyslogTarget {
    AnsiString Host;
    unsigned short Port = 514;
    TSyslogTransport Transport = stUdp;
};

// What the forwarder component and its sender share.
class TSyslogShared {
public:
    explicit TSyslogShared(std::size_t capacity) : Queue(capacity) {}

    TSyslogQueue Queue;
    std::atomic<std::uint64_t> Forwarded{0};
    std::atomic<bool> Linked{false};

    void SetTarget(const TSyslogTarget& target);
    // The target, and a number that changes with every SetTarget.
    TSyslogTarget Target(unsigned& generation) const;
    void SetOrigin(const TSyslogOrigin& origin, int severity);
    TSyslogOrigin Origin() const;
    int Severity() const;
    void SetLinkError(const AnsiString& error);
    AnsiString LinkError() const;

private:
    mutable std::mutex FLock;
    TSyslogTarget FTarget;
    unsigned FGeneration = 0;
    TSyslogOrigin FOrigin;
    int FSeverity = svInformational;
    AnsiString FLinkError;
};

class TSyslogThread : public TThread {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the sender's thread when the link comes up or goes down.
    using TLinkChange = std::function<void(bool linked, const AnsiString& reason)>;

    // A datagram this size passes every collector (RFC 5426 asks receivers to take 2048).
    static constexpr std::size_t UdpMessageBytes = 2048;
    // The most a collector takes over TCP by default (rsyslog); a longer frame it would cut
    // in two.
    static constexpr std::size_t TcpMessageBytes = 8096;
    static constexpr int FirstRetryMs = 100;
    static constexpr int LastRetryMs = 5000;
    static constexpr int ConnectTimeoutMs = 5000;
    // Lines written this recently, up to this many bytes, may still sit unread in a collector
    // that goes away (one stopping may drain its own queue for seconds before it closes).
    static constexpr int ResendMs = 5000;
    static constexpr std::size_t ResendBytes = 1 << 20;
    static constexpr const char* DropReportId = "DROPPED";

    TSyslogThread(std::shared_ptr<TSyslogShared> shared, TLinkChange onLinkChange);
    ~TSyslogThread() override;
    // Sends what it can until `bound` has passed or nothing is left, then ends; what is left
    // is counted as dropped.
    void Stop(std::chrono::milliseconds bound);

protected:
    void Execute() override;

private:
    struct TWritten {
        TSyslogLine Line;
        Clock::time_point At;
        std::size_t Bytes;
    };

    bool Done() const;
    void Step();
    void Connect();
    void Opened();
    void AwaitResolve();
    void AwaitConnect();
    void SendSome();
    bool Fill();
    void Frame();
    void Delivered();
    void Broken(TSyslogPeer peer, const AnsiString& reason);
    void Failed(const AnsiString& reason);
    void SetLinked(bool linked, const AnsiString& reason);
    void KeepWritten(TSyslogLine line, std::size_t bytes);
    void WriteAgain(TSyslogPeer peer);
    // Waits for the wake-up, the socket's events or the time, never past the stop deadline.
    void Wait(Clock::time_point until, short socketEvents);
    void Abandon();

    std::shared_ptr<TSyslogShared> FShared;
    TLinkChange FOnLinkChange;
    TSyslogLink FLink;
    unsigned FGeneration = 0;
    // Taken from the queue and not yet written in full, oldest first.
    std::deque<TSyslogLine> FOut;
    // The bytes being written: the frames of the first FBufferLines lines of FOut.
    AnsiString FBuffer;
    std::size_t FBufferLines = 0;
    std::size_t FWrittenBytes = 0;
    // Written over TCP lately, oldest first.
    std::deque<TWritten> FRecent;
    std::size_t FRecentBytes = 0;
    // Of those, the lines written since the collector was last seen still there.
    std::size_t FUnchecked = 0;
    Clock::time_point FNextAttempt{};
    Clock::time_point FConnectDeadline{};
    int FRetryMs = FirstRetryMs;
    std::atomic<bool> FStopping{false};
    std::atomic<Clock::rep> FDeadline{0};
};
