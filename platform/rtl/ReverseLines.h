// Reading a text file's newest lines first: from its end backwards, a block at a time, so that
// the last lines of a file cost the same whatever its size. Only regular files are read, and
// never more than a bound, so that a device or a huge file in a file's place costs nothing.
#pragma once

#include "platform/rtl/System.h"
#include "platform/rtl/UniqueFd.h"

#include <cstdint>
#include <vector>

// Lines end at carriage return, line feed or both; empty lines are passed over. A line cut in
// two by the byte bound is not given.
class TReverseLines {
public:
    // Reads at most maxBytes, none of them before the offset `from`. A file that cannot be
    // opened (OpenRegularFile) gives no lines, and Error() tells why.
    TReverseLines(const AnsiString& fileName, std::int64_t maxBytes, std::int64_t from = 0);
    ~TReverseLines();
    TReverseLines(const TReverseLines&) = delete;
    TReverseLines& operator=(const TReverseLines&) = delete;

    // The errno of the failed open; 0 when the file is open.
    int Error() const { return FError; }
    // The next line towards the start; false when there is none.
    bool Next(AnsiString& line);

private:
    bool ReadPreviousBlock();

    static constexpr std::int64_t BlockSize = 64 * 1024;
    UniqueFd FHandle;
    int FError = 0;
    // Nothing before this offset is read; FCut: the byte before it is inside a line.
    std::int64_t FFloor = 0;
    bool FCut = false;
    std::int64_t FPos = 0;
    AnsiString FBlock;
    std::size_t FEnd = 0;
    // Pieces of a line that runs over block borders, the latest piece first.
    std::vector<AnsiString> FCarry;
};
