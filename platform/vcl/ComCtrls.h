// TListView: a list of items with sub-items shown as icons, a list or a report with a
// column header; custom drawing per item and per sub-item through the view's canvas, child
// controls laid over rows, selection by mouse and keys.
#pragma once

#include "platform/rtl/Collection.h"
#include "platform/rtl/Lists.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScrollingList.h"

#include <cstdint>
#include <memory>
#include <vector>

class TListView;
class TListItems;
using TCustomListView = TListView;

class TListColumn : public TCollectionItem {
    NV_CLASS(TListColumn, TCollectionItem)
public:
    explicit TListColumn(TCollection* collection);

    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    AnsiString GetDisplayName() const override { return FCaption; }
    void Assign(TPersistent* source) override;

    static void DeclareClass(TClassInfo& info);

private:
    AnsiString FCaption;
    int FWidth = 50;
};

class TListColumns : public TOwnedCollection {
    NV_CLASS(TListColumns, TOwnedCollection)
public:
    explicit TListColumns(TListView* owner);
    TListColumn* Add() { return static_cast<TListColumn*>(TCollection::Add()); }
    TListColumn* Items(int index) const {
        return static_cast<TListColumn*>(TCollection::Items(index));
    }

protected:
    void Update(TCollectionItem* item) override;
};

enum TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };

// A row. Created with its list (not yet in it) or by TListItems::Add; AddItem puts it in.
class TListItem : public TPersistent {
    NV_CLASS(TListItem, TPersistent)
public:
    explicit TListItem(TListItems* AOwner);
    ~TListItem() override;

    TListItems* Owner() const { return FOwner; }
    TListView* ListView() const;
    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& value);
    // The texts of the columns after the first; their objects are kept, not owned. A change
    // through them repaints the row.
    TStrings* SubItems() const { return FSubItems.get(); }
    // Sets the text of sub-item index, which must exist (EListError otherwise), repainting
    // only its cell, and nothing when the text is the same: for rows whose custom drawing
    // draws each cell from its own sub-item only.
    void SetSubItem(int index, const AnsiString& text);
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }
    // Position in the list; -1 while the item is not in it.
    int Index() const;
    bool Selected() const;
    void SetSelected(bool value);
    bool Focused() const;
    void SetFocused(bool value);
    // In the view's client coordinates: drBounds the whole row, drLabel the first column's
    // text cell, drIcon the (empty) icon cell, drSelectBounds what the selection covers.
    TRect DisplayRect(TDisplayCode code) const;
    void Delete();
    void MakeVisible(bool partialOK = false);

private:
    friend class TListItems;
    void SubItemsChanged(TObject* Sender);
    TListItems* FOwner;
    // Set while SetSubItem changes one cell, which it repaints itself.
    bool FCellChanging = false;
    AnsiString FCaption;
    std::unique_ptr<TStringList> FSubItems;
    void* FData = nullptr;
    bool FInList = false;
};

class TListItems : public TPersistent {
    NV_CLASS(TListItems, TPersistent)
public:
    explicit TListItems(TListView* AOwner);
    ~TListItems() override;

    TListView* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // Raises EListError for an index out of range.
    TListItem* Item(int index) const;
    TListItem* operator[](int index) const { return Item(index); }
    // A new item of the view's item class, appended.
    TListItem* Add();
    TListItem* Insert(int index);
    // Puts item (created with this list; a new one of the view's class when null) at index
    // (-1 or past the end: appended) and returns it.
    TListItem* AddItem(TListItem* item, int index = -1);
    // Frees the item at index.
    void Delete(int index);
    void Clear();
    int IndexOf(const TListItem* item) const;
    void BeginUpdate();
    void EndUpdate();

private:
    friend class TListItem;
    void Unlink(TListItem* item);
    TListView* FOwner;
    std::vector<TListItem*> FItems;
    int FUpdateCount = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TCustomDrawStateFlag {
    cdsSelected, cdsGrayed, cdsDisabled, cdsChecked, cdsFocused, cdsDefault, cdsHot,
    cdsMarked, cdsIndeterminate
};
// Bit i set = TCustomDrawStateFlag i included.
using TCustomDrawState = std::uint16_t;
constexpr TCustomDrawState DrawStateOf(TCustomDrawStateFlag f) { return TCustomDrawState(1u << f); }

using TLVCustomDrawItemEvent = Closure<void(TCustomListView* Sender, TListItem* Item,
                                            TCustomDrawState State, bool& DefaultDraw)>;
using TLVCustomDrawSubItemEvent =
    Closure<void(TCustomListView* Sender, TListItem* Item, int SubItem, TCustomDrawState State,
                 bool& DefaultDraw)>;
using TLVChangeEvent = Closure<void(TObject* Sender, TListItem* Item)>;
using TLVSelectItemEvent = Closure<void(TObject* Sender, TListItem* Item, bool Selected)>;

// Scroll bars show when the rows are more than fit or the columns wider than the room; the
// horizontal one scrolls the columns with their header. TopIndex (rows) and ScrollX (pixels)
// are the positions the bars show.
class TListView : public TScrollingList {
    NV_CLASS(TListView, TScrollingList)
public:
    explicit TListView(TComponent* AOwner);
    ~TListView() override;

