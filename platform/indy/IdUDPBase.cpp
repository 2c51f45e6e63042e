// The UDP sender: host resolution and one sendto per buffer.
#include "platform/indy/IdUDPBase.h"

#include "platform/rtl/SysUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

NV_IMPLEMENT_CLASS(TIdUDPBase, TComponent)

namespace {

[[noreturn]] void Fail(int error, const AnsiString& what) {
    throw EIdSocketError(error, what + ": " + std::strerror(error));
}

sockaddr_in Resolve(const AnsiString& host, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1) return to;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw EIdSocketError(EHOSTUNREACH, "Host not found: '" + host + "' (" +
                                               gai_strerror(rc ? rc : EAI_NONAME) + ")");
    to.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return to;
}

} // namespace

TIdUDPBase::TIdUDPBase(TComponent* AOwner) : TComponent(AOwner) {}

TIdUDPBase::~TIdUDPBase() = default;

void TIdUDPBase::SendBuffer(const AnsiString& AHost, int APort, const void* ABuffer,
                            int AByteCount) {
    if (APort < 0 || APort > 65535) Fail(EINVAL, "Invalid port " + IntToStr(APort));
    if (AByteCount < 0 || (AByteCount > 0 && !ABuffer))
        Fail(EINVAL, "Invalid buffer of " + IntToStr(AByteCount) + " bytes");
    const sockaddr_in to = Resolve(AHost, APort);
    if (!FSocket.Valid()) {
        FSocket = UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!FSocket.Valid()) Fail(errno, "Cannot open a UDP socket");
    }
    const ssize_t sent = sendto(FSocket.Get(), ABuffer, std::size_t(AByteCount), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) Fail(errno, "Cannot send to " + AHost + ":" + IntToStr(APort));
    // A datagram goes whole or not at all; anything else is the system's fault, not ours.
    if (sent != AByteCount) Fail(EMSGSIZE, "Datagram to " + AHost + " cut short");
}
