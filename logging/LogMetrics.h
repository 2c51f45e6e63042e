// What a log window tells the process's metrics, labelled with its title: lines logged, shown
// and saved, lines not saved yet, failed saves and when the last one failed.
// Threads: Logged may be called from any thread, the rest from the main thread.
#pragma once

#include "platform/rtl/Metrics.h"

class TLogMetrics {
public:
    explicit TLogMetrics(const AnsiString& title);
    void Retitle(const AnsiString& title);

    void Logged() { mSeries[kLogged].Inc(); }
    void Shown() { mSeries[kShown].Inc(); }
    void Saved(int lines) { mSeries[kSaved].Inc(std::uint64_t(lines > 0 ? lines : 0)); }
    void NotSaved(int lines) { mSeries[kNotSaved].Set(lines); }
    // A save wrote less than it had to write.
    void SaveFailed();

private:
    // The series in the order of their families (LogMetrics.cpp).
    enum { kLogged, kShown, kSaved, kNotSaved, kSaveErrors, kLastSaveError, kSeries };
    AnsiString asTitle;
    TMetric mSeries[kSeries];
};
