// The lines a log window has shown but not yet put in its list or its day file, oldest first,
// kept as the bytes the day file takes: each line followed by a line feed, back to back. Most
// of a flood's lines go from here to the file in one append and never into the list, so they
// cost no string of their own. Main thread only.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>
#include <string_view>
#include <vector>

class TFreshLines {
public:
    void Add(const AnsiString& line);
    std::size_t Count() const { return vEnds.size(); }
    bool Empty() const { return vEnds.empty(); }
    // The line without its line feed.
    std::string_view Line(std::size_t index) const;
    // Every line with its line feed, and where each ends there.
    const AnsiString& Bytes() const { return asBytes; }
    const std::vector<std::size_t>& Ends() const { return vEnds; }
    // Empties it; the room stays unless a drain made it large.
    void Clear();

private:
    AnsiString asBytes;
    std::vector<std::size_t> vEnds;
};
