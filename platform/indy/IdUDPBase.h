// The part of the internet component pack that the earlier edition of the log relays its lines
// through: a UDP component that sends a buffer as one datagram to a host and port.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/UniqueFd.h"

// A failed send: the system's error number (errno) and its text.
class EIdSocketError : public Exception {
public:
    EIdSocketError(int lastError, const AnsiString& message)
        : Exception(message), FLastError(lastError) {}
    int LastError() const { return FLastError; }

private:
    int FLastError;
};

// Used from one thread at a time (the log sends from the main thread).
class TIdUDPBase : public TComponent {
    NV_CLASS(TIdUDPBase, TComponent)
public:
    explicit TIdUDPBase(TComponent* AOwner);
    ~TIdUDPBase() override;

    // Sends AByteCount bytes of ABuffer as one datagram to AHost (a dotted address, an IPv6
    // address, or a name the resolver knows, taken by its first IPv4 address if it has one) and
    // APort. Raises EIdSocketError when the host cannot be
    // resolved, the port or count is out of range, or the system refuses the datagram.
    void SendBuffer(const AnsiString& AHost, int APort, const void* ABuffer, int AByteCount);

private:
    // Opened at the first send of their family and kept until the component goes.
    UniqueFd FSocket;
    UniqueFd FSocket6;
};
