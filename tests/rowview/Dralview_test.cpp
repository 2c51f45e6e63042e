// The row view: cells made lazily up to the index used, cells set by row and column caption,
// negative indices, cell colours checked by pixels in a rendered view, the row buttons
// (placement, first caption, hidden rows, clicks) and what a form file stores.
#include "rowview/Dralview.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A shown form with a view of three columns: Name (the captions), Value and Unit.
class RowViewTest : public testing::Test {
protected:
    // The columns take 80 + 90 + 90 = 260 of the view's 280 pixels. The form is shown so that its
    // client image can be read pixel by pixel.
    void SetUp() override {
        form.reset(new TForm(nullptr, 0));
        form->SetClientWidth(300);
        form->SetClientHeight(200);
        view = new TDralView(form.get());
        view->SetParent(form.get());
        view->SetBounds(10, 10, 280, 180);
        view->AddColumn("Name")->SetWidth(80);
        view->AddColumn("Value")->SetWidth(90);
        view->AddColumn("Unit")->SetWidth(90);
        form->Show();
    }

    // The pixel at a point of the view's client area, as the form shows it now.
    TColor At(int x, int y) {
        // Reads the form's current client image, so it sees only what has been painted.
        const TPoint p = view->ClientToForm({x, y});
        return form->ClientImage()->GetPixel(p.x, p.y);
    }
    // The cell of a row in a view column, in the view's client coordinates.
    TRect Cell(TListItem* row, int column) {
        // Starts at the caption cell and adds the widths of the columns before; for column 2 that
        // is label.Left + 80 + 90. View column 1 is sub-item 0.
        const TRect label = row->DisplayRect(drLabel);
        int left = label.Left;
        for (int c = 0; c < column; ++c) left += view->Columns()->Items(c)->Width();
        return Rect(left, label.Top, left + view->Columns()->Items(column)->Width(), label.Bottom);
    }
    int CountColour(const TRect& r, TColor colour) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) n += At(x, y) == colour;
        return n;
    }
    // The cell's background, where no text reaches: its right end.
    TColor Background(TListItem* row, int column) {
        const TRect c = Cell(row, column);
        // Three pixels in from the right edge at mid-height, so short texts do not cover the
        // sampled pixel.
        return At(c.Right - 3, c.Top + c.Height() / 2);
    }

    std::unique_ptr<TForm> form;
    TDralView* view = nullptr;
};

} // namespace

TEST_F(RowViewTest, ConstructedInReportStyleWithRowsSelectedAndItsHandlersInstalled) {
    EXPECT_EQ(view->ViewStyle(), vsReport);
    EXPECT_TRUE(view->RowSelect());
    EXPECT_EQ(view->OnCustomDrawItem,
              TLVCustomDrawItemEvent(view, &TDralView::CustomDrawItem));
    EXPECT_EQ(view->OnCustomDrawSubItem,
              TLVCustomDrawSubItemEvent(view, &TDralView::CustomDrawSubItem));
}

