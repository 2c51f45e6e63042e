// TDralView and its rows: lazily made coloured cells, cells set by row and column caption,
// and a button over each row's caption cell that follows the row when the view is drawn.
#include "rowview/Dralview.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"

#include <memory>

NV_IMPLEMENT_CLASS(TItemCell, TObject)
NV_IMPLEMENT_CLASS(TDralItem, TListItem)
NV_IMPLEMENT_CLASS_PROPS(TDralView, TListView)

namespace {
// Form files name the class, so the form reader finds it while the module is loaded.
struct TModuleStart {
    TModuleStart() { RegisterClass(TDralView::StaticClass()); }
    ~TModuleStart() { UnRegisterClass(TDralView::StaticClass()); }
} gModuleStart;
} // namespace

TDralItem::TDralItem(TListItems* AOwner)
    : TListItem(AOwner), FButton(std::make_unique<TButton>(nullptr)), FButtonSized(false),
      FDefaultCell(clBlack, clWhite, false) {
    // Hidden until the view first draws the row, so that rows never drawn show no button.
    FButton->Hide();
    FButton->SetParent(ListView());
    FButton->OnClick = TNotifyEvent(this, &TDralItem::PlaceClick);
}

TDralItem::~TDralItem() {
    FButton.reset();
    // Only cells are the row's; an object of another kind belongs to whoever put it there.
    for (int i = 0; i < SubItems()->Count(); ++i) delete CellAt(i);
}

TItemCell* TDralItem::CellAt(int Index) const {
    return dynamic_cast<TItemCell*>(SubItems()->Objects(Index));
}

TItemCell* TDralItem::Expand(int Index) {
    if (Index < 0) return nullptr;
    if (SubItems()->Count() > Index) return CellAt(Index);
    TItemCell* last = nullptr;
    while (SubItems()->Count() <= Index) {
        auto cell = std::make_unique<TItemCell>(FDefaultCell);
        SubItems()->AddObject("", cell.get());
        last = cell.release();
    }
    return last;
}

// A cell is drawn from its own sub-item and colours only: a change repaints that cell alone,
// and a change to what it already shows repaints nothing.
void TDralItem::Text(int Index, AnsiString Text) {
    if (Index < 0) return;
    Expand(Index);
    SetSubItem(Index, Text);
}

void TDralItem::Entry(int Index, AnsiString Text, TColor Fg, TColor Bg, bool Enabled) {
    if (Index < 0) return;
    bool recoloured = false;
    if (TItemCell* cell = Expand(Index)) {
        recoloured = cell->TextColour != Fg || cell->BackgroundColour != Bg;
        cell->TextColour = Fg;
        cell->BackgroundColour = Bg;
        cell->Enabled = Enabled;
    }
    if (SubItems()->Get(Index) != Text) SetSubItem(Index, Text);
    else if (recoloured) CellChanged(Index);
}

void TDralItem::FgColour(int Index, TColor Colour) {
    TItemCell* cell = Expand(Index);
    if (!cell || cell->TextColour == Colour) return;
    cell->TextColour = Colour;
    CellChanged(Index);
}

void TDralItem::BgColour(int Index, TColor Colour) {
    TItemCell* cell = Expand(Index);
    if (!cell || cell->BackgroundColour == Colour) return;
    cell->BackgroundColour = Colour;
    CellChanged(Index);
}

void TDralItem::CellChanged(int Index) {
    if (TListView* view = ListView()) view->SubItemChanged(this, Index);
}

void TDralItem::setEnabled(int Index, bool Enabled) {
    if (TItemCell* cell = Expand(Index)) cell->Enabled = Enabled;
}

bool TDralItem::getEnabled(int Index) {
    const TItemCell* cell = Expand(Index);
    return cell && cell->Enabled;
}

void TDralItem::setItem(AnsiString Column, AnsiString Text) {
    TListView* view = ListView();
    if (!view) return;
    TListColumns* columns = view->Columns();
    for (int i = 0; i < columns->Count(); ++i) {
        if (AnsiCompareText(columns->Items(i)->Caption(), Column) == 0) {
            this->Text(i - 1, Text);
            return;
        }
    }
}

