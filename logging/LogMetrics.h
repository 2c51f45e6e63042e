// What a log window tells the process's metrics, labelled with its title: lines logged, shown
// and saved, lines not saved yet, failed saves and when the last one failed.
// Threads: Logged may be called from any thread, the rest from the main thread.
#pragma once

#include "platform/rtl/Metrics.h"

class TLogMetrics {
public:
    explicit TLogMetrics(const AnsiString& title);
    void Retitle(const AnsiString& title);

    void Logged() { mLogged.Inc(); }
    void Shown() { mShown.Inc(); }
    void Saved(int lines) { mSaved.Inc(std::uint64_t(lines > 0 ? lines : 0)); }
    void NotSaved(int lines) { mNotSaved.Set(lines); }
    // A save wrote less than it had to write.
    void SaveFailed();

private:
    AnsiString asTitle;
    TMetric mLogged, mShown, mSaved, mNotSaved, mSaveErrors, mLastSaveError;
};