TEST_F(RowViewTest, CellsAreMadeOnFirstUseUpToTheIndexUsed) {
    struct Case {
        const char* name;
        std::function<void(TDralItem*)> use;
        int count;
    };
    // Using index n leaves n + 1 sub-items; "Text 3" gives 4. Each cell below the one used must
    // come with empty text and a cell that is black on white and disabled.
    const Case cases[] = {
        {"Text 3", [](TDralItem* r) { r->Text(3, "x"); }, 4},
        {"getEnabled 2", [](TDralItem* r) { EXPECT_FALSE(r->getEnabled(2)); }, 3},
        {"FgColour 1", [](TDralItem* r) { r->FgColour(1, clRed); }, 2},
        {"BgColour 0", [](TDralItem* r) { r->BgColour(0, clRed); }, 1},
        {"setEnabled 4", [](TDralItem* r) { r->setEnabled(4, true); }, 5},
        {"Expand 2", [](TDralItem* r) { EXPECT_NE(r->Expand(2), nullptr); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDralItem* row = view->AddDral(c.name, nullptr);
        c.use(row);
        ASSERT_EQ(row->SubItems()->Count(), c.count);
        for (int i = 0; i < c.count - 1; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(row->SubItems()->Strings(i), "");
            auto* cell = dynamic_cast<TItemCell*>(row->SubItems()->Objects(i));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->TextColour, clBlack);
            EXPECT_EQ(cell->BackgroundColour, clWhite);
            EXPECT_FALSE(cell->Enabled);
        }
        // Only the cell at the used index is checked for existence here, since each setter leaves
        // it differently.
        EXPECT_NE(row->SubItems()->Objects(c.count - 1), nullptr);
    }
    TDralItem* row = view->AddDral("Texts", nullptr);
    row->Text(3, "x");
    EXPECT_EQ(row->SubItems()->Strings(3), "x");
    // Using a lower index later creates nothing more and returns the cell already there.
    TItemCell* second = row->Expand(1);
    EXPECT_EQ(row->Expand(1), second);
    EXPECT_EQ(row->SubItems()->Count(), 4);
}

TEST_F(RowViewTest, NegativeIndicesChangeAndCreateNothing) {
    TDralItem* row = view->AddDral("Row", nullptr);
    // Each use must leave the row with no sub-items and the same caption. The view's setItem finds
    // the row by caption and then meets the first column.
    const std::function<void()> uses[] = {
        [&] { EXPECT_EQ(row->Expand(-1), nullptr); },
        [&] { row->Text(-1, "x"); },
        [&] { row->Entry(-2, "x", clRed, clBlue, true); },
        [&] { row->FgColour(-1, clRed); },
        [&] { row->BgColour(-1, clRed); },
        [&] { row->setEnabled(-1, true); },
        [&] { EXPECT_FALSE(row->getEnabled(-1)); },
        [&] { row->setItem("Name", "x"); }, // the first column is sub-item -1
        [&] { view->setItem("Row", "name", "x"); },
    };
    for (std::size_t i = 0; i < std::size(uses); ++i) {
        SCOPED_TRACE(i);
        uses[i]();
        EXPECT_EQ(row->SubItems()->Count(), 0);
        EXPECT_EQ(row->Caption(), "Row");
    }
}

TEST_F(RowViewTest, CellsAreSetByColumnCaptionInAnyLetterCase) {
    struct Case {
        const char* column;
        int index; // -1: nothing is set
    };
    // Value is sub-item 0 and Unit 1, matched in any letter case. Name maps to -1 and an unknown
    // caption to nothing, so the expected count is 0.
    const Case cases[] = {{"Value", 0}, {"value", 0}, {"UNIT", 1}, {"Name", -1}, {"Size", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        TDralItem* row = view->AddDral("Row", nullptr);
        row->setItem(c.column, "text");
        ASSERT_EQ(row->SubItems()->Count(), c.index + 1);
        if (c.index >= 0) {
            EXPECT_EQ(row->SubItems()->Strings(c.index), "text");
        }
    }
}

TEST_F(RowViewTest, ViewSetItemChangesOnlyTheFirstRowOfThatCaption) {
    // An item that is not of the view's own row kind, with the same caption, stands before the
    // real rows.
    TListItem* plain = view->Items()->Add(); // not a row of this view's kind: passed over
    plain->SetCaption("Pump");
    TDralItem* first = view->AddDral("Pump", nullptr);
    TDralItem* second = view->AddDral("pump", nullptr);
    TDralItem* other = view->AddDral("Valve", nullptr);
    view->setItem("PUMP", "unit", "kW");
    // Unit is sub-item 1, so setting it also makes sub-item 0.
    EXPECT_EQ(first->SubItems()->Count(), 2);
    EXPECT_EQ(first->SubItems()->Strings(1), "kW");
    EXPECT_EQ(second->SubItems()->Count(), 0);
    EXPECT_EQ(plain->SubItems()->Count(), 0);
    // The first row of the caption ends the search even when the column is missing.
    view->setItem("Pump", "Missing", "x");
    EXPECT_EQ(second->SubItems()->Count(), 0);
    view->setItem("Nobody", "Value", "x");
    EXPECT_EQ(other->SubItems()->Count(), 0);
}

TEST_F(RowViewTest, AddDralKeepsTheObjectAsTheRowsData) {
    TObject tag;
    TDralItem* row = view->AddDral("Row", &tag);
    // The object is kept as the row's data, and indices follow the order in which rows were added.
    EXPECT_EQ(row->Data(), &tag);
    EXPECT_EQ(row->Index(), 0);
    EXPECT_EQ(row->Caption(), "Row");
    EXPECT_EQ(view->AddDral("Next", nullptr)->Index(), 1);
}

TEST_F(RowViewTest, EachCellIsDrawnInItsOwnColours) {
    TDralItem* row = view->AddDral("Pump", nullptr);
    row->Entry(0, "on", clYellow, clNavy, true);
    row->Entry(1, "kW", clWhite, clMaroon, false);
    TDralItem* plainCells = view->AddDral("Fan", nullptr);
    plainCells->Text(0, "off");
    // Entry then Text: the text changes, the colours stay.
    row->Text(0, "running");
    EXPECT_EQ(row->SubItems()->Strings(0), "running");
    EXPECT_TRUE(row->getEnabled(0));

    struct Case {
        TListItem* row;
        int column;
        TColor fg, bg;
    };
    // View columns 1 and 2 hold sub-items 0 and 1; plainCells has only sub-item 0.
    const Case cases[] = {{row, 1, clYellow, clNavy},
                          {row, 2, clWhite, clMaroon},
                          {plainCells, 1, clBlack, clWhite},
                          {plainCells, 2, clBlack, clWhite}}; // no sub-item: the default cell
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row->Caption() + " " + std::to_string(c.column));
        EXPECT_EQ(Background(c.row, c.column), c.bg);
        const TRect cell = Cell(c.row, c.column);
        // Text drawn in the foreground colour is expected only where the cell has a sub-item; for
        // column 2 that is column - 1 = 1 < count.
        const bool hasText = c.column - 1 < c.row->SubItems()->Count();
        EXPECT_EQ(CountColour(cell, c.fg) > 0, hasText) << "text in the cell's own colour";
    }
    // The picture is saved for inspection only; nothing is compared against it.
    const TTempFolder pictures("rowview_cells");
    form->SaveToPng(pictures.File("rowview_cells.png"));
}

