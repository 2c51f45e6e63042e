// A collector's name resolved on a thread of its own, so that the sender can stop waiting for a
// resolver that does not answer (getaddrinfo cannot be interrupted). The thread works only on
// the request it shares with the resolver: the name asked for, the answer and a descriptor that
// turns readable once the answer is in. A request given up (a stop, a new address) is left to
// that thread, which frees it as it ends, touching nothing else; numeric addresses take no
// thread at all.
// Threads: one sender thread uses a resolver; its request's thread is the resolver's own.
#pragma once

#include "platform/rtl/System.h"
#include "syslog/Syslogmsg.h"

#include <netdb.h>

#include <memory>

class TSyslogResolver {
public:
    // The resolving call, shaped as getaddrinfo; replaceable to stand for a resolver that
    // does not answer (null restores the system's).
    using TResolveCall = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static void SetResolveCall(TResolveCall call);

    // An answer: the addresses found, freed with the answer.
    using TAnswer = std::shared_ptr<const addrinfo>;

    TSyslogResolver() = default;
    ~TSyslogResolver() { Abandon(); }
    TSyslogResolver(const TSyslogResolver&) = delete;
    TSyslogResolver& operator=(const TSyslogResolver&) = delete;

    // Starts resolving host and port for the transport, giving up any request under way.
    // False, with a one-line reason, when it cannot even start.
    bool Start(const AnsiString& host, unsigned short port, TSyslogTransport transport,
               AnsiString& error);
    // Readable once the answer is in; -1 while no request is under way.
    int Fd() const;
    bool Pending() const { return FRequest != nullptr; }
    // Once Fd is readable (or at any time: false while no answer is in): the addresses, or
    // null with the reason. Ends the request.
    bool Take(TAnswer& found, AnsiString& error);
    // Gives the request under way up; its thread ends on its own.
    void Abandon() { FRequest.reset(); }

private:
    struct TRequest;
    std::shared_ptr<TRequest> FRequest;
};
