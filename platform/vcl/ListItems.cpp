// The list view's data: columns (a collection of captions and widths) and items (rows with a
// caption, sub-items with objects, data, selection and focus), each telling the view to repaint.
#include "platform/vcl/ComCtrls.h"

#include "platform/rtl/ClassBuilder.h"

#include <algorithm>

NV_IMPLEMENT_ITEM_CLASS_PROPS(TListColumn, TCollectionItem)
NV_IMPLEMENT_CLASS(TListColumns, TOwnedCollection)
NV_IMPLEMENT_CLASS(TListItem, TPersistent)
NV_IMPLEMENT_CLASS(TListItems, TPersistent)

TListColumn::TListColumn(TCollection* collection) : TCollectionItem(collection) {}

void TListColumn::SetCaption(const AnsiString& value) {
    FCaption = value;
    Changed(false);
}

void TListColumn::SetWidth(int value) {
    // Negative widths are stored as zero, e.g. SetWidth(-5) keeps 0.
    FWidth = std::max(value, 0);
    Changed(false);
}

void TListColumn::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TListColumn*>(source);
    // A source of any other class is handed to the base Assign, and nothing here is copied or
    // repainted.
    if (!other) return TCollectionItem::Assign(source);
    FCaption = other->FCaption;
    FWidth = other->FWidth;
    Changed(false);
}

void TListColumn::DeclareClass(TClassInfo& info) {
    TClassBuilder<TListColumn> b(info);
    b.Text("Caption", &TListColumn::FCaption, &TListColumn::SetCaption);
    b.Integer("Width", &TListColumn::Width, &TListColumn::SetWidth, 50);
}

TListColumns::TListColumns(TListView* owner)
    : TOwnedCollection(owner, TListColumn::StaticClass()) {}

void TListColumns::Update(TCollectionItem*) {
    // A column change repaints with no item, so the view takes its content afresh instead of
    // repainting one row.
    if (auto* view = dynamic_cast<TListView*>(GetOwner())) view->ItemChanged(nullptr);
}

TListItem::TListItem(TListItems* AOwner)
    : FOwner(AOwner), FSubItems(std::make_unique<TStringList>()) {
    // Writes made straight to the string list reach SubItemsChanged, so they repaint the row too.
    FSubItems->OnChange = TNotifyEvent(this, &TListItem::SubItemsChanged);
}

TListItem::~TListItem() {
    // Unlinking tells the view through ItemRemoved, so its selected and focused pointers are
    // cleared before this item's memory goes.
    if (FOwner && FInList) FOwner->Unlink(this);
    FSubItems->OnChange = nullptr;
}

TListView* TListItem::ListView() const { return FOwner ? FOwner->Owner() : nullptr; }

void TListItem::SetCaption(const AnsiString& value) {
    FCaption = value;
    // An item not yet added has no row to repaint.
    if (FInList) ListView()->ItemChanged(this);
}

void TListItem::SubItemsChanged(TObject*) {
    // FCellChanging mutes the whole-row repaint while SetSubItem writes, because SetSubItem then
    // repaints only the one cell.
    if (FInList && !FCellChanging) ListView()->ItemChanged(this);
}

void TListItem::SetSubItem(int index, const AnsiString& text) {
    // Writing the text a cell already holds changes nothing and repaints nothing.
    if (FSubItems->Get(index) == text) return;
    FCellChanging = true;
    try {
        FSubItems->Put(index, text);
    } catch (...) {
        // The flag is reset before the exception leaves, or every later change to the sub-items
        // would stay muted.
        FCellChanging = false;
        throw;
    }
    FCellChanging = false;
    if (FInList) ListView()->SubItemChanged(this, index);
}

// A linear search of the owner's list; -1 for an item not in any list.
int TListItem::Index() const { return FOwner && FInList ? FOwner->IndexOf(this) : -1; }

bool TListItem::Selected() const { return FInList && ListView()->Selected() == this; }

void TListItem::SetSelected(bool value) {
    if (!FInList) return;
    // Clearing the selection on an item that is not selected leaves the view's selection alone.
    if (value) ListView()->SetSelected(this);
    else if (Selected()) ListView()->SetSelected(nullptr);
}

bool TListItem::Focused() const { return FInList && ListView()->ItemFocused() == this; }

void TListItem::SetFocused(bool value) {
    if (!FInList) return;
    if (value) ListView()->SetItemFocused(this);
    else if (Focused()) ListView()->SetItemFocused(nullptr);
}

TRect TListItem::DisplayRect(TDisplayCode code) const {
    const int index = Index();
    // An item not in the list gets an empty rectangle.
    return index < 0 ? TRect{} : ListView()->ItemRect(index, code);
}

// The destructor unlinks the item and tells the view, so the caller must not touch the item
// afterwards.
void TListItem::Delete() { delete this; }

void TListItem::MakeVisible(bool) {
    const int index = Index();
    if (index < 0) return;
    TListView* view = ListView();
    // Scrolls as little as needed: with top 10 and 5 visible rows, index 17 sets top to 13, making
    // it the last row shown.
    if (index < view->TopIndex()) view->SetTopIndex(index);
    else if (index >= view->TopIndex() + view->VisibleRowCount())
        view->SetTopIndex(index - view->VisibleRowCount() + 1);
}

TListItems::TListItems(TListView* AOwner) : FOwner(AOwner) {}

TListItems::~TListItems() { Clear(); }

TListItem* TListItems::Item(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[std::size_t(index)];
}

TListItem* TListItems::Add() { return AddItem(nullptr, -1); }

TListItem* TListItems::Insert(int index) { return AddItem(nullptr, index); }

TListItem* TListItems::AddItem(TListItem* item, int index) {
    // Only items made by the view's CreateListItem for this list and not yet added are accepted.
    if (!item) item = FOwner->CreateListItem();
    if (item->FInList) throw EListError("The item is already in a list");
    if (item->FOwner != this) throw EListError("The item was created for another list");
    // Any index outside 0..Count() appends, so Insert(-1) or Insert(Count() + 3) adds at the end.
    if (index < 0 || index > Count()) index = Count();
    FItems.insert(FItems.begin() + index, item);
    item->FInList = true;
    FOwner->ItemChanged(item);
    return item;
}

void TListItems::Delete(int index) { delete Item(index); }

void TListItems::Clear() {
    BeginUpdate();
    while (!FItems.empty()) delete FItems.back();
    EndUpdate();
}

int TListItems::IndexOf(const TListItem* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

// Clear deletes from the back, so the search starts there: clearing the list stays linear.
void TListItems::Unlink(TListItem* item) {
    const auto it = std::find(FItems.rbegin(), FItems.rend(), item);
    if (it == FItems.rend()) return;
    // std::next(it).base() turns the reverse iterator into a forward iterator at the same element.
    FItems.erase(std::next(it).base());
    item->FInList = false;
    FOwner->ItemRemoved(item);
}

void TListItems::BeginUpdate() { ++FUpdateCount; }

void TListItems::EndUpdate() {
    // An EndUpdate at zero does nothing; the one that brings the count to zero sends a single
    // whole-view change.
    if (FUpdateCount > 0 && --FUpdateCount == 0) FOwner->ItemChanged(nullptr);
}
