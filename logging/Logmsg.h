// One text waiting to be shown by a log window: the text, the moment it was logged and the
// link to the next (younger) message of the window's pending chain. The window links and
// unlinks messages inside its own critical section; a message has no lock of its own.
#pragma once

#include "platform/rtl/System.h"

#include <ostream>

class TLog;

class LogMsg {
public:
    // Takes the time now, on the caller's thread. A non-null `last` is any message of the
    // chain; the new message is linked behind the chain's end found from there, so handing
    // in the tail costs one step. The caller makes the message the head of an empty chain.
    LogMsg(TLog* log, AnsiString message, LogMsg* last);

    const AnsiString& getMessage() const { return asMessage; }
    LogMsg* getNext() const { return pNext; }
    // The logging time as the platform's default date-time text; it carries whole seconds.
    // Midnight gives the date alone, a value below 1 the time alone.
    AnsiString getDateTime() const;
    // The logging time as it was taken, with its milliseconds.
    TDateTime getTime() const { return dtTime; }
    // Writes the time in `format` directly followed by the text, then a line feed.
    void Save(std::ostream& out, const AnsiString& format) const;

private:
    AnsiString asMessage;
    TDateTime dtTime;
    LogMsg* pNext = nullptr;
};
