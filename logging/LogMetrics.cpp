// The log window's metrics, one series of each family per window.
#include "logging/LogMetrics.h"

#include <ctime>

namespace {

// Every window registers the same six families: their names and help texts are made once.
struct TFamilyText {
    AnsiString Name, Help;
};

const TFamilyText& Family(int index) {
    static const TFamilyText families[] = {
        {"norvanta_log_lines_logged_total", "Lines handed to the log."},
        {"norvanta_log_lines_shown_total", "Lines the log showed."},
        {"norvanta_log_lines_saved_total", "Lines written to the log's files."},
        {"norvanta_log_lines_unsaved", "Lines shown and not written yet."},
        {"norvanta_log_save_errors_total", "Saves that could not write every line."},
        {"norvanta_log_last_save_error_time_seconds",
         "When a save last failed, since the Unix epoch; 0: never."},
    };
    return families[index];
}

TMetric Counter(int family, const TMetricLabels& labels) {
    return Metrics().Counter(Family(family).Name, Family(family).Help, labels);
}

TMetric Gauge(int family, const TMetricLabels& labels) {
    return Metrics().Gauge(Family(family).Name, Family(family).Help, labels);
}

} // namespace

TLogMetrics::TLogMetrics(const AnsiString& title) : asTitle(title) {
    const TMetricLabels labels{{"title", title}};
    mLogged = Counter(0, labels);
    mShown = Counter(1, labels);
    mSaved = Counter(2, labels);
    mNotSaved = Gauge(3, labels);
    mSaveErrors = Counter(4, labels);
    mLastSaveError = Gauge(5, labels);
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
