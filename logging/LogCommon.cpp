// The pieces both editions of the log window use: path formatting, day records, the reload's
// filter and the exception report.
#include "logging/LogCommon.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <exception>

namespace logcommon {

const AnsiString kPathSpec = "%P";
const AnsiString kEndOfDayRecord = "Midnight - End of day record";
const AnsiString kStartOfDayRecord = "Midnight - Start of day record";

// Each "%P" is two characters and becomes one separator, and each search starts again from the
// front, so "a%Pb%Pc" becomes "a/b/c".
AnsiString Pathize(AnsiString s) {
    for (std::size_t at; (at = s.find(kPathSpec)) != AnsiString::npos;)
        s.replace(at, kPathSpec.size(), 1, kPathDelimiter);
    return s;
}

AnsiString FormatPath(const AnsiString& format, TDateTime value) {
    AnsiString result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = format.find(kPathDelimiter, start);
        // On the last part, slash is npos, so the length runs past the end and the substring takes
        // the rest of the format.
        const AnsiString part = format.substr(start, slash - start);
        // Empty parts, from a leading or doubled separator, add only the separator.
        if (!part.empty()) result += FormatDateTime(part, value);
        if (slash == AnsiString::npos) return result;
        result += kPathDelimiter;
        start = slash + 1;
    }
}

AnsiString NativePath(AnsiString path) {
    std::replace(path.begin(), path.end(), '\\', kPathDelimiter);
    return path;
}

// Lines under four characters count as stubs; any line containing "Midnight" is dropped, both day
// records among them.
bool Qualifies(const AnsiString& line) {
    return line.size() >= 4 && line.find("Midnight") == AnsiString::npos;
}

// Must run inside a catch block: std::current_exception is null anywhere else.
void ReportCurrentException(TObject* sender) {
    try {
        if (Application)
            Application->HandleException(sender);
        else
            MainLoop().HandleException(std::current_exception());
    } catch (...) {
        // A report that fails itself cannot be reported.
    }
}

} // namespace logcommon
