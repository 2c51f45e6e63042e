// The log window's metrics, one series of each family per window.
#include "logging/LogMetrics.h"

#include <ctime>

TLogMetrics::TLogMetrics(const AnsiString& title) : asTitle(title) {
    TMetricRegistry& m = Metrics();
    const TMetricLabels labels{{"title", title}};
    mLogged = m.Counter("norvanta_log_lines_logged_total", "Lines handed to the log.", labels);
    mShown = m.Counter("norvanta_log_lines_shown_total", "Lines the log showed.", labels);
    mSaved =
        m.Counter("norvanta_log_lines_saved_total", "Lines written to the log's files.", labels);
    mNotSaved = m.Gauge("norvanta_log_lines_unsaved", "Lines shown and not written yet.", labels);
    mSaveErrors = m.Counter("norvanta_log_save_errors_total",
                            "Saves that could not write every line.", labels);
    mLastSaveError = m.Gauge("norvanta_log_last_save_error_time_seconds",
                             "When a save last failed, since the Unix epoch; 0: never.", labels);
}

// A form file sets the title a window already has, so the same labels are common and costly
// to register again (the registry's lock and every series' labels copied).
void TLogMetrics::Retitle(const AnsiString& title) {
    if (title == asTitle) return;
    asTitle = title;
    const TMetricLabels labels{{"title", title}};
    for (TMetric* metric : {&mLogged, &mShown, &mSaved, &mNotSaved, &mSaveErrors, &mLastSaveError})
        metric->Relabel(labels);
}

void TLogMetrics::SaveFailed() {
    mSaveErrors.Inc();
    mLastSaveError.Set(double(std::time(nullptr)));
}
