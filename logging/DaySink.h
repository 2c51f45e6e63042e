// Where a log window's lines go: the name of a day's file, a pure function of the file
// settings and the day, and the sink that appends batches of whole lines to the current log
// day's file. The sink builds the name (and makes its folders) only when the day or the
// settings change, keeps the file open between saves (TDayFile), and remembers a refusal, so
// that the window tries a refused file again once per save period, not once per line.
// Main thread only.
#pragma once

#include "logging/DayFile.h"
#include "platform/rtl/System.h"

#include <cstddef>
#include <vector>

struct TDaySettings {
    AnsiString Path;
    AnsiString Name;
    AnsiString Ext;
    bool operator==(const TDaySettings&) const = default;
};

// The path, the day formatted with the name format (each "%P" a folder), a dot and the
// extension as given; backslashes are folder separators. Makes no folder.
AnsiString DayFileName(const TDaySettings& settings, TDateTime day);

class TDaySink {
public:
    // Appends the bytes (`ends`: where each line ends in them) to the file of the log day under
    // the settings; returns how many bytes reached it as whole lines and sets `error` when that
    // is not all. A name kept from an earlier append whose folder has gone since is built again
    // (which makes its folders) and tried once more.
    std::size_t Append(const TDaySettings& settings, int day, const AnsiString& bytes,
                       const std::vector<std::size_t>& ends, int& error);
    // The file of the last append.
    const AnsiString& FileName() const { return asName; }
    // The next append opens the file by its name again.
    void Close() { dfFile.Close(); }
    // Whether an append now could take lines that the last one could not: it wrote all it
    // was given, or the file it would go to is another one.
    bool RetryDue(const TDaySettings& settings, int day) const;

private:
    const AnsiString& NameFor(const TDaySettings& settings, int day, bool& built);

    TDayFile dfFile;
    AnsiString asName;
    int iDay = -1;
    TDaySettings sBuilt;
    bool bRefused = false;
};
