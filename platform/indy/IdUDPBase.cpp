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

// The host's address with the port: a dotted quad as it is, an IPv6 address (with its zone),
// or a name's first IPv4 address, or its first IPv6 address when it has none.
sockaddr_storage Resolve(const AnsiString& host, int port, socklen_t& length) {
    sockaddr_storage to{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(std::uint16_t(port));
    length = sizeof(sockaddr_in);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) return to;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw EIdSocketError(EHOSTUNREACH, "Host not found: '" + host + "' (" +
                                               gai_strerror(rc ? rc : EAI_NONAME) + ")");
    const addrinfo* pick = found;
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    std::memcpy(&to, pick->ai_addr, pick->ai_addrlen);
    length = pick->ai_addrlen;
    // The port stands at the same place in both families' addresses.
    v4->sin_port = htons(std::uint16_t(port));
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
    socklen_t length = 0;
    const sockaddr_storage to = Resolve(AHost, APort, length);
    UniqueFd& socketOfFamily = to.ss_family == AF_INET6 ? FSocket6 : FSocket;
    if (!socketOfFamily.Valid()) {
        socketOfFamily = UniqueFd(socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socketOfFamily.Valid()) Fail(errno, "Cannot open a UDP socket");
    }
    const ssize_t sent = sendto(socketOfFamily.Get(), ABuffer, std::size_t(AByteCount), 0,
                                reinterpret_cast<const sockaddr*>(&to), length);
    if (sent < 0) Fail(errno, "Cannot send to " + AHost + ":" + IntToStr(APort));
    // A datagram goes whole or not at all; anything else is the system's fault, not ours.
    if (sent != AByteCount) Fail(EMSGSIZE, "Datagram to " + AHost + " cut short");
}
