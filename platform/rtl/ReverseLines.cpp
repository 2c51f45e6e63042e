// TReverseLines: blocks read with pread from the end towards the bound, lines cut out of each
// block from its end, and the pieces of a line that spans blocks joined in file order.
#include "platform/rtl/ReverseLines.h"

#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

} // namespace

TReverseLines::TReverseLines(const AnsiString& fileName, std::int64_t maxBytes,
                             std::int64_t from) {
    FHandle = UniqueFd(OpenRegularFile(fileName, O_RDONLY));
    struct stat st {};
    if (!FHandle.Valid() || fstat(FHandle.Get(), &st) != 0) {
        FError = errno;
        return;
    }
    FPos = st.st_size;
    FFloor = std::clamp<std::int64_t>(FPos - std::max<std::int64_t>(maxBytes, 0), from, FPos);
    char before = '\n';
    FCut = FFloor > from && pread(FHandle.Get(), &before, 1, FFloor - 1) == 1 && !IsLineEnd(before);
}

TReverseLines::~TReverseLines() = default;

bool TReverseLines::Next(AnsiString& line) {
    for (;;) {
        std::size_t cut = FEnd;
        while (cut > 0 && !IsLineEnd(FBlock[cut - 1])) --cut;
        if (cut > 0 || FPos == FFloor) {
            const bool atStart = cut == 0;
            // The first line of a bounded read may be the end of a longer one.
            if (atStart && FCut) return false;
            line = FBlock.substr(cut, FEnd - cut);
            for (auto piece = FCarry.rbegin(); piece != FCarry.rend(); ++piece) line += *piece;
            FCarry.clear();
            FEnd = atStart ? 0 : cut - 1;
            if (!line.empty()) return true;
            if (atStart) return false;
            continue;
        }
        // The block holds no line end before FEnd: the line goes on in the block before.
        if (FEnd > 0) FCarry.push_back(FBlock.substr(0, FEnd));
        if (!ReadPreviousBlock()) return false;
    }
}

bool TReverseLines::ReadPreviousBlock() {
    const std::int64_t size = std::min(BlockSize, FPos - FFloor);
    FPos -= size;
    FBlock.resize(std::size_t(size));
    FEnd = FBlock.size();
    std::size_t done = 0;
    while (done < FBlock.size()) {
        const ssize_t n = pread(FHandle.Get(), FBlock.data() + done, FBlock.size() - done,
                                off_t(FPos + std::int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        // A file cut shorter while it is read ends the lines here.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}
