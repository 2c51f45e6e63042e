// The earlier log window's worker: it asks the main thread, again and again, to display the
// window's next pending message, and sleeps while nothing is pending. Its name is the
// window's title followed by " event thread".
// Threads: Execute runs on the worker; realise and Detach run on the main thread only.
#pragma once

#include "platform/rtl/Thread.h"

class TLog;

class LogThread : public TThread {
    NV_CLASS(LogThread, TThread)
public:
    // Created suspended; the first Resume starts it.
    LogThread(TLog* log, AnsiString title);

    const AnsiString& getName() const { return asName; }
    void SetName();
    void realise();
    void Detach() { pLog = nullptr; }

protected:
    void Execute() override;

private:
    TLog* pLog;
    AnsiString asName;
};
