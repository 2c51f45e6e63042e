// TList (declared in Lists.h): an ordered list of untyped pointers with checked indexes.
#include "platform/rtl/Lists.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

NV_IMPLEMENT_CLASS(TList, TObject)

void TList::Check(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
}

int TList::Add(void* item) {
    FItems.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    // Unlike Check, an index equal to Count() is allowed here and appends: with 3 items, Insert(3,
    // p) makes p the fourth.
    if (index < 0 || index > Count()) throw EListError(Format("List index out of bounds (%d)", index));
    FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index) {
    Check(index);
    FItems.erase(FItems.begin() + index);
}

int TList::Remove(void* item) {
    int index = IndexOf(item);
    // Only the first match goes; the result is its former index, or -1 when the item is absent.
    if (index >= 0) Delete(index);
    return index;
}

int TList::IndexOf(void* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int a, int b) {
    Check(a);
    Check(b);
    std::swap(FItems[a], FItems[b]);
}

void TList::Move(int from, int to) {
    if (from == to) return;
    Check(from);
    Check(to);
    // Both indexes are checked against the count before the erase, and `to` still lands right
    // after it: with 4 items, Move(0, 3) makes the first item the last.
    void* item = FItems[from];
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
}

// Every null entry goes and later items shift down, so indexes taken before Pack may no longer
// match.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

void* TList::Get(int index) const {
    Check(index);
    return FItems[index];
}

void TList::Put(int index, void* item) {
    Check(index);
    FItems[index] = item;
}