TEST_F(RowViewTest, ColourChangesShowAtTheNextPaint) {
    TDralItem* row = view->AddDral("Pump", nullptr);
    row->Text(0, "on");
    // No explicit invalidation: reading the client image must already show the new background.
    EXPECT_EQ(Background(row, 1), clWhite);
    row->BgColour(0, clGreen);
    EXPECT_EQ(Background(row, 1), clGreen);
}

// A cell is drawn from its own text and colours only: a change paints that cell, a change to
// what it already shows paints nothing, and the picture is always that of a whole repaint, on
// a selected and focused row too, whose frame crosses the cell.
TEST_F(RowViewTest, AChangedCellPaintsOnlyItselfAndAnUnchangedOneNothing) {
    struct Case {
        const char* what;
        std::function<void(TDralItem*)> change;
        bool selected;
        // Upper bound on the pixels a change may repaint: none, one cell (90 pixels wide), or the
        // whole row (the view's width), each at one row height.
        enum { nothing, cell, row } most;
    } cases[] = {
        {"new text", [](TDralItem* r) { r->Entry(0, "off", clYellow, clNavy, true); }, false, Case::cell},
        {"same text and colours", [](TDralItem* r) { r->Entry(0, "on", clYellow, clNavy, true); },
         false, Case::nothing},
        {"same text, new colours", [](TDralItem* r) { r->Entry(0, "on", clRed, clNavy, true); },
         false, Case::cell},
        {"text alone", [](TDralItem* r) { r->Text(0, "12.5"); }, false, Case::cell},
        {"same text alone", [](TDralItem* r) { r->Text(0, "on"); }, false, Case::nothing},
        {"text colour", [](TDralItem* r) { r->FgColour(0, clLime); }, false, Case::cell},
        {"same background", [](TDralItem* r) { r->BgColour(0, clNavy); }, false, Case::nothing},
        {"new text on a focused selected row",
         [](TDralItem* r) { r->Entry(0, "standby", clYellow, clNavy, true); }, true, Case::cell},
        {"a cell further on made: the row",
         [](TDralItem* r) { r->Entry(1, "kW", clWhite, clTeal, true); }, false, Case::row},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh rows, so no earlier change carries over.
        view->Items()->Clear();
        TDralItem* row = view->AddDral("Pump", nullptr);
        view->AddDral("Fan", nullptr)->Text(0, "off");
        row->Entry(0, "on", clYellow, clNavy, true);
        if (c.selected) {
            // Selection must stay visible and the view focused, so the selection and focus frame
            // are drawn across the cell.
            view->SetHideSelection(false);
            view->SetSelected(row);
            view->SetItemFocused(row);
            view->SetFocus();
        }
        // The first paint places the rows' buttons, which paint at the next.
        form->UpdatePaint();
        form->UpdatePaint();
        // The difference in the form's painted-pixel count measures only what the change
        // repainted.
        const std::uint64_t before = form->PaintedPixels();
        c.change(row);
        form->UpdatePaint();
        const std::uint64_t painted = form->PaintedPixels() - before;
        const int width = c.most == Case::row ? view->Width() : c.most == Case::cell ? 90 : 0;
        EXPECT_LE(painted, std::uint64_t(width) * view->RowHeight());
        if (c.most != Case::nothing) EXPECT_GT(painted, 0u);
        // The image built from partial paints is compared with a full repaint; any difference is a
        // pixel left stale.
        TBitmap coalesced;
        coalesced.Assign(form->ClientImage());
        form->Invalidate();
        const TBitmap& whole = *form->ClientImage();
        int differences = 0;
        for (int y = 0; y < whole.Height(); ++y)
            for (int x = 0; x < whole.Width(); ++x)
                differences += coalesced.ScanLine(y)[x] != whole.ScanLine(y)[x];
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(RowViewTest, SubItemsWithoutACellStayBlackOnWhite) {
    TDralItem* row = view->AddDral("Raw", nullptr);
    // A sub-item added directly has no cell object, so Expand(0) returns none and the colour and
    // enable setters do nothing.
    row->SubItems()->Add("direct");
    EXPECT_EQ(row->Expand(0), nullptr);
    row->FgColour(0, clRed);
    row->BgColour(0, clRed);
    row->setEnabled(0, true);
    EXPECT_FALSE(row->getEnabled(0));
    row->Entry(0, "entered", clRed, clRed, true);
    EXPECT_EQ(row->SubItems()->Strings(0), "entered") << "Entry sets the text, cell or no cell";
    EXPECT_EQ(row->SubItems()->Objects(0), nullptr);
    EXPECT_EQ(Background(row, 1), clWhite);
    EXPECT_GT(CountColour(Cell(row, 1), clBlack), 0);
    EXPECT_EQ(CountColour(Cell(row, 1), clRed), 0);
}

TEST_F(RowViewTest, ItemsOfAnotherKindAreDrawnBlackOnWhiteWithoutAButton) {
    TDralItem* row = view->AddDral("Row", nullptr);
    row->Entry(0, "x", clWhite, clPurple, true);
    // A plain list item, not one of the view's own rows.
    TListItem* plain = view->Items()->Add();
    plain->SetCaption("Plain");
    plain->SubItems()->Add("a");
    EXPECT_EQ(Background(plain, 1), clWhite);
    EXPECT_GT(CountColour(Cell(plain, 1), clBlack), 0);
    EXPECT_EQ(Background(row, 1), clPurple);
    EXPECT_EQ(view->ControlCount(), 1) << "only the view's own rows carry a button";
}

TEST_F(RowViewTest, EachButtonLiesOverItsCaptionCellWithItsFirstCaption) {
    TDralItem* rows[] = {view->AddDral("Pump", nullptr), view->AddDral("Fan", nullptr),
                         view->AddDral("Valve", nullptr)};
    // Buttons stay hidden until a paint places them.
    for (TDralItem* row : rows) EXPECT_FALSE(row->Button()->Visible()) << "not drawn yet";
    // Reading the client image makes the form paint, which places the buttons.
    form->ClientImage();
    for (TDralItem* row : rows) {
        SCOPED_TRACE(row->Caption());
        TButton* button = row->Button();
        EXPECT_EQ(button->Parent(), view);
        // The view hosts the button but nothing owns it; the row frees it, as tested further down.
        EXPECT_EQ(button->Owner(), nullptr);
        EXPECT_TRUE(button->Visible());
        EXPECT_TRUE(row->ButtonSized());
        EXPECT_EQ(button->BoundsRect(), row->DisplayRect(drLabel));
        EXPECT_EQ(button->Caption(), row->Caption());
    }
    const TTempFolder pictures("rowview_buttons");
    form->SaveToPng(pictures.File("rowview_buttons.png"));

    // A new caption or a taller row does not reach the button; its place still follows.
    const int height = rows[1]->Button()->Height();
    rows[1]->SetCaption("Blower");
    // A new caption and a larger font make the row taller. The button keeps its first caption and
    // height, while its top and width follow the label.
    view->Font()->SetHeight(-20);
    form->ClientImage();
    const TRect label = rows[1]->DisplayRect(drLabel);
    EXPECT_GT(label.Height(), height);
    EXPECT_EQ(rows[1]->Button()->Caption(), "Fan");
    EXPECT_EQ(rows[1]->Button()->Height(), height);
    EXPECT_EQ(rows[1]->Button()->Top(), label.Top);
    EXPECT_EQ(rows[1]->Button()->Width(), label.Width());
}

TEST_F(RowViewTest, ClickingARowsButtonSelectsTheRowAndFocusesTheView) {
    TDralItem* rows[] = {view->AddDral("Pump", nullptr), view->AddDral("Fan", nullptr),
                         view->AddDral("Valve", nullptr)};
    form->ClientImage();
    ASSERT_FALSE(view->Focused());
    // The order 1, 2, 0 makes each click change the selection.
    for (int i : {1, 2, 0}) {
        SCOPED_TRACE(i);
        TButton* button = rows[i]->Button();
        const TPoint centre = button->ClientToForm({button->Width() / 2, button->Height() / 2});
        const TPoint inView = view->ScreenToClient(button->ClientToScreen(
            {button->Width() / 2, button->Height() / 2}));
        // Hit-testing at the centre must find the button, so the click reaches it and not the row
        // under it.
        ASSERT_EQ(view->ControlAtPos(inView), button) << "the click lands on the button";
        form->ClickAt(centre.x, centre.y);
        EXPECT_EQ(view->Selected(), rows[i]);
        EXPECT_TRUE(view->Focused());
    }
    // The handler alone, without the mouse.
    form->SetActiveControl(nullptr);
    rows[1]->Button()->Click();
    EXPECT_EQ(view->Selected(), rows[1]);
    EXPECT_TRUE(view->Focused());
}

TEST_F(RowViewTest, ButtonsOfRowsOutOfSightAreHidden) {
    std::vector<TDralItem*> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(view->AddDral("Row " + std::to_string(i), nullptr));
    // fit is the number of rows fully in sight; the row at index fit is partly shown, hence i <=
    // fit below.
    const int fit = view->VisibleRowCount();
    ASSERT_LT(fit + 1, 30);
    form->ClientImage();
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->Button()->Visible(), i <= fit);
    }
    // With row 12 at the top, rows 12 to 12 + fit show their buttons.
    view->SetTopIndex(12);
    form->ClientImage();
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->Button()->Visible(), i >= 12 && i <= 12 + fit);
    }
    EXPECT_EQ(rows[12]->Button()->Top(), view->Items()->Item(12)->DisplayRect(drLabel).Top);
    EXPECT_EQ(rows[12]->Button()->Caption(), "Row 12");
    const TTempFolder pictures("rowview_scrolled");
    form->SaveToPng(pictures.File("rowview_scrolled.png"));
}

