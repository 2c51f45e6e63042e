// The syslog sender's loop: connect, fill, frame, write; after a break, back off, reconnect and
// write again what may have been lost; at the end, count what is left as dropped.
#include "syslog/Syslogthread.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <poll.h>

#include <algorithm>

namespace {

// Lines taken from the queue at once, and bytes written in one go over TCP.
constexpr std::size_t kBatchLines = 512;
// The batch stops growing only once it has passed this size, so a buffer can exceed it by one
// frame.
constexpr std::size_t kBatchBytes = 64 * 1024;

using Clock = TSyslogThread::Clock;

// A time already past gives 0, so poll returns at once; a wait longer than an hour is cut to one,
// after which Step simply runs again.
int MsUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
}

} // namespace

void TSyslogShared::SetTarget(const TSyslogTarget& target) {
    std::lock_guard lock(FLock);
    FTarget = target;
    // The number changes even when the same target is set again, so the sender reconnects anyway.
    ++FGeneration;
}

TSyslogTarget TSyslogShared::Target(unsigned& generation) const {
    std::lock_guard lock(FLock);
    generation = FGeneration;
    return FTarget;
}

void TSyslogShared::SetOrigin(const TSyslogOrigin& origin, int severity) {
    std::lock_guard lock(FLock);
    FOrigin = origin;
    FSeverity = severity;
}

TSyslogOrigin TSyslogShared::Origin() const {
    std::lock_guard lock(FLock);
    return FOrigin;
}

int TSyslogShared::Severity() const {
    std::lock_guard lock(FLock);
    return FSeverity;
}

void TSyslogShared::SetLinkError(const AnsiString& error) {
    std::lock_guard lock(FLock);
    FLinkError = error;
}

AnsiString TSyslogShared::LinkError() const {
    std::lock_guard lock(FLock);
    return FLinkError;
}

TSyslogThread::TSyslogThread(std::shared_ptr<TSyslogShared> shared, TLinkChange onLinkChange)
    : TThread(true), FShared(std::move(shared)), FOnLinkChange(std::move(onLinkChange)) {
    Resume();
}

// A zero bound moves the deadline to now, so Done is true at the next check and Abandon counts
// what is left as dropped; WaitFor then waits for Execute to end.
TSyslogThread::~TSyslogThread() {
    Stop(std::chrono::milliseconds(0));
    WaitFor();
}

void TSyslogThread::Stop(std::chrono::milliseconds bound) {
    // Kept as a raw tick count in an atomic, so Done and Wait read it on the sender's thread
    // without a lock.
    const Clock::rep deadline = (Clock::now() + bound).time_since_epoch().count();
    // Only brought forward, so that the destructor never lengthens an earlier bound.
    if (!FStopping || deadline < FDeadline)
        FDeadline = deadline;
    FStopping = true;
    // Ends a Wait that would otherwise poll with no time limit.
    FShared->Queue.Wake();
}

void TSyslogThread::Execute() {
    NameThreadForDebugging("DralSyslog");
    try {
        while (!Done())
            Step();
    } catch (...) {
        FShared->SetLinkError(ExceptionMessage(std::current_exception()));
    }
    // Runs after a normal end and after an exception alike; SetLinked calls back only if the link
    // was up.
    FLink.Close();
    SetLinked(false, "stopped");
    Abandon();
}

bool TSyslogThread::Done() const {
    if (!FStopping)
        return false;
    const Clock::time_point deadline{Clock::duration(FDeadline.load())};
    // With Stop(2000ms) and lines still waiting, sending goes on for up to two seconds.
    return (FOut.empty() && FShared->Queue.Size() == 0) || Clock::now() >= deadline;
}

void TSyslogThread::Step() {
    unsigned generation = 0;
    FShared->Target(generation);
    if (generation != FGeneration) {
        // A new address is tried at once; what was written to the old one stays written there.
        FGeneration = generation;
        FNextAttempt = Clock::now();
        FRetryMs = FirstRetryMs;
        // A closed link simply uses the new address at its next Connect, with no back-off left
        // from the old one.
        if (FLink.State() != lsClosed) {
            FLink.Close();
            // FOut is kept, so the lines not yet written in full are framed again from their start
            // for the new address.
            FBuffer.clear();
            FRecent.clear();
            FRecentBytes = 0;
            FUnchecked = 0;
            SetLinked(false, "the collector's address changed");
        }
    }
    switch (FLink.State()) {
    case lsClosed:
        Connect();
        break;
    case lsResolving:
        AwaitResolve();
        break;
    case lsConnecting:
        AwaitConnect();
        break;
    case lsOpen:
        SendSome();
        break;
    }
}

