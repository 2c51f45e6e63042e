// The file a log window saves its lines to, kept open from one save to the next, so that a
// save costs a look at the name and one write instead of opening, checking and closing the
// file every CacheLines lines. The name is looked at on every save: a file removed, renamed or
// replaced since (a rotation, a user) is opened again by its name. A symbolic link in the
// file's place is never followed, dangling or not: it is refused as a FIFO or a device is.
// Programs that share a day file (two monitors on one folder) each hold an advisory lock on it
// (flock) for the length of one append, so that their lines never cut into each other's. A
// writer that takes no lock can still meet a line of ours cut short by a full disk: the cut is
// then only taken back while nobody has written behind it. Main thread only.
#pragma once

#include "platform/rtl/System.h"
#include "platform/rtl/UniqueFd.h"

#include <sys/types.h>

#include <cstddef>
#include <vector>

class TDayFile {
public:
    // Appends lines to the file (created when missing); `ends` are the offsets in `bytes` at
    // which lines end. Returns how many bytes reached the file as whole lines, and sets `error`
    // when that is not all of them. A file whose last line was cut off (a crash, a full disk)
    // first gets a line end, so that the new lines do not run into it; a write stopped in the
    // middle of a line is taken back to the last whole line, so that the retry leaves no
    // fragment of the line in front of it. Only a regular file is written.
    std::size_t Append(const AnsiString& fileName, const AnsiString& bytes,
                       const std::vector<std::size_t>& ends, int& error);
    // Appends one line and its line end to the file on its own (a day record), and closes it.
    static bool AppendLine(const AnsiString& fileName, const AnsiString& line);
    void Close();

private:
    // Opens the file now under the name unless it is open already; false (errno set) when it
    // cannot be opened.
    bool Reach(const AnsiString& fileName);
    std::size_t AppendLocked(const AnsiString& bytes, const std::vector<std::size_t>& ends,
                             int& error);
    std::size_t WriteAll(const AnsiString& bytes, int& error);
    bool StillNamed(const AnsiString& fileName) const;
    bool Torn(off_t size) const;

    AnsiString FName;
    UniqueFd FFd;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    // Where this file ended after the last append through it; -1 when not known. A file that
    // still ends there ends with a line end of ours.
    off_t FEnd = -1;
};
