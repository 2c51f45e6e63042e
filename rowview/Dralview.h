// TDralView: a report-style list view whose rows (TDralItem) carry a push button over their
// caption cell and whose further cells (TItemCell) carry their own text and background
// colours. Cells are made on first use; rows and cells can be named by their captions.
#pragma once

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <memory>

// One cell after the first column. Hangs on its sub-item as the string's object.
class TItemCell : public TObject {
    NV_CLASS(TItemCell, TObject)
public:
    TItemCell(TColor textColour, TColor backgroundColour, bool enabled)
        : TextColour(textColour), BackgroundColour(backgroundColour), Enabled(enabled) {}
    TItemCell(const TItemCell& other)
        : TObject(), TextColour(other.TextColour), BackgroundColour(other.BackgroundColour),
          Enabled(other.Enabled) {}

    TColor TextColour;
    TColor BackgroundColour;
    // Kept for the application; drawing does not use it.
    bool Enabled;
};

// A row. Every index below is a sub-item index: 0 is the view's second column. A negative
// index (the first column has no cell) changes nothing and creates nothing.
class TDralItem : public TListItem {
    NV_CLASS(TDralItem, TListItem)
public:
    explicit TDralItem(TListItems* AOwner);
    ~TDralItem() override;

    // The cell of sub-item Index, creating empty sub-items with default cells up to it; null
    // for a sub-item that was added without a cell, and for a negative index.
    TItemCell* Expand(int Index);
    void Text(int Index, AnsiString Text);
    void Entry(int Index, AnsiString Text, TColor Fg, TColor Bg, bool Enabled);
    void FgColour(int Index, TColor Colour);
    void BgColour(int Index, TColor Colour);
    void setEnabled(int Index, bool Enabled);
    bool getEnabled(int Index);
    // Sets the text of this row's cell in the first column with that caption (any case).
    void setItem(AnsiString Column, AnsiString Text);

    // The button's OnClick: selects this row and focuses the view.
    void PlaceClick(TObject* Sender);
    // Lays the button over Rect (the caption cell); caption and height at the first call only.
    void CustomDrawItem(TRect& Rect);
    // Sets the view's canvas colours for view column SubItem (1 is the first sub-item).
    void CustomDrawSubItem(int SubItem);

    TButton* Button() const { return FButton.get(); }
    bool ButtonSized() const { return FButtonSized; }
    const TItemCell& DefaultCell() const { return FDefaultCell; }

private:
    TItemCell* CellAt(int Index) const;
    // Repaints the cell of sub-item Index.
    void CellChanged(int Index);

    std::unique_ptr<TButton> FButton;
    bool FButtonSized;
    TItemCell FDefaultCell;
};

class TDralView : public TListView {
    NV_CLASS(TDralView, TListView)
public:
    // Report style with whole rows selected; installs the two custom-draw handlers, which
    // place the buttons and colour the cells: an application must leave them assigned.
    explicit TDralView(TComponent* AOwner);
    // Frees every row, and with it each row's button and cells.
    ~TDralView() override;

    TListColumn* AddColumn(AnsiString Caption);
    // Appends a row; Object is kept as the row's Data.
    TDralItem* AddDral(AnsiString Caption, TObject* Object);
    // Sets one cell by naming its row and its column (captions in any case). Only the first
    // row of that caption is looked at.
    void setItem(AnsiString Row, AnsiString Column, AnsiString Text);

    void CustomDrawItem(TCustomListView* Sender, TListItem* Item, TCustomDrawState State,
                        bool& DefaultDraw);
    void CustomDrawSubItem(TCustomListView* Sender, TListItem* Item, int SubItem,
                           TCustomDrawState State, bool& DefaultDraw);

    static void DeclareClass(TClassInfo& info);

private:
    void HideOffViewButtons();
};
