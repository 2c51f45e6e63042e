// Names compared without regard to the case of ASCII letters, as form files and resources name
// properties, classes and colours: a comparison, a hash, and tables from such names to values
// for the lookups that happen on every window a form builds.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

inline char FoldNameChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
    return true;
}

struct TNameHash {
    std::size_t operator()(std::string_view name, std::size_t h = 14695981039346656037ull) const {
        for (char c : name) h = (h ^ static_cast<unsigned char>(FoldNameChar(c))) * 1099511628211ull;
        return h;
    }
};

struct TNameEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// The names are views: whatever they point into must outlive the map.
template <typename T>
using TNameMap = std::unordered_map<std::string_view, T, TNameHash, TNameEqual>;

// A table filled once and then only read, for the hottest lookups: open addressing over a
// power-of-two array whose slots keep each name's hash, so that a lookup hashes the name once
// and mostly compares one name. The names are views, as in TNameMap.
template <typename T> class TNameTable {
public:
    // A name given twice keeps its first value.
    void Add(std::string_view name, T value) {
        if ((FCount + 1) * 4 > FSlots.size() * 3) Grow();
        const std::size_t hash = TNameHash()(name);
        TSlot& slot = FSlots[Place(FSlots, name, hash)];
        if (slot.Used) return;
        slot = TSlot{hash, name, std::move(value), true};
        ++FCount;
    }
    const T* Find(std::string_view name) const {
        if (FSlots.empty()) return nullptr;
        const TSlot& slot = FSlots[Place(FSlots, name, TNameHash()(name))];
        return slot.Used ? &slot.Value : nullptr;
    }

private:
    struct TSlot {
        std::size_t Hash = 0;
        std::string_view Name;
        T Value{};
        bool Used = false;
    };
    // The slot holding the name, or the free slot where it would go.
    static std::size_t Place(const std::vector<TSlot>& slots, std::string_view name,
                             std::size_t hash) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = slots[i];
            if (!slot.Used || (slot.Hash == hash && SameName(slot.Name, name))) return i;
        }
    }
    void Grow() {
        std::vector<TSlot> old(FSlots.empty() ? 16 : FSlots.size() * 2);
        old.swap(FSlots);
        for (TSlot& slot : old)
            if (slot.Used) FSlots[Place(FSlots, slot.Name, slot.Hash)] = std::move(slot);
    }

    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
};

// Items by name where the set changes as it is used and a name may be given to two items (the
// components an owner holds): open addressing over a power-of-two array of (hash, item)
// slots, so that a lookup mostly touches one cache line and, for a name not held, no item at
// all. The slot comes from the high bits of the hash times a constant, as the low bits of the
// name hash vary little between names that differ in their last characters. T has Name();
// an item is removed under the name it was added with, so it leaves before its name changes.
// Removal shifts the later slots of its run back, so no removed slot is left to step over.
template <typename T> class TNameMultiIndex {
public:
    void Add(T* item) {
        if ((FCount + 1) * 4 > FSlots.size() * 3) Grow();
        Put({TNameHash()(item->Name()), item});
        ++FCount;
    }
    void Remove(const T* item) {
        if (FCount == 0) return;
        const std::size_t mask = FSlots.size() - 1;
        std::size_t hole = Home(TNameHash()(item->Name()));
        for (; FSlots[hole].Item != item; hole = (hole + 1) & mask)
            if (!FSlots[hole].Item) return;
        // A later slot of the run moves into the hole unless its home lies after the hole.
        for (std::size_t i = (hole + 1) & mask; FSlots[i].Item; i = (i + 1) & mask) {
            if (((i - Home(FSlots[i].Hash)) & mask) >= ((i - hole) & mask)) {
                FSlots[hole] = FSlots[i];
                hole = i;
            }
        }
        FSlots[hole] = TSlot{};
        --FCount;
    }
    // The item of that name, or null; several is set where more than one has it.
    T* Find(std::string_view name, bool& several) const {
        several = false;
        if (FCount == 0) return nullptr;
        const std::size_t hash = TNameHash()(name), mask = FSlots.size() - 1;
        T* found = nullptr;
        for (std::size_t i = Home(hash); FSlots[i].Item; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Hash != hash || !SameName(slot.Item->Name(), name)) continue;
            if (found) return several = true, found;
            found = slot.Item;
        }
        return found;
    }
    std::size_t Count() const { return FCount; }
    // Asks for the slot where a lookup of the name starts, to have it in the cache by then. The
    // compiler drops a prefetch whose address only a loop computes; the empty asm keeps it.
    void Prefetch(std::string_view name) const {
        if (FSlots.empty()) return;
        const TSlot* slot = &FSlots[Home(TNameHash()(name))];
        asm volatile("" : "+r"(slot));
        __builtin_prefetch(slot);
    }

private:
    struct TSlot {
        std::size_t Hash = 0;
        T* Item = nullptr;
    };
    std::size_t Home(std::size_t hash) const {
        return std::size_t((hash * 0x9E3779B97F4A7C15ull) >> FShift);
    }
    void Put(const TSlot& slot) {
        const std::size_t mask = FSlots.size() - 1;
        std::size_t i = Home(slot.Hash);
        while (FSlots[i].Item) i = (i + 1) & mask;
        FSlots[i] = slot;
    }
    void Grow() {
        std::vector<TSlot> old(FSlots.empty() ? 8 : FSlots.size() * 2);
        old.swap(FSlots);
        FShift = 64 - std::countr_zero(FSlots.size());
        for (const TSlot& slot : old)
            if (slot.Item) Put(slot);
    }

    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
    int FShift = 64;
};
