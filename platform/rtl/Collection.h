// Collections: an ordered list of items of one class, each item knowing its collection and
// index; the collection creates and destroys its items. A collection owned by a component is
// stored in form files as  Prop = < item ... end >.
#pragma once

#include "platform/rtl/Object.h"

#include <vector>

class TCollection;

class TCollectionItem : public TPersistent {
    NV_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* collection);
    // Destroying an item takes it out of its collection.
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    // Moves the item into another collection (or none).
    void SetCollection(TCollection* collection);
    int Index() const;
    void SetIndex(int value);
    int ID() const { return FID; }
    virtual AnsiString GetDisplayName() const;

protected:
    // Tells the collection that this item (allItems false) or every item changed.
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

using TCollectionItemClass = TClass;

class TCollection : public TPersistent {
    NV_CLASS(TCollection, TPersistent)
public:
    // itemClass must derive from TCollectionItem and be registered with a creator that
    // takes a collection (see NV_IMPLEMENT_ITEM_CLASS).
    explicit TCollection(TCollectionItemClass itemClass);
    ~TCollection() override;

    TCollectionItemClass ItemClass() const { return FItemClass; }
    int Count() const { return int(FItems.size()); }
    // Raises EListError for an index out of range.
    TCollectionItem* Items(int index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    TCollectionItem* FindItemID(int id) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Copies the items of another collection of a fitting class through the items' Assign.
    void Assign(TPersistent* source) override;
    virtual TPersistent* GetOwner() const { return nullptr; }

protected:
    // Called after a change: item is the changed item, or null when the whole list changed.
    // Not called while an update is open; EndUpdate reports the whole list once.
    virtual void Update(TCollectionItem* item);
    // Called when an item joins (opInsert-like) or leaves the collection.
    virtual void Notify(TCollectionItem* item, bool added);
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TCollectionItemClass FItemClass;
    std::vector<TCollectionItem*> FItems;
    int FUpdateCount = 0;
    int FNextID = 0;
};

// A collection with an owner: what form files and designers use for a component's list.
class TOwnedCollection : public TCollection {
    NV_CLASS(TOwnedCollection, TCollection)
public:
    TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
        : TCollection(itemClass), FOwner(owner) {}
    TPersistent* GetOwner() const override { return FOwner; }

private:
    TPersistent* FOwner;
};

namespace nv_detail {
using TItemCreator = TCollectionItem* (*)(TCollection*);
// Registers the way to create items of a class for collections (see NV_IMPLEMENT_ITEM_CLASS).
void RegisterItemCreator(TClass cls, TItemCreator create);
TItemCreator FindItemCreator(TClass cls);
template <typename T> struct TItemRegistrar {
    explicit TItemRegistrar(TClass cls) {
        RegisterItemCreator(cls, [](TCollection* c) -> TCollectionItem* { return new T(c); });
    }
};
} // namespace nv_detail

// In the item class's .cpp instead of NV_IMPLEMENT_CLASS(_PROPS): class identity plus the
// creator a collection uses to add items of this class.
#define NV_IMPLEMENT_ITEM_CLASS(Self, Base)                                                    \
    NV_IMPLEMENT_CLASS(Self, Base)                                                             \
    static nv_detail::TItemRegistrar<Self> Self##ItemRegistrar(Self::StaticClass());
#define NV_IMPLEMENT_ITEM_CLASS_PROPS(Self, Base)                                              \
    NV_IMPLEMENT_CLASS_PROPS(Self, Base)                                                       \
    static nv_detail::TItemRegistrar<Self> Self##ItemRegistrar(Self::StaticClass());
