// Pending texts in blocks: each text is its time, its length and its bytes, back to back.
#include "logging/PendingTexts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A block holds a few hundred lines of the usual length; a longer text gets a block of its own.
constexpr std::size_t kBlockBytes = 16 * 1024;
// Blocks kept for filling again: enough for a steady flood, little for a window that rests.
constexpr std::size_t kSpareBlocks = 4;
constexpr std::size_t kHeader = sizeof(TDateTime) + sizeof(std::size_t);

} // namespace

TPendingTexts::TBlock& TPendingTexts::Room(std::size_t bytes) {
    if (!vBlocks.empty() && vBlocks.back().Capacity - vBlocks.back().Used >= bytes)
        return vBlocks.back();
    if (bytes <= kBlockBytes && !vSpare.empty()) {
        vBlocks.push_back(std::move(vSpare.back()));
        vSpare.pop_back();
    } else {
        TBlock block;
        block.Capacity = std::max(bytes, kBlockBytes);
        block.Bytes.reset(new char[block.Capacity]);
        vBlocks.push_back(std::move(block));
    }
    vBlocks.back().Used = 0;
    return vBlocks.back();
}

void TPendingTexts::Append(TDateTime time, const AnsiString& text) {
    const std::size_t length = text.size();
    TBlock& block = Room(kHeader + length);
    char* at = block.Bytes.get() + block.Used;
    std::memcpy(at, &time, sizeof time);
    std::memcpy(at + sizeof time, &length, sizeof length);
    std::memcpy(at + kHeader, text.data(), length);
    block.Used += kHeader + length;
}

bool TPendingTexts::Next(TPendingText& into) {
    while (szBlock < vBlocks.size() && szOffset == vBlocks[szBlock].Used) {
        ++szBlock;
        szOffset = 0;
    }
    if (szBlock == vBlocks.size()) return false;
    const char* at = vBlocks[szBlock].Bytes.get() + szOffset;
    std::size_t length;
    std::memcpy(&into.Time, at, sizeof into.Time);
    std::memcpy(&length, at + sizeof into.Time, sizeof length);
    into.Text.assign(at + kHeader, length);
    szOffset += kHeader + length;
    return true;
}

bool TPendingTexts::Exhausted() const {
    for (std::size_t i = szBlock; i < vBlocks.size(); ++i)
        if (vBlocks[i].Used > (i == szBlock ? szOffset : 0)) return false;
    return true;
}

void TPendingTexts::TakeAll(TPendingTexts& from, std::vector<std::unique_ptr<char[]>>& freed) {
    for (TBlock& block : vBlocks) {
        if (block.Capacity == kBlockBytes && from.vSpare.size() < kSpareBlocks)
            from.vSpare.push_back(std::move(block));
        else
            freed.push_back(std::move(block.Bytes));
    }
    vBlocks.clear();
    vBlocks.swap(from.vBlocks);
    szBlock = 0;
    szOffset = 0;
}