void TDralItem::PlaceClick(TObject*) {
    TListView* view = ListView();
    view->SetSelected(this);
    view->SetFocus();
}

void TDralItem::CustomDrawItem(TRect& Rect) {
    FButton->SetBounds(Rect.Left, Rect.Top, Rect.Right - Rect.Left,
                       FButtonSized ? FButton->Height() : Rect.Bottom - Rect.Top);
    if (!FButtonSized) {
        FButtonSized = true;
        FButton->SetCaption(Caption());
    }
    FButton->Show();
}

void TDralItem::CustomDrawSubItem(int SubItem) {
    // Sub-item 0 would be the caption's column, which has no cell: its colours stay.
    if (SubItem < 1) return;
    TListView* view = ListView();
    if (!view) return;
    TCanvas* canvas = view->Canvas();
    if (!canvas) return;
    const int index = SubItem - 1;
    const TItemCell* cell = index < SubItems()->Count() ? CellAt(index) : nullptr;
    if (!cell) cell = &FDefaultCell;
    canvas->Font()->SetColor(cell->TextColour);
    canvas->Brush()->SetColor(cell->BackgroundColour);
}

TDralView::TDralView(TComponent* AOwner) : TListView(AOwner) {
    OnCustomDrawItem = TLVCustomDrawItemEvent(this, &TDralView::CustomDrawItem);
    OnCustomDrawSubItem = TLVCustomDrawSubItemEvent(this, &TDralView::CustomDrawSubItem);
    SetRowSelect(true);
    SetViewStyle(vsReport);
}

TDralView::~TDralView() { Items()->Clear(); }

TListColumn* TDralView::AddColumn(AnsiString Caption) {
    TListColumn* column = Columns()->Add();
    column->SetCaption(Caption);
    return column;
}

TDralItem* TDralView::AddDral(AnsiString Caption, TObject* Object) {
    auto item = std::make_unique<TDralItem>(Items());
    item->SetCaption(Caption);
    item->SetData(Object);
    Items()->AddItem(item.get(), -1);
    return item.release();
}

void TDralView::setItem(AnsiString Row, AnsiString Column, AnsiString Text) {
    for (int i = 0; i < Items()->Count(); ++i) {
        auto* item = dynamic_cast<TDralItem*>(Items()->Item(i));
        if (item && AnsiCompareText(item->Caption(), Row) == 0) {
            item->setItem(Column, Text);
            return;
        }
    }
}

void TDralView::CustomDrawItem(TCustomListView*, TListItem* Item, TCustomDrawState, bool&) {
    // Rows are drawn from the top row down: at the first, put away the buttons of rows that
    // were scrolled out of sight, so that none is left lying over another row.
    if (Item == Items()->Item(TopIndex())) HideOffViewButtons();
    auto* item = dynamic_cast<TDralItem*>(Item);
    if (!item) return;
    TRect label = Item->DisplayRect(drLabel);
    item->CustomDrawItem(label);
}

void TDralView::CustomDrawSubItem(TCustomListView*, TListItem* Item, int SubItem,
                                  TCustomDrawState, bool&) {
    if (auto* item = dynamic_cast<TDralItem*>(Item)) item->CustomDrawSubItem(SubItem);
}

void TDralView::HideOffViewButtons() {
    // One row more than fit whole: the last one may show in part.
    const int first = TopIndex();
    const int last = first + VisibleRowCount();
    for (int i = 0; i < Items()->Count(); ++i) {
        if (i >= first && i <= last) continue;
        if (auto* item = dynamic_cast<TDralItem*>(Items()->Item(i))) item->Button()->Hide();
    }
}

void TDralView::DeclareClass(TClassInfo& info) {
    // The constructor's values are the declared defaults, so a stored false or icon view
    // survives loading.
    TClassBuilder<TDralView> b(info);
    b.Bool("RowSelect", &TListView::RowSelect, &TListView::SetRowSelect, true);
    b.Enum("ViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"}, &TListView::ViewStyle,
           &TListView::SetViewStyle, vsReport);
}
