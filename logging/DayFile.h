// The file a log window saves its lines to, kept open from one save to the next, so that a
// save costs a look at the name and one write instead of opening, checking and closing the
// file every CacheLines lines. The name is looked at on every save: a file removed, renamed or
// replaced since (a rotation, a user) is opened again by its name. Main thread only.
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
    void Close();

private:
    // The size of the file now under the name, with the file open; -1 (errno set) when it
    // cannot be opened.
    off_t Reach(const AnsiString& fileName);
    bool StillNamed(const AnsiString& fileName, off_t& size) const;
    bool Torn(off_t size) const;

    AnsiString FName;
    UniqueFd FFd;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    // Where this file ended after the last append through it; -1 when not known. A file that
    // still ends there ends with a line end of ours.
    off_t FEnd = -1;
};
