// What a binding of the UDP server tells the process's metrics, labelled with the server's
// name and the binding's address and port: datagrams and bytes each way, events by code and
// receive errors.
// Threads: Label and Event from the main thread or a sending thread; the counts from any.
#pragma once

#include "platform/rtl/Metrics.h"

#include <map>
#include <mutex>

class TUdpMetrics {
public:
    // Makes the series, or moves them to the labels: the port the binding really has is known
    // only once it listens.
    void Label(const AnsiString& server, const AnsiString& ip, unsigned short port);
    bool Labelled() const;

    void Received(std::size_t bytes) {
        mDatagramsIn.Inc();
        mBytesIn.Inc(bytes);
    }
    void Sent(std::size_t bytes) {
        mDatagramsOut.Inc();
        mBytesOut.Inc(bytes);
    }
    void Event(int code);

    // The event's name as the metrics label it: "listening", "bind_error" and so on.
    static AnsiString EventName(int code);

private:
    mutable std::mutex mLock;
    TMetricLabels tLabels;
    TMetric mDatagramsIn, mBytesIn, mDatagramsOut, mBytesOut, mReceiveErrors;
    std::map<int, TMetric> mEvents;
};
