// The forwarder's metrics, read from the state its sender thread shares.
#include "syslog/SyslogMetrics.h"

#include "syslog/Syslogthread.h"

TSyslogMetrics::TSyslogMetrics(const std::shared_ptr<TSyslogShared>& shared,
                               const AnsiString& host) {
    // All four metrics carry the collector's host as their label.
    TMetricRegistry& r = Metrics();
    const TMetricLabels labels{{"host", host}};
    // Each read function owns the shared state, so a scrape under way outlives the forwarder.
    mForwarded = r.CounterFunc("norvanta_syslog_lines_forwarded_total",
                               "Lines written to the syslog collector.", labels,
                               [shared] { return double(shared->Forwarded.load()); });
    // Dropped counts both lines pushed out of a full queue and those left when a stop ran out of
    // time, as the queue reports them.
    mDropped = r.CounterFunc("norvanta_syslog_lines_dropped_total",
                             "Lines dropped from a full queue or left when sending stopped.",
                             labels, [shared] { return double(shared->Queue.Dropped()); });
    mPending = r.GaugeFunc("norvanta_syslog_lines_pending", "Lines waiting in the queue.", labels,
                           [shared] { return double(shared->Queue.Size()); });
    // The link state is given as a number, 1.0 or 0.0, since a gauge holds a number.
    mLinked = r.GaugeFunc("norvanta_syslog_linked", "1 while the collector is reached, else 0.",
                          labels, [shared] { return shared->Linked.load() ? 1.0 : 0.0; });
}

void TSyslogMetrics::Rehost(const AnsiString& host) {
    const TMetricLabels labels{{"host", host}};
    // Each of the four metrics gets the new host as its label, so a changed Host is reflected
    // without registering them again.
    for (TMetric* m : {&mForwarded, &mDropped, &mPending, &mLinked}) m->Relabel(labels);
}
