// TStringList (declared in Lists.h): texts with attached objects, optionally sorted, with
// change notification.
#include "platform/rtl/Lists.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

NV_IMPLEMENT_CLASS(TStringList, TStrings)

TStringList::~TStringList() {
    // Handlers are dropped first so that clearing during destruction notifies no one; owned
    // objects are still deleted.
    OnChange = nullptr;
    OnChanging = nullptr;
    Clear();
}

void TStringList::EndUpdate() {
    TStrings::EndUpdate();
    // Only the EndUpdate that brings the count back to 0 fires the one deferred Changed, and only
    // when a change was recorded meanwhile.
    if (UpdateCount() == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        Changed();
    }
}

int TStringList::Compare(const AnsiString& a, const AnsiString& b) const {
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

AnsiString TStringList::Get(int index) const { return StringAt(index); }

const AnsiString& TStringList::StringAt(int index) const {
    CheckIndex(index, FList.Count());
    return FList[index].Text;
}

void TStringList::CheckUnsorted() const {
    if (FSorted) throw EListError("Operation not allowed on sorted list");
}

void TStringList::Put(int index, const AnsiString& s) {
    // A sorted list refuses a new text at an index, since it could break the order.
    CheckUnsorted();
    CheckIndex(index, FList.Count());
    Changing();
    FList[index].Text = s;
    Changed();
}

TObject* TStringList::GetObject(int index) const {
    CheckIndex(index, FList.Count());
    return FList[index].Object;
}

void TStringList::PutObject(int index, TObject* object) {
    CheckIndex(index, FList.Count());
    Changing();
    FList[index].Object = object;
    Changed();
}

void TStringList::InsertItem(int index, const AnsiString& s, TObject* object) {
    Changing();
    FList.Insert(index, s, object);
    Changed();
}

void TStringList::Insert(int index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const AnsiString& s, TObject* object) {
    CheckUnsorted();
    // Count() itself is a valid index here, which appends.
    CheckIndex(index, FList.Count() + 1);
    InsertItem(index, s, object);
}

int TStringList::Add(const AnsiString& s) { return AddItem(s, nullptr); }

int TStringList::AddObject(const AnsiString& s, TObject* object) { return AddItem(s, object); }

// A sorted list that ignores duplicates answers the line it has, and keeps that line's object.
int TStringList::AddItem(const AnsiString& s, TObject* object) {
    if (!FSorted) {
        InsertItem(Count(), s, object);
        return Count() - 1;
    }
    int index = 0;
    if (Find(s, index)) {
        // With dupAccept the search falls through, and the line goes in at the index Find gave.
        if (Duplicates == dupIgnore) return index;
        if (Duplicates == dupError) throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Delete(int index) {
    CheckIndex(index, FList.Count());
    Changing();
    TObject* object = FList[index].Object;
    FList.Erase(index);
    // The line leaves the list before its owned object is deleted.
    if (OwnsObjects) delete object;
    Changed();
}

void TStringList::Clear() {
    if (FList.Empty()) return;
    Changing();
    // Swapping into a local empties the list before owned objects are deleted; the local's
    // destructor then frees the lines.
    TStringListItems old;
    old.Swap(FList);
    if (OwnsObjects)
        for (int i = 0; i < old.Count(); ++i) delete old[i].Object;
    Changed();
}

void TStringList::SetText(const AnsiString& text) {
    // Wrapping the base SetText in an update turns its many additions into one Changed.
    BeginUpdate();
    TStrings::SetText(text);
    EndUpdate();
}

int TStringList::IndexOf(const AnsiString& s) const {
    if (!FSorted) {
        for (int i = 0; i < Count(); ++i)
            if (Compare(FList[i].Text, s) == 0) return i;
        return -1;
    }
    int index = 0;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const AnsiString& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = Compare(FList[mid].Text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Other settings stop at the first match. dupAccept keeps narrowing left, so index
                // ends at the first equal line: in a, b, b, c, finding b gives 1. When nothing
                // matches, index is the insertion point: b in a, c gives 1.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    if (Count() < 2) return;
    Changing();
    // Stable, so lines that compare equal keep their order.
    FList.StableSort([this](const TStringItem& a, const TStringItem& b) {
        return Compare(a.Text, b.Text) < 0;
    });
    Changed();
}

void TStringList::Exchange(int a, int b) {
    CheckIndex(a, Count());
    CheckIndex(b, Count());
    Changing();
    std::swap(FList[a], FList[b]);
    Changed();
}

void TStringList::Move(int from, int to) {
    // Equal indices return before any index check or notification.
    if (from == to) return;
    CheckUnsorted();
    CheckIndex(from, Count());
    CheckIndex(to, Count());
    Changing();
    FList.Move(from, to);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (value == FSorted) return;
    // Sort runs before FSorted is set. Turning sorting off keeps the current order.
    if (value) Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    // A sorted list is re-sorted under the new comparison.
    if (FSorted) Sort();
}
