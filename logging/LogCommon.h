// What both editions of the log window share: the folder separator that "%P" stands for, a
// day file's path formatted folder by folder, the day records, the reload's line filter and
// the report of an exception that a log cannot hand back to a caller. Main thread only.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/System.h"

#include <cstdint>

namespace logcommon {

constexpr char kPathDelimiter = '/';
// The history reload reads no more of a file's end than this: far more than a window shows.
constexpr std::int64_t kReloadBytes = 64 << 20;

extern const AnsiString kPathSpec;
extern const AnsiString kEndOfDayRecord;
extern const AnsiString kStartOfDayRecord;

// Every "%P" becomes the folder separator.
AnsiString Pathize(AnsiString s);
// A date-time format with folder separators: each folder's part is formatted on its own, so
// that the separator is never taken for the format's date separator letter.
AnsiString FormatPath(const AnsiString& format, TDateTime value);
// Backslashes of a path configured for another system mean the same folders here.
AnsiString NativePath(AnsiString path);
// Whether a file's line is one the reload shows: not a day record, not a stub.
bool Qualifies(const AnsiString& line);
// Reports the exception being handled through the application (or the main loop without
// one); a report that fails itself is swallowed.
void ReportCurrentException(TObject* sender);

} // namespace logcommon