    TListColumns* Columns() const { return FColumns.get(); }
    void SetColumns(TObject* value);
    TListItems* Items() const { return FItems.get(); }
    // The first selected item, or null.
    TListItem* Selected() const { return FSelected; }
    void SetSelected(TListItem* item);
    TListItem* ItemFocused() const { return FFocusedItem; }
    void SetItemFocused(TListItem* item);
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool value);
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle value);
    bool ShowColumnHeaders() const { return FShowColumnHeaders; }
    void SetShowColumnHeaders(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value) { FHideSelection = value; Invalidate(); }
    bool GridLines() const { return FGridLines; }
    void SetGridLines(bool value) { FGridLines = value; Invalidate(); }
    // Row geometry (client coordinates).
    int RowHeight() const;
    int HeaderHeight() const;
    TRect ItemRect(int index, TDisplayCode code) const;
    TListItem* GetItemAt(int X, int Y) const;
    int VisibleRowCount() const;

    TLVCustomDrawItemEvent OnCustomDrawItem;
    TLVCustomDrawSubItemEvent OnCustomDrawSubItem;
    TLVChangeEvent OnChange;
    TLVSelectItemEvent OnSelectItem;

    // Child controls laid over rows show only where rows are: inside the frame, below the
    // column header, beside and above the scroll bars.
    void PaintTo(TBitmap* surface, TPoint origin, const TRect& clip) override;
    bool ShowsChildrenAt(TPoint p) const override;

    // Creates the item that Items->Add and AddItem(nullptr) put in: a TListItem; a view
    // whose rows are of a derived item class overrides this.
    virtual TListItem* CreateListItem();
    // Called by the items and the columns when they change (null for more than one).
    void ItemChanged(TListItem* item);
    // One cell of the item changed in place: sub-item subItem, in view column subItem + 1.
    void SubItemChanged(TListItem* item, int subItem);
    void ItemRemoved(TListItem* item);

    static void DeclareClass(TClassInfo& info);

protected:
    void PaintWindow() override;
    void FontChanged() override;
    ScrollContent Content() const override;
    void RowsMouseDown(int X, int Y) override;
    bool RowsKeyDown(Word Key) override;

private:
    void MoveSelection(int index);
    // The item's row, when it shows.
    void InvalidateItem(const TListItem* item);
    // The index of the item's row among the rows in view; -1 when it does not show.
    int RowInView(const TListItem* item) const;
    // The row height as the font gives it, measured once a font.
    mutable int FRowHeight = 0;
    void PaintHeader(const TRect& client);
    void PaintRow(int index, const TRect& client);
    void PaintCell(const TRect& cell, const TRect& rows, const AnsiString& text, int indent);
    int ColumnLeft(int column) const;
    int ColumnWidth(int column) const;
    int ColumnCount() const;
    TCustomDrawState ItemState(const TListItem* item) const;

    std::unique_ptr<TListColumns> FColumns;
    std::unique_ptr<TListItems> FItems;
    TListItem* FSelected = nullptr;
    TListItem* FFocusedItem = nullptr;
    bool FRowSelect = false;
    TViewStyle FViewStyle = vsIcon;
    bool FShowColumnHeaders = true;
    bool FReadOnly = false;
    bool FHideSelection = true;
    bool FGridLines = false;
};
