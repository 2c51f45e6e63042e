// The UDP binding's metrics; an event's series is made when the code first happens.
#include "udp/UdpMetrics.h"

#include "udp/Draludplistener.h"

namespace {

// Indexed by event code: position n names code n, so the order must follow the codes from 0 up to
// udpLastCode.
const char* const kEventNames[] = {
    "no_error",       "created",    "no_memory",       "startup_error", "socket_error",
    "bind_error",     "destroyed",  "thread_starting", "listening",     "socket_closed",
    "thread_closing", "send_error", "offline",         "sending",       "receive_error",
    "select_error",   "incomplete", "not_active",      "repeated",      "sockopt_error",
    "no_bindings",    "discarded",
};
// Stops the build when a code is added or removed without its name, so that EventName never reads
// past the table.
static_assert(std::size(kEventNames) == udpLastCode + 1);

} // namespace

// Two codes get their own names before the table is consulted; any other code outside
// 0..udpLastCode becomes "code_" and its number (40 gives "code_40").
AnsiString TUdpMetrics::EventName(int code) {
    if (code == udpJoinError) return "join_error";
    if (code == udpUnresolved) return "unresolved";
    return code >= 0 && code <= udpLastCode ? AnsiString(kEventNames[code])
                                            : "code_" + std::to_string(code);
}

bool TUdpMetrics::Labelled() const {
    std::lock_guard lock(mLock);
    return !tLabels.empty();
}

void TUdpMetrics::Label(const AnsiString& server, const AnsiString& ip, unsigned short port) {
    const TMetricLabels labels{{"server", server}, {"ip", ip}, {"port", std::to_string(port)}};
    std::lock_guard lock(mLock);
    // Labelling again with the same server, address and port changes nothing.
    if (labels == tLabels) return;
    // Already labelled: the series made so far, the event series among them, take the new labels
    // instead of being made again.
    if (!tLabels.empty()) {
        for (TMetric* m : {&mDatagramsIn, &mBytesIn, &mDatagramsOut, &mBytesOut, &mReceiveErrors})
            m->Relabel(labels);
        for (auto& [code, m] : mEvents) {
            TMetricLabels withEvent = labels;
            withEvent.emplace_back("event", EventName(code));
            m.Relabel(withEvent);
        }
        tLabels = labels;
        return;
    }
    // First labelling: only the five fixed series are made here; each event series waits for its
    // code's first Event.
    tLabels = labels;
    TMetricRegistry& r = Metrics();
    mDatagramsIn =
        r.Counter("norvanta_udp_datagrams_received_total", "Datagrams received.", labels);
    mBytesIn = r.Counter("norvanta_udp_received_bytes_total", "Payload bytes received.", labels);
    mDatagramsOut = r.Counter("norvanta_udp_datagrams_sent_total", "Datagrams sent.", labels);
    mBytesOut = r.Counter("norvanta_udp_sent_bytes_total", "Payload bytes sent.", labels);
    mReceiveErrors = r.Counter("norvanta_udp_receive_errors_total",
                               "Receives that failed with a system error.", labels);
}

void TUdpMetrics::Event(int code) {
    std::lock_guard lock(mLock);
    // Events raised before Label are not counted, and are not counted later either.
    if (tLabels.empty()) return;
    // A receive error is counted twice: in the receive error series and in its own event series.
    if (code == udpReceiveError) mReceiveErrors.Inc();
    auto found = mEvents.find(code);
    if (found == mEvents.end()) {
        TMetricLabels withEvent = tLabels;
        withEvent.emplace_back("event", EventName(code));
        found =
            mEvents
                .emplace(code, Metrics().Counter("norvanta_udp_events_total",
                                                 "Events the binding raised, by code.", withEvent))
                .first;
    }
    found->second.Inc();
}
