// Shared helpers of the UDP tests: a recording double for the server's handlers, a plain POSIX
// socket as a peer that is not this library, free loopback ports, and a bounded main-loop pump.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "udp/Draludpsvr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace udptest {

constexpr int kWaitMs = 5000;

// Pumps the main loop until done() holds or the bounded wait ends; true when done() held.
inline bool Pump(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return MainLoop().PumpUntil(done, timeoutMs);
}

struct TEventRecord {
    TDralSocketHandle* Binding;
    int Code;
    int Error;
    bool operator==(const TEventRecord&) const = default;
};

struct TDatagram {
    std::string Bytes;
    TDralSocketHandle* Binding;
    AnsiString PeerIP;
    unsigned short PeerPort;
    std::int64_t StartPosition;
};

class TRecorder : public TObject {
public:
    std::vector<TEventRecord> Events;
    std::vector<TDatagram> Data;
    TObject* LastSender = nullptr;

    void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding) {
        LastSender = Sender;
        TDatagram d{std::string(size_t(AData->Size()), '\0'), ABinding, ABinding->PeerIP(),
                    ABinding->PeerPort(), AData->Position()};
        if (!d.Bytes.empty()) AData->ReadBuffer(d.Bytes.data(), int(d.Bytes.size()));
        Data.push_back(std::move(d));
    }
    void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int iWinError) {
        LastSender = Sender;
        Events.push_back({ABinding, iDralEvent, iWinError});
    }
    void Attach(TDralUdpSvr& server) {
        server.SetOnUDPRead(TUDPReadEvent(this, &TRecorder::UdpRead));
        server.SetOnUDPEvent(TUDPEventEvent(this, &TRecorder::UdpEvent));
    }
    int Count(TDralSocketHandle* binding, int code) const {
        int n = 0;
        for (const auto& e : Events) n += e.Binding == binding && e.Code == code;
        return n;
    }
    std::vector<int> Codes(TDralSocketHandle* binding) const {
        std::vector<int> codes;
        for (const auto& e : Events)
            if (e.Binding == binding) codes.push_back(e.Code);
        return codes;
    }
};

// A UDP socket of the test's own, bound to 127.0.0.1 on a port the system chose.
class TPlainSocket {
public:
    TPlainSocket() {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa = Loopback(0);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&sa), &len);
        FPort = ntohs(sa.sin_port);
        timeval tv{5, 0}; // a receive that finds nothing fails after a bounded wait
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~TPlainSocket() { ::close(FSocket); }
    TPlainSocket(const TPlainSocket&) = delete;
    TPlainSocket& operator=(const TPlainSocket&) = delete;

    unsigned short Port() const { return FPort; }
    int Handle() const { return FSocket; }
    bool SendTo(unsigned short port, const std::string& bytes) const {
        sockaddr_in to = Loopback(port);
        return ::sendto(FSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == ssize_t(bytes.size());
    }
    // One datagram, or nothing after the bounded wait.
    bool ReceiveFrom(std::string& bytes, unsigned short& fromPort) const {
        char buffer[70000];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(FSocket, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return false;
        bytes.assign(buffer, size_t(n));
        fromPort = ntohs(from.sin_port);
        return true;
    }
    static sockaddr_in Loopback(unsigned short port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sa;
    }

private:
    int FSocket;
    unsigned short FPort = 0;
};

// A loopback port that was free a moment ago.
inline unsigned short FreePort() {
    TPlainSocket probe;
    return probe.Port();
}

// Adds a binding on 127.0.0.1 at a free port.
inline TDralSocketHandle* AddLoopbackBinding(TDralUdpSvr& server, unsigned short port = 0) {
    TDralSocketHandle* b = server.Bindings()->Add();
    b->SetIP("127.0.0.1");
    b->SetPort(port ? port : FreePort());
    return b;
}

// Pumps until the binding's listener reported that it listens.
inline bool WaitListening(TRecorder& r, TDralSocketHandle* b) {
    return Pump([&] { return r.Count(b, udpListening) > 0; });
}

// Pumps until every listener thread that was ever started has freed itself.
inline bool WaitAllListenersGone() {
    return Pump([] { return TDralUdpListener::Running() == 0; });
}

} // namespace udptest
