// What a syslog forwarder tells the process's metrics, labelled with its collector's host:
// lines forwarded and dropped, lines waiting, and whether it is linked. The values are read
// from the forwarder's shared state at each scrape.
// Threads: construction, Rehost and destruction on the main thread.
#pragma once

#include "platform/rtl/Metrics.h"

#include <memory>

class TSyslogShared;

class TSyslogMetrics {
public:
    TSyslogMetrics(const std::shared_ptr<TSyslogShared>& shared, const AnsiString& host);
    void Rehost(const AnsiString& host);

private:
    TMetric mForwarded, mDropped, mPending, mLinked;
};
