// The component: an object with an owner that frees it, a name unique among its owner's
// components, a state (loading, designing, destroying) and free notification, so that any
// component holding a pointer to another learns when that one is destroyed.
#pragma once

#include "platform/rtl/NameIndex.h"
#include "platform/rtl/Object.h"

#include <string_view>
#include <vector>

class EComponentError : public Exception {
    using Exception::Exception;
};

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,    // properties are being read; Loaded ends it
    csReading = 1u << 1,    // the reader is applying this component's properties
    csWriting = 1u << 2,
    csDestroying = 1u << 3, // the destructor has started
    csDesigning = 1u << 4,  // held by a designer or previewer: shown, never run
};

class TComponentState {
public:
    bool Contains(TComponentStateFlag f) const { return (FBits & f) != 0; }
    void Include(TComponentStateFlag f) { FBits |= f; }
    void Exclude(TComponentStateFlag f) { FBits &= ~unsigned(f); }
    bool Empty() const { return FBits == 0; }

private:
    unsigned FBits = 0;
};

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
    NV_CLASS(TComponent, TPersistent)
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return int(FComponents.size()); }
    int GetComponentCount() const { return ComponentCount(); }
    // Raises EListError for an index out of range.
    TComponent* Components(int index) const;
    int ComponentIndex() const;
    // Takes ownership of the component (removing it from its previous owner first).
    void InsertComponent(TComponent* component);
    // Gives up ownership without destroying the component.
    void RemoveComponent(TComponent* component);
    // An owned component by name, without regard to case; null when there is none.
    TComponent* FindComponent(const AnsiString& name) const;
    // Destroys the owned components, last inserted first.
    void DestroyComponents();

    const AnsiString& Name() const { return FName; }
    const AnsiString& GetName() const { return FName; }
    // Raises EComponentError for a name that is not an identifier or not unique.
    virtual void SetName(const AnsiString& newName);
    // Assigns the name without the identifier check; it must still be unique.
    void SetNameUnchecked(const AnsiString& newName);
    static bool IsValidIdent(const AnsiString& name);

    int Tag() const { return FTag; }
    int GetTag() const { return FTag; }
    void SetTag(int value) { FTag = value; }

    TComponentState ComponentState() const { return FComponentState; }
    // Marks this component and everything it owns as designed (or not). A component inserted
    // into a designed owner is designed from then on; one designed opens no socket, starts no
    // thread and makes no file or folder, and looks as it would run.
    void SetDesigning(bool value);

    // Asks to be told (Notification opRemove) when the component is destroyed.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Called once the whole form holding the component has been read; ends csLoading.
    virtual void Loaded();

    // Visual parent, for components that have one (controls): the form reader sets it to the
    // component that encloses this one in the form file; the writer nests children under it.
    virtual bool HasParent() const { return false; }
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent* value) { (void)value; }

    static void DeclareClass(TClassInfo& info);

protected:
    // Told when a component this one watches (or owns) is inserted or destroyed. The base
    // version forgets a destroyed component and passes the news on to the owned components.
    virtual void Notification(TComponent* component, TOperation operation);
    // Assigns the name with no check at all.
    void ChangeName(const AnsiString& newName);
    void ValidateRename(TComponent* component, const AnsiString& curName,
                        const AnsiString& newName) const;

private:
    friend class TReader;
    void Destroying();
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    void Unlink(TComponent* component);
    void IndexName(TComponent* component);
    void UnindexName(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    // The owned components by name, so that finding one (and checking a name is free) does not
    // scan the list; a component is taken out before its name changes. Two of one name exist
    // only where ChangeName skipped the check.
    TNameMultiIndex<TComponent> FNameIndex;
    std::vector<TComponent*> FFreeNotifies;
    AnsiString FName;
    int FTag = 0;
    TComponentState FComponentState;
};