void TSyslogThread::Connect() {
    // No socket events: only the wake-up or the retry time ends this wait.
    if (Clock::now() < FNextAttempt)
        return Wait(FNextAttempt, 0);
    // Updates FGeneration together with the target read, so the address tried and the generation
    // recorded match.
    const TSyslogTarget target = FShared->Target(FGeneration);
    AnsiString error;
    if (target.Host.empty())
        return Failed("no collector host");
    // Open either finishes, starts a non-blocking connect or starts resolving; Opened handles the
    // first two, and a resolving link is left to AwaitResolve.
    if (!FLink.Open(target.Host, target.Port, target.Transport, error))
        return Failed(error);
    Opened();
}

void TSyslogThread::Opened() {
    if (FLink.State() == lsOpen)
        SetLinked(true, "");
    else if (FLink.State() == lsConnecting)
        FConnectDeadline = Clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
}

// A resolver that does not answer holds up nothing but this link: the wait ends with a stop
// or a new address too, and the request is then left to end on its own.
void TSyslogThread::AwaitResolve() {
    AnsiString error;
    if (!FLink.Resolved(error))
        return Failed(error);
    if (FLink.State() == lsResolving)
        return Wait(Clock::time_point::max(), POLLIN);
    Opened();
}

void TSyslogThread::AwaitConnect() {
    // A zero timeout only tests whether the socket is writable, which is how a non-blocking
    // connect shows it has finished.
    pollfd p{FLink.Fd(), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1) {
        AnsiString error;
        if (FLink.FinishConnect(error))
            SetLinked(true, "");
        else
            Failed(error);
        return;
    }
    if (Clock::now() >= FConnectDeadline)
        return Failed("no answer from the collector");
    Wait(FConnectDeadline, POLLOUT);
}

void TSyslogThread::SendSome() {
    AnsiString error;
    // A new batch starts only once the previous buffer is written in full; a partial write resumes
    // at FWrittenBytes.
    if (FBuffer.empty()) {
        if (FLink.Transport() == stTcp) {
            const TSyslogPeer peer = FLink.Peer(error);
            if (peer != spIntact)
                return Broken(peer, error);
            // The collector is still there, so every line written so far counts as read.
            FUnchecked = 0;
        }
        // FOut can be non-empty here when the last frame left lines beyond the byte limit.
        if (FOut.empty() && !Fill()) {
            // Nothing to send: a TCP link is watched for the collector going away meanwhile.
            return Wait(Clock::time_point::max(), FLink.Transport() == stTcp ? POLLIN : 0);
        }
        Frame();
    }
    switch (FLink.Write(FBuffer, FWrittenBytes, error)) {
    case swDone:
        Delivered();
        break;
    case swLater:
        Wait(Clock::time_point::max(), POLLOUT);
        break;
    case swBroken:
        // A failed write counts as a reset, so every recent line goes out again.
        Broken(spReset, error);
        break;
    }
}

bool TSyslogThread::Fill() {
    // The report goes ahead of the new batch with its own number; Counted keeps it out of
    // Forwarded and out of the drop count in Abandon.
    if (const std::uint64_t dropped = FShared->Queue.TakeUnreported()) {
        const AnsiString text =
            Format("%llu lines dropped: the queue of %llu lines was full",
                   (unsigned long long)dropped, (unsigned long long)FShared->Queue.Capacity());
        TSyslogLine report = MakeSyslogLine(FShared->Origin(), svWarning, Now(), DropReportId, text,
                                            FShared->Queue.TakeSequence());
        report.Counted = true;
        FOut.push_back(std::move(report));
    }
    FShared->Queue.Take(FOut, kBatchLines);
    return !FOut.empty();
}

void TSyslogThread::Frame() {
    FBuffer.clear();
    FBufferLines = 0;
    FWrittenBytes = 0;
    if (FLink.Transport() == stUdp) {
        // One line per datagram, cut to 2048 bytes.
        FBuffer = SyslogMessage(FOut.front(), UdpMessageBytes);
        FBufferLines = 1;
        return;
    }
    // With frames of 1000 bytes, 65 frames make 65000 bytes, still below 65536, so a 66th frame is
    // added and the buffer holds 66000 bytes.
    while (FBufferLines < FOut.size() && FBuffer.size() < kBatchBytes)
        FBuffer += OctetCountedFrame(SyslogMessage(FOut[FBufferLines++], TcpMessageBytes));
}