TEST_F(RowViewTest, RowsFreeTheirButtonsAndCells) {
    TObject foreign;
    for (const char* caption : {"A", "B", "C"}) view->AddDral(caption, nullptr)->Text(2, "x");
    // One button per row.
    ASSERT_EQ(view->ControlCount(), 3);
    // An object that is not a cell is the application's and outlives the row.
    auto* b = static_cast<TDralItem*>(view->Items()->Item(1));
    // The foreign object lives on the stack; deleting the row must leave it alone and free only
    // the row's own cells and button.
    b->SubItems()->AddObject("mine", &foreign);
    view->Items()->Delete(1);
    EXPECT_EQ(view->ControlCount(), 2);
    EXPECT_EQ(view->Items()->Count(), 2);
    // The rest go with the view (the sanitizer build checks that nothing leaks).
    form.reset();
}

TEST(RowViewFormFile, StoredFalseAndIconViewSurviveLoading) {
    struct Case {
        bool rowSelect;
        TViewStyle style;
        const char* stored; // what the form keeps of the two, or "" for nothing
    };
    // The defaults, row select and report style, are not stored. Where both differ, only the style
    // text is looked for.
    const Case cases[] = {{true, vsReport, ""},
                          {false, vsReport, "RowSelect = False"},
                          {true, vsIcon, "ViewStyle = vsIcon"},
                          {false, vsList, "ViewStyle = vsList"}};
    // Reading can create the view only if its class is registered under this name.
    ASSERT_EQ(GetClass("TDralView"), TDralView::StaticClass()) << "registered with its module";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TComponent saved(nullptr), loaded(nullptr);
        saved.SetName("Host");
        auto* view = new TDralView(&saved);
        view->SetName("View1");
        view->SetRowSelect(c.rowSelect);
        view->SetViewStyle(c.style);
        const AnsiString text = WriteComponentToText(&saved);
        if (*c.stored) {
            EXPECT_NE(text.find(c.stored), AnsiString::npos) << text;
        } else {
            EXPECT_EQ(text.find("RowSelect"), AnsiString::npos) << text;
            EXPECT_EQ(text.find("ViewStyle"), AnsiString::npos) << text;
        }
        // Reading into a new owner builds a fresh view, found again by its name.
        ReadComponentFromText(text, &loaded);
        auto* copy = dynamic_cast<TDralView*>(loaded.FindComponent("View1"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->RowSelect(), c.rowSelect);
        EXPECT_EQ(copy->ViewStyle(), c.style);
        EXPECT_TRUE(copy->OnCustomDrawItem) << "a loaded view keeps its handlers";
    }
}

