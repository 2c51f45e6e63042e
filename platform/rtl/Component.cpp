// Ownership, names, state and free notification of components.
#include "platform/rtl/Component.h"

#include "platform/rtl/ClassBuilder.h"

#include <algorithm>
#include <cctype>

NV_IMPLEMENT_CLASS_PROPS(TComponent, TPersistent)

void TComponent::DeclareClass(TClassInfo& info) {
    TClassBuilder<TComponent> b(info);
    b.Text("Name", &TComponent::GetName, &TComponent::SetName);
    b.Integer("Tag", &TComponent::GetTag, &TComponent::SetTag, 0);
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // A notified component may remove itself (or others) from the list while it is told.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        std::erase(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
    if (FComponentState.Contains(csDestroying)) return;
    FComponentState.Include(csDestroying);
    for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        Remove(last);
        delete last;
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FComponents[std::size_t(index)];
}

int TComponent::ComponentIndex() const {
    if (!FOwner) return -1;
    auto& list = FOwner->FComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int(it - list.begin());
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->FOwner == this) return;
    ValidateRename(component, "", component->FName);
    if (component->FOwner) component->FOwner->RemoveComponent(component);
    Insert(component);
    // What a designer holds is designed, also what is made later with it as owner: a
    // component knows it in its own constructor already and starts nothing a program would.
    if (FComponentState.Contains(csDesigning)) component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->FOwner != this) return;
    Notification(component, opRemove);
    Remove(component);
}

void TComponent::Insert(TComponent* component) {
    FComponents.push_back(component);
    component->FOwner = this;
    IndexName(component);
}

// Components mostly leave last first (an owner's teardown), so the search starts at the back.
void TComponent::Remove(TComponent* component) {
    UnindexName(component);
    const auto it = std::find(FComponents.rbegin(), FComponents.rend(), component);
    if (it != FComponents.rend()) FComponents.erase(std::next(it).base());
    component->FOwner = nullptr;
}

void TComponent::IndexName(TComponent* component) {
    if (!component->FName.empty()) FNameIndex.Add(component);
}

void TComponent::UnindexName(TComponent* component) {
    if (!component->FName.empty()) FNameIndex.Remove(component);
}

void TComponent::ChangeName(const AnsiString& newName) {
    if (FOwner) FOwner->UnindexName(this);
    FName = newName;
    if (FOwner) FOwner->IndexName(this);
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
    if (name.empty()) return nullptr;
    bool several = false;
    TComponent* found = FNameIndex.Find(name, several);
    if (!several) return found;
    // One name given twice without the check: the first in order, as a scan would find it.
    for (TComponent* c : FComponents)
        if (SameName(c->FName, name)) return c;
    return nullptr;
}

bool TComponent::IsValidIdent(const AnsiString& name) {
    if (name.empty()) return false;
    auto lead = [](unsigned char ch) { return std::isalpha(ch) || ch == '_'; };
    if (!lead(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](unsigned char ch) {
        return lead(ch) || std::isdigit(ch);
    });
}

void TComponent::ValidateRename(TComponent* component, const AnsiString& curName,
                                const AnsiString& newName) const {
    if (newName.empty() || SameName(curName, newName)) return;
    TComponent* existing = FindComponent(newName);
    if (existing && existing != component)
        throw EComponentError("A component named " + newName + " already exists");
}

void TComponent::SetName(const AnsiString& newName) {
    if (newName == FName) return;
    if (!newName.empty() && !IsValidIdent(newName))
        throw EComponentError("Component name \"" + newName +
                              "\" is not a valid component name");
    SetNameUnchecked(newName);
}

void TComponent::SetNameUnchecked(const AnsiString& newName) {
    if (FOwner) FOwner->ValidateRename(this, FName, newName);
    ChangeName(newName);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
    for (TComponent* c : FComponents) c->SetDesigning(value);
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    // The link is mutual, so that whichever goes first tells the other.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto& theirs = component->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    Unlink(component);
    component->Unlink(this);
}

void TComponent::Unlink(TComponent* component) { std::erase(FFreeNotifies, component); }

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // Components read from one form meet each other in Loaded. While this one is read, an
    // arrival is not passed on to everything it already owns: for a form of n components
    // that would be n * n calls.
    if (operation == opInsert && FComponentState.Contains(csLoading)) return;
    // A component may be destroyed while it is told; walk from the end and re-check the size.
    for (std::size_t i = FComponents.size(); i-- > 0;) {
        if (i >= FComponents.size()) continue;
        FComponents[i]->Notification(component, operation);
    }
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }
