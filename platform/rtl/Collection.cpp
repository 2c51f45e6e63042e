// Collections and their items: creation through the item class, removal on destruction,
// update brackets and change hooks.
#include "platform/rtl/Collection.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace nv_detail {

// The lock guards the creator map, which the static TItemRegistrar objects of several files fill
// while the program starts.
static std::mutex gCreatorLock;

// Being a function-local static, the map is built on first use, so registrations from other files'
// static initializers always find it ready.
static std::map<TClass, TItemCreator>& Creators() {
    static std::map<TClass, TItemCreator> creators;
    return creators;
}

void RegisterItemCreator(TClass cls, TItemCreator create) {
    std::lock_guard guard(gCreatorLock);
    // Registering a class again replaces its creator.
    Creators()[cls] = create;
}

TItemCreator FindItemCreator(TClass cls) {
    std::lock_guard guard(gCreatorLock);
    auto it = Creators().find(cls);
    // A class that was never registered gives null, which Add turns into an EListError.
    return it == Creators().end() ? nullptr : it->second;
}

} // namespace nv_detail

NV_IMPLEMENT_ITEM_CLASS(TCollectionItem, TPersistent)
NV_IMPLEMENT_CLASS(TCollection, TPersistent)
NV_IMPLEMENT_CLASS(TOwnedCollection, TCollection)

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Leaving the collection here is what makes Delete and Clear work by plain delete: RemoveItem
// notifies, erases the item and reports the change.
TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

// Moving an item appends it at the end of the new collection with a new ID, so its old ID and
// index are not kept.
void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& items = FCollection->FItems;
    // The search is linear in the item count.
    return int(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int value) {
    int current = Index();
    if (current < 0 || value == current) return;
    auto& items = FCollection->FItems;
    // The target is clamped. In a list of 3, SetIndex(10) on item 0 erases it and reinserts it at
    // 2. The whole list is reported as changed.
    value = std::clamp(value, 0, int(items.size()) - 1);
    items.erase(items.begin() + current);
    items.insert(items.begin() + value, this);
    Changed(true);
}

AnsiString TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::Changed(bool allItems) {
    // While an update is open, no report is made; EndUpdate reports the whole list once instead.
    if (FCollection && FCollection->FUpdateCount == 0)
        FCollection->Update(allItems ? nullptr : this);
}

TCollection::TCollection(TCollectionItemClass itemClass) : FItemClass(itemClass) {
    // A null item class also raises.
    if (!itemClass || !itemClass->InheritsFrom(TCollectionItem::StaticClass()))
        throw EListError("A collection needs an item class derived from TCollectionItem");
}

TCollection::~TCollection() {
    // Clear's EndUpdate then brings the count back to 1, not 0, so no Update is issued during
    // destruction.
    FUpdateCount = 1; // no change reports while the list is taken apart
    Clear();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[std::size_t(index)];
}

TCollectionItem* TCollection::Add() {
    nv_detail::TItemCreator create = nv_detail::FindItemCreator(FItemClass);
    if (!create)
        throw EListError(AnsiString("Cannot create items of class ") + FItemClass->Name);
    // The creator constructs the item with this collection, and its constructor inserts it. When
    // create returns, the item is already last in the list and has its ID.
    TCollectionItem* item = create(this);
    Changed();
    return item;
}

TCollectionItem* TCollection::Insert(int index) {
    // The bracket folds Add's report and SetIndex's report into the single one EndUpdate issues.
    // On an exception, the bracket is closed before rethrowing, and an item already added stays in
    // the list.
    BeginUpdate();
    TCollectionItem* item = nullptr;
    try {
        item = Add();
        item->SetIndex(index);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return item;
}

// Items raises for a bad index; the item's destructor removes it from the list.
void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
    if (FItems.empty()) return;
    BeginUpdate();
    while (!FItems.empty()) delete FItems.back();
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    // IDs come from FNextID and are not reused within one collection, so at most one item matches.
    for (TCollectionItem* item : FItems)
        if (item->FID == id) return item;
    return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
    // Extra EndUpdate calls are ignored, so the count never goes below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
    if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, bool) {}

void TCollection::InsertItem(TCollectionItem* item) {
    FItems.push_back(item);
    item->FCollection = this;
    // The first item of a collection gets ID 0.
    item->FID = FNextID++;
    Notify(item, true);
}

void TCollection::RemoveItem(TCollectionItem* item) {
    // Notify runs before the erase, so the hook still finds the item in the list.
    Notify(item, false);
    std::erase(FItems, item);
    item->FCollection = nullptr;
    Changed();
}

void TCollection::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TCollection*>(source);
    if (!other) return TPersistent::Assign(source);
    // Assigning a collection to itself returns early, since Clear would otherwise destroy the very
    // items being copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        // The new items are made with this collection's own item class and take their values
        // through each item's Assign.
        for (TCollectionItem* item : other->FItems) Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}