// Scrolled by each means, every row's button lies over its row and shows there, by pixels: what
// a row's button showed before the scroll it shows where the row is now; rows out of sight
// have theirs hidden.
TEST_F(RowViewTest, ButtonsStayOnTheirRowsWhenTheViewScrolls) {
    std::vector<TDralItem*> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(view->AddDral("Row " + std::to_string(i), nullptr));
    const int fit = view->VisibleRowCount();
    const int h = view->RowHeight();
    // The vertical bar, whose down arrow lies at its bottom end.
    const TRect bar = view->Scroller().Vertical(0).Bounds();
    ASSERT_FALSE(bar.IsEmpty());
    TBitmap before;
    before.Assign(form->ClientImage());
    // 120 wheel units are one notch; a negative value scrolls down. The cases expect 3 rows a
    // notch, also over a button.
    const auto wheel = [&](int notches) {
        const TPoint p = view->ClientToForm({40, 40});
        form->DispatchMouseWheel(p.x, p.y, notches * 120);
    };
    const auto click = [&](TPoint inView) {
        const TPoint p = view->ClientToForm(inView);
        form->ClickAt(p.x, p.y);
    };
    const auto key = [&](Word k) { view->SetFocus(), form->DispatchKeyDown(k); };
    struct Case {
        const char* what;
        std::function<void()> act;
        int top;
    } cases[] = {
        {"wheel down a notch", [&] { wheel(-1); }, 3},
        {"wheel over a row's button", [&] {
             const TPoint p = rows[1]->Button()->ClientToForm({5, 5});
             form->DispatchMouseWheel(p.x, p.y, -240);
         }, 6},
        {"down arrow", [&] { click({bar.Left + 8, bar.Bottom - 8}); }, 1},
        {"track below the thumb", [&] { click({bar.Left + 8, bar.Bottom - 20}); }, fit},
        {"End key", [&] { key(VK_END); }, 30 - fit},
        {"End, then Home", [&] { key(VK_END), key(VK_HOME); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts at the top and painted, matching the picture taken into before.
        view->SetTopIndex(0);
        form->ClientImage();
        c.act();
        EXPECT_EQ(view->TopIndex(), c.top);
        TBitmap* shot = form->ClientImage();
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(i);
            TButton* button = rows[i]->Button();
            EXPECT_EQ(button->Visible(), i >= c.top && i <= c.top + fit);
            if (!button->Visible()) continue;
            EXPECT_EQ(button->BoundsRect(), rows[i]->DisplayRect(drLabel));
            // Only rows shown whole both before and now can have their pixels compared.
            if (i >= fit || i >= c.top + fit) continue;
            // Shown whole before and now: the same pixels, moved with the row.
            const TPoint now = view->ClientToForm(button->BoundsRect().TopLeft());
            // Vertical shift of the row; at top 3, row 5 gives (5 - 3)h - 5h = -3h, so the pixel
            // now at y was at y + 3h before.
            const int dy = (i - c.top) * h - i * h;
            int differences = 0;
            for (int y = 0; y < button->Height(); ++y)
                for (int x = 0; x < button->Width(); ++x)
                    differences += shot->GetPixel(now.x + x, now.y + y) !=
                                   before.GetPixel(now.x + x, now.y + y - dy);
            EXPECT_EQ(differences, 0);
        }
    }
}

// Columns wider than the view scroll across; the buttons go with their column, and a click on
// a bar where a button's row runs under it scrolls instead of pressing the button.
TEST_F(RowViewTest, ButtonsGoAcrossWithTheirColumnAndStayOffTheBars) {
    // 180 pixels cannot hold the 260 of the columns, so a horizontal bar appears.
    view->SetWidth(180);
    std::vector<TDralItem*> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(view->AddDral("Row " + std::to_string(i), nullptr));
    form->ClientImage();
    const ListScroller& bars = view->Scroller();
    ASSERT_TRUE(bars.HasHorizontal());
    view->SetScrollX(30);
    form->ClientImage();
    // The button moves left by the 30-pixel scroll from its unscrolled left of 2.
    EXPECT_EQ(rows[0]->Button()->Left(), 2 - 30);
    // The last row shown in part runs under the horizontal bar.
    const int last = view->TopIndex() + view->VisibleRowCount();
    TButton* under = rows[last]->Button();
    ASSERT_TRUE(under->Visible());
    const TRect rowsRoom = bars.RowsRect();
    ASSERT_GT(under->BoundsRect().Bottom, rowsRoom.Bottom);
    // A point 8 pixels below the rows' area lies on the horizontal bar and inside that row's
    // button.
    const TPoint onBar{20, rowsRoom.Bottom + 8};
    ASSERT_TRUE(under->BoundsRect().Contains(onBar));
    // Hit-testing there finds no button: the bar takes the point.
    EXPECT_EQ(view->ControlAtPos(onBar), nullptr);
    const TPoint p = view->ClientToForm({10, onBar.y});
    // A click near the bar's left end scrolls back one line width.
    form->ClickAt(p.x, p.y);
    EXPECT_EQ(view->ScrollX(), 30 - ListScroller::LineWidth);
    // No row is selected, so the button under the bar was not pressed.
    EXPECT_EQ(view->Selected(), nullptr);
}
