// The ring of a string list's lines (StringListItems.h).
#include "platform/rtl/StringListItems.h"

namespace {

template <typename T> T* NewBlock(std::size_t size) {
    return static_cast<T*>(::operator new(size * sizeof(T)));
}

} // namespace

// Inside the list, or at an end when the ring is full.
void TStringListItems::InsertSlow(int index, const AnsiString& text, TObject* object) {
    if (std::size_t(FCount) == Capacity()) Grow();
    if (index == 0 || index == FCount) return Insert(index, text, object);
    TStringItem item{text, object};
    if (index < FCount - index) {
        // The ring starts a slot earlier and the lines before index move one place forward.
        FHead = (FHead - 1) & (Capacity() - 1);
        new (At(0)) TStringItem(std::move(*At(1)));
        for (int i = 1; i < index; ++i) *At(i) = std::move(*At(i + 1));
    } else {
        new (At(FCount)) TStringItem(std::move(*At(FCount - 1)));
        for (int i = FCount - 1; i > index; --i) *At(i) = std::move(*At(i - 1));
    }
    *At(index) = std::move(item);
    ++FCount;
}

void TStringListItems::EraseSlow(int index) {
    if (index < FCount - 1 - index) {
        for (int i = index; i > 0; --i) *At(i) = std::move(*At(i - 1));
        return Erase(0);
    }
    for (int i = index; i < FCount - 1; ++i) *At(i) = std::move(*At(i + 1));
    Erase(FCount - 1);
}

void TStringListItems::Move(int from, int to) {
    if (from == to) return;
    TStringItem item = std::move(*At(from));
    if (from < to)
        for (int i = from; i < to; ++i) *At(i) = std::move(*At(i + 1));
    else
        for (int i = from; i > to; --i) *At(i) = std::move(*At(i - 1));
    *At(to) = std::move(item);
}

// Only a full ring grows. Its blocks keep their order from the block holding the first line;
// that block also holds the last lines, in the slots before the first, and those move to the
// first new block, which follows the old ones.
void TStringListItems::Grow() {
    const std::size_t count = FBlocks.size();
    std::vector<TStringItem*> blocks;
    blocks.reserve(count ? 2 * count : 1);
    try {
        for (std::size_t i = 0; i < (count ? count : 1); ++i)
            blocks.push_back(NewBlock<TStringItem>(kBlockSize));
    } catch (...) {
        for (TStringItem* block : blocks) ::operator delete(block);
        throw;
    }
    if (count == 0) {
        FBlocks.swap(blocks);
        FHead = 0;
        return;
    }
    std::vector<TStringItem*> order;
    order.reserve(2 * count);
    const std::size_t first = FHead >> kBlockShift, offset = FHead & (kBlockSize - 1);
    for (std::size_t i = 0; i < count; ++i) order.push_back(FBlocks[(first + i) % count]);
    TStringItem* const wrapped = order.front();
    for (std::size_t i = 0; i < offset; ++i) {
        new (blocks.front() + i) TStringItem(std::move(wrapped[i]));
        wrapped[i].~TStringItem();
    }
    order.insert(order.end(), blocks.begin(), blocks.end());
    FBlocks.swap(order);
    FHead = offset;
}

void TStringListItems::Release() noexcept {
    for (int i = 0; i < FCount; ++i) At(i)->~TStringItem();
    for (TStringItem* block : FBlocks) ::operator delete(block);
    FBlocks.clear();
    FHead = 0;
    FCount = 0;
}
