// The lines of a string list with their objects, in a ring of slots kept in blocks: a line goes
// in or out at either end without moving any other, one in the middle moves only the lines on
// its shorter side, and any index is two steps away. A log shows its newest line first and
// drops its oldest, so a window of lines costs the same whatever it holds, and the ring only
// grows by whole blocks, never copying one large array into another.
#pragma once

#include "platform/rtl/System.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

class TObject;

struct TStringItem {
    AnsiString Text;
    TObject* Object = nullptr;
};

class TStringListItems {
public:
    TStringListItems() = default;
    ~TStringListItems() { Release(); }
    TStringListItems(const TStringListItems&) = delete;
    TStringListItems& operator=(const TStringListItems&) = delete;

    int Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    // The caller checks the index.
    TStringItem& operator[](int index) { return *At(index); }
    const TStringItem& operator[](int index) const { return *At(index); }

    // Puts a line at index (0 to Count()); the lines from there on move one place on. Nothing
    // changes when room for it cannot be had.
    void Insert(int index, const AnsiString& text, TObject* object) {
        if (std::size_t(FCount) == Capacity() || (index != 0 && index != FCount))
            return InsertSlow(index, text, object);
        // At either end of a ring with room, where a window of lines goes in.
        const std::size_t head = (FHead - std::size_t(index == 0)) & (Capacity() - 1);
        Construct(Slot(index == 0 ? head : head + std::size_t(FCount)), text, object);
        FHead = head;
        ++FCount;
    }
    // Removes the line at index; the lines after it move one place back.
    void Erase(int index) {
        if (index != 0 && index != FCount - 1) return EraseSlow(index);
        Destroy(At(index));
        if (index == 0) FHead = (FHead + 1) & (Capacity() - 1);
        --FCount;
    }
    // Puts the line at `from` at `to`; the lines between move one place towards `from`.
    void Move(int from, int to);
    void Swap(TStringListItems& other) noexcept {
        FBlocks.swap(other.FBlocks);
        FSpare.swap(other.FSpare);
        std::swap(FHead, other.FHead);
        std::swap(FCount, other.FCount);
    }
    // Sorts stably by `less` on the items.
    template <typename Less> void StableSort(Less less);

private:
    static constexpr int kBlockShift = 5;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;
    static constexpr std::size_t kLargestSpare = 1024;

    std::size_t Capacity() const { return FBlocks.size() * kBlockSize; }
    // Slots are raw memory except the Count() of them from FHead on, round the end.
    TStringItem* Slot(std::size_t place) const {
        place &= Capacity() - 1;
        return FBlocks[place >> kBlockShift] + (place & (kBlockSize - 1));
    }
    TStringItem* At(int index) const { return Slot(FHead + std::size_t(index)); }
    void InsertSlow(int index, const AnsiString& text, TObject* object);
    void EraseSlow(int index);
    // Twice the room (a first block when there is none); the lines keep their indices.
    void Grow();
    // Constructs a line in a raw slot, in the memory of the last line removed where it fits.
    void Construct(TStringItem* slot, const AnsiString& text, TObject* object) {
        if (text.size() > FSpare.capacity()) return void(new (slot) TStringItem{text, object});
        FSpare.assign(text);
        new (slot) TStringItem{std::move(FSpare), object};
    }
    // Destroys the line in its slot, keeping the memory of a text of a usual line's size.
    void Destroy(TStringItem* slot) noexcept {
        const std::size_t capacity = slot->Text.capacity();
        if (capacity > FSpare.capacity() && capacity <= kLargestSpare) FSpare.swap(slot->Text);
        slot->~TStringItem();
    }
    void Release() noexcept;

    std::vector<TStringItem*> FBlocks; // a power of two of them, or none
    std::size_t FHead = 0;
    int FCount = 0;
    // A line going out of a window of lines lends its text's memory to the next line coming in.
    AnsiString FSpare;
};

template <typename Less> void TStringListItems::StableSort(Less less) {
    if (FCount < 2) return;
    std::vector<TStringItem> items;
    items.reserve(std::size_t(FCount));
    for (int i = 0; i < FCount; ++i) items.push_back(std::move(*At(i)));
    std::stable_sort(items.begin(), items.end(), less);
    for (int i = 0; i < FCount; ++i) *At(i) = std::move(items[std::size_t(i)]);
}
