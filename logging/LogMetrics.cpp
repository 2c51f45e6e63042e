// The log window's metrics, one series of each family per window.
#include "logging/LogMetrics.h"

#include <ctime>
#include <iterator>

namespace {

// Every window registers one series of each of these, in one step.
const TMetricFamily kFamilies[] = {
    {"norvanta_log_lines_logged_total", "Lines handed to the log.", mtCounter},
    {"norvanta_log_lines_shown_total", "Lines the log showed.", mtCounter},
    {"norvanta_log_lines_saved_total", "Lines written to the log's files.", mtCounter},
    {"norvanta_log_lines_unsaved", "Lines shown and not written yet.", mtGauge},
    {"norvanta_log_save_errors_total", "Saves that could not write every line.", mtCounter},
    {"norvanta_log_last_save_error_time_seconds",
     "When a save last failed, since the Unix epoch; 0: never.", mtGauge},
};

} // namespace

TLogMetrics::TLogMetrics(const AnsiString& title) : asTitle(title) {
    static_assert(std::size(kFamilies) == kSeries);
    Metrics().Register(kFamilies, {{"title", title}}, mSeries);
}

// A form file sets the title a window already has, so the same labels are common and costly
// to register again (the registry's lock and every series' labels copied).
void TLogMetrics::Retitle(const AnsiString& title) {
    if (title == asTitle) return;
    asTitle = title;
    const TMetricLabels labels{{"title", title}};
    for (TMetric& metric : mSeries) metric.Relabel(labels);
}

void TLogMetrics::SaveFailed() {
    mSeries[kSaveErrors].Inc();
    mSeries[kLastSaveError].Set(double(std::time(nullptr)));
}
