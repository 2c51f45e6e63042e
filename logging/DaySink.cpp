// The name of a day's file and the sink that appends to the current one.
#include "logging/DaySink.h"

#include "logging/LogCommon.h"
#include "platform/rtl/SysUtils.h"

#include <cerrno>

AnsiString DayFileName(const TDaySettings& settings, TDateTime day) {
    const AnsiString name = logcommon::FormatPath(logcommon::Pathize(settings.Name), day);
    return logcommon::NativePath(Format("%s%s.%s", settings.Path, name, settings.Ext));
}

std::size_t TDaySink::Append(const TDaySettings& settings, int day, const AnsiString& bytes,
                             const std::vector<std::size_t>& ends, int& error) {
    bool built = false;
    const AnsiString& name = NameFor(settings, day, built);
    std::size_t written = dfFile.Append(name, bytes, ends, error);
    // A kept name whose file is missing may have lost its folder: setting iDay to -1 makes NameFor
    // build the name again and remake the folders. The second call sees built true, so there is
    // never a third try.
    if (written == 0 && error == ENOENT && !built) {
        iDay = -1;
        written = dfFile.Append(NameFor(settings, day, built), bytes, ends, error);
    }
    // A short write marks the file refused, so RetryDue stays false until the day or the settings
    // change.
    bRefused = written < bytes.size();
    return written;
}

bool TDaySink::RetryDue(const TDaySettings& settings, int day) const {
    return !bRefused || day != iDay || !(settings == sBuilt);
}

const AnsiString& TDaySink::NameFor(const TDaySettings& settings, int day, bool& built) {
    // iDay starts at -1, so the first append always builds the name.
    built = day != iDay || !(settings == sBuilt);
    if (built) {
        asName = DayFileName(settings, TDateTime(day));
        const AnsiString folder = ExtractFilePath(asName);
        if (!folder.empty()) ForceDirectories(folder);
        iDay = day;
        sBuilt = settings;
    }
    return asName;
}