void TSyslogThread::Delivered() {
    const bool keep = FLink.Transport() == stTcp;
    for (std::size_t i = 0; i < FBufferLines; ++i) {
        TSyslogLine& line = FOut.front();
        // A line written again after a reconnect is already counted, so Forwarded counts each line
        // once.
        if (!line.Counted) {
            line.Counted = true;
            ++FShared->Forwarded;
        }
        if (keep) {
            // Measured on the unescaped head and text, not on the frame actually written.
            const std::size_t bytes = line.Head.size() + line.Text.size();
            KeepWritten(std::move(line), bytes);
            ++FUnchecked;
        }
        FOut.pop_front();
    }
    FBuffer.clear();
    FBufferLines = 0;
    FWrittenBytes = 0;
}

void TSyslogThread::KeepWritten(TSyslogLine line, std::size_t bytes) {
    const Clock::time_point now = Clock::now();
    FRecent.push_back({std::move(line), now, bytes});
    FRecentBytes += bytes;
    const auto oldest = now - std::chrono::milliseconds(ResendMs);
    // Trimmed from the oldest end until the kept lines total at most ResendBytes and none is older
    // than ResendMs.
    while (!FRecent.empty() && (FRecentBytes > ResendBytes || FRecent.front().At < oldest)) {
        FRecentBytes -= FRecent.front().Bytes;
        FRecent.pop_front();
    }
}

// Lines written since the collector was last seen still there, when it has closed in order
// (it read everything that reached it before); over TCP, every line written lately when it
// reset the connection or a write failed (it may have left any of them unread). They go out
// again first.
void TSyslogThread::WriteAgain(TSyslogPeer peer) {
    // After an orderly close, only the lines written since the last Peer check; the min applies
    // because trimming may already have removed some of them.
    std::size_t lines = peer == spClosed ? std::min(FUnchecked, FRecent.size()) : FRecent.size();
    const auto oldest = Clock::now() - std::chrono::milliseconds(ResendMs);
    // FRecent is oldest first, so the first line that is too old ends the walk; walking from the
    // newest and pushing to the front keeps the lines in their original order ahead of FOut.
    for (auto it = FRecent.rbegin(); lines > 0 && it != FRecent.rend() && it->At >= oldest;
         ++it, --lines)
        FOut.push_front(std::move(it->Line));
    // Lines not moved back are discarded without being counted as dropped.
    FRecent.clear();
    FRecentBytes = 0;
    FUnchecked = 0;
}

void TSyslogThread::Broken(TSyslogPeer peer, const AnsiString& reason) {
    FLink.Close();
    // The batch is not popped from FOut, so after the lines put back it is framed anew on the next
    // link.
    FBuffer.clear();
    FBufferLines = 0;
    FWrittenBytes = 0;
    WriteAgain(peer);
    Failed(reason);
}

void TSyslogThread::Failed(const AnsiString& reason) {
    FLink.Close();
    FShared->SetLinkError(reason);
    SetLinked(false, reason);
    // The wait uses the current delay before doubling: 100, 200, 400, 800, 1600, 3200, then 5000
    // ms from then on.
    FNextAttempt = Clock::now() + std::chrono::milliseconds(FRetryMs);
    FRetryMs = std::min(FRetryMs * 2, LastRetryMs);
}

void TSyslogThread::SetLinked(bool linked, const AnsiString& reason) {
    if (linked) {
        // Resets the back-off and clears the error even when the link was already up; the callback
        // fires only when exchange shows a change.
        FRetryMs = FirstRetryMs;
        FShared->SetLinkError("");
    }
    if (FShared->Linked.exchange(linked) == linked)
        return;
    if (FOnLinkChange)
        FOnLinkChange(linked, reason);
}

void TSyslogThread::Wait(Clock::time_point until, short socketEvents) {
    if (FStopping)
        until = std::min(until, Clock::time_point{Clock::duration(FDeadline.load())});
    pollfd fds[2] = {{FShared->Queue.WakeFd(), POLLIN, 0}, {FLink.Fd(), socketEvents, 0}};
    // The socket is polled only when events are asked for and it has a descriptor; otherwise only
    // the wake-up counts.
    const nfds_t count = socketEvents && FLink.Fd() >= 0 ? 2 : 1;
    const int timeout = until == Clock::time_point::max() ? -1 : MsUntil(until);
    // The wake-up is cleared only when it fired; a timeout or socket event leaves the counter set
    // for the next wait.
    if (::poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN))
        FShared->Queue.ClearWake();
}

void TSyslogThread::Abandon() {
    // Lines already counted as forwarded or the drop report are not counted again; DropAll counts
    // what still waits in the queue.
    const auto unsent = std::count_if(FOut.begin(), FOut.end(),
                                      [](const TSyslogLine& line) { return !line.Counted; });
    FOut.clear();
    FShared->Queue.CountDropped(std::size_t(unsent));
    FShared->Queue.DropAll();
}
