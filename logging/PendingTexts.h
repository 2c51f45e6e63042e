// Texts waiting to be shown by a log window, each with the time it was logged, kept back to
// back in blocks of bytes: logging a text copies it in, showing it copies it out, and neither
// allocates once blocks are at hand. A flood therefore hands no heap object from the logging
// threads to the main thread, whose frees would otherwise meet the loggers' allocations on the
// allocator's lock once a line.
// Threads: none of its own; the log queue holds one under its lock for the loggers to fill and
// one on the main thread to read, and moves the filled blocks from one to the other in one step.
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>
#include <memory>
#include <vector>

// One text as it was logged.
struct TPendingText {
    TDateTime Time = 0;
    AnsiString Text;
};

class TPendingTexts {
public:
    // Puts the text behind the last one.
    void Append(TDateTime time, const AnsiString& text);
    // Copies the oldest text not read yet into `into` (reusing its room); false when all have
    // been read.
    bool Next(TPendingText& into);
    // Whether every text has been read (or none was appended).
    bool Exhausted() const;
    // Takes over every text of `from`, which ends empty, after handing it the blocks read here
    // to fill again (a few; the rest go to `freed`, to be freed outside the caller's lock).
    // Only when every text here has been read.
    void TakeAll(TPendingTexts& from, std::vector<std::unique_ptr<char[]>>& freed);

private:
    struct TBlock {
        std::unique_ptr<char[]> Bytes;
        std::size_t Capacity = 0;
        std::size_t Used = 0;
    };
    TBlock& Room(std::size_t bytes);

    std::vector<TBlock> vBlocks;
    // Blocks emptied, kept to be filled again.
    std::vector<TBlock> vSpare;
    // Where the next text to read starts.
    std::size_t szBlock = 0;
    std::size_t szOffset = 0;
};
