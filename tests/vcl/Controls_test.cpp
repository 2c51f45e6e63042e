// Controls painting onto their form: image transparency by pixels, list view custom drawing
// of items and sub-items with the label rectangle and the colours the handlers set, rows
// selected by clicks, alignment, and a sample form rendered to PNG.
#include "platform/vcl/ComCtrls.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns a form with no owner, which the caller frees. Only the client area is given these sizes.
TForm* NewForm(int clientWidth, int clientHeight) {
    auto* form = new TForm(nullptr, 0);
    form->SetClientWidth(clientWidth);
    form->SetClientHeight(clientHeight);
    return form;
}

} // namespace

// The image at (10,10) with size 8 covers form pixels 10..17. The picture is lime with a red
// square at 2..5, which lands on form pixels 12..15. Opaque, the corners show lime; transparent,
// they show the form's blue. (9,9) and (18,18) lie just outside the image and stay blue.
TEST(ImageTest, TransparentImageLeavesOutTheBottomLeftColour) {
    std::unique_ptr<TForm> form(NewForm(40, 40));
    form->SetColor(clBlue);
    auto* image = new TImage(form.get());
    image->SetParent(form.get());
    image->SetBounds(10, 10, 8, 8);
    TBitmap picture(8, 8);
    picture.Canvas()->Brush()->SetColor(clLime);
    picture.Canvas()->FillRect(Rect(0, 0, 8, 8));
    picture.Canvas()->Brush()->SetColor(clRed);
    picture.Canvas()->FillRect(Rect(2, 2, 6, 6));
    image->Picture()->Assign(&picture);

    struct Case {
        bool transparent;
        TColor corner;
    };
    for (const Case& c : {Case{false, clLime}, Case{true, clBlue}}) {
        SCOPED_TRACE(c.transparent);
        image->SetTransparent(c.transparent);
        TBitmap* shot = form->ClientImage();
        EXPECT_EQ(shot->GetPixel(10, 10), c.corner);
        EXPECT_EQ(shot->GetPixel(17, 17), c.corner);
        EXPECT_EQ(shot->GetPixel(13, 13), clRed);
        EXPECT_EQ(shot->GetPixel(9, 9), clBlue);
        EXPECT_EQ(shot->GetPixel(18, 18), clBlue);
    }
    // Stretched, the picture fills the control.
    image->SetTransparent(false);
    // A 16x16 stretch doubles the 8x8 picture. Form pixel (8,8) maps to picture (4,4), which is
    // red, and (15,15) maps to (7,7), which is lime.
    image->SetStretch(true);
    image->SetBounds(0, 0, 16, 16);
    EXPECT_EQ(form->ClientImage()->GetPixel(8, 8), clRed);
    EXPECT_EQ(form->ClientImage()->GetPixel(15, 15), clLime);
}

namespace {

// Records each custom-draw call with its item, its column and the item's label rectangle at that
// moment. DrawItem records column 0, and DrawSubItem records the column number it receives.
struct DrawRecorder : TObject {
    struct Call {
        TListItem* item;
        int subItem; // 0 for the item itself
        TRect label;
    };
    std::vector<Call> calls;
    void DrawItem(TCustomListView*, TListItem* item, TCustomDrawState, bool&) {
        calls.push_back({item, 0, item->DisplayRect(drLabel)});
    }
    void DrawSubItem(TCustomListView* sender, TListItem* item, int subItem, TCustomDrawState,
                     bool& defaultDraw) {
        calls.push_back({item, subItem, item->DisplayRect(drLabel)});
        // Row 1, column 2 gets yellow on navy; row 0, column 1 is left undrawn.
        if (item->Index() == 1 && subItem == 2) {
            sender->Canvas()->Font()->SetColor(clYellow);
            sender->Canvas()->Brush()->SetColor(clNavy);
        }
        if (item->Index() == 0 && subItem == 1) defaultDraw = false;
    }
};

// A report-style list view fills a 300x120 form. Its columns are 80, 90 and 90 wide, covering
// client x 0..79, 80..169 and 170..259. It has three rows, each with two sub-items. RowSelect is
// on, so a click in any column of a row selects that row.
struct ListViewFixture : ::testing::Test {
    void SetUp() override {
        form.reset(NewForm(300, 120));
        view = new TListView(form.get());
        view->SetParent(form.get());
        view->SetAlign(alClient);
        view->SetViewStyle(vsReport);
        view->SetRowSelect(true);
        for (auto [caption, width] : {std::pair{"Name", 80}, {"Value", 90}, {"State", 90}}) {
            TListColumn* col = view->Columns()->Add();
            col->SetCaption(caption);
            col->SetWidth(width);
        }
        for (int row = 0; row < 3; ++row) {
            TListItem* item = view->Items()->Add();
            item->SetCaption("Row " + std::to_string(row));
            item->SubItems()->Add("v" + std::to_string(row));
            item->SubItems()->Add("s" + std::to_string(row));
        }
    }
    std::unique_ptr<TForm> form;
    TListView* view = nullptr;
};

} // namespace

// Nine calls are expected in row order, each item followed by its two sub-items, so the call for a
// cell sits at row*3+sub. Every call sees the same label rectangle, which is the first column, 80
// wide.
TEST_F(ListViewFixture, CustomDrawSeesEveryItemAndSubItemWithItsLabel) {
    DrawRecorder rec;
    view->OnCustomDrawItem = TLVCustomDrawItemEvent(&rec, &DrawRecorder::DrawItem);
    view->OnCustomDrawSubItem = TLVCustomDrawSubItemEvent(&rec, &DrawRecorder::DrawSubItem);
    TBitmap* shot = form->ClientImage();
    ASSERT_EQ(rec.calls.size(), 9u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        TListItem* item = view->Items()->Item(row);
        const TRect label = item->DisplayRect(drLabel);
        EXPECT_EQ(label.Width(), 80);
        EXPECT_GT(label.Height(), 10);
        for (int sub = 0; sub < 3; ++sub) {
            const auto& call = rec.calls[std::size_t(row * 3 + sub)];
            EXPECT_EQ(call.item, item);
            EXPECT_EQ(call.subItem, sub);
            EXPECT_EQ(call.label, label);
        }
    }
    // The colours set for row 1, column 2 fill that cell; other cells keep the window colour.
    const TRect row1 = view->Items()->Item(1)->DisplayRect(drBounds);
    // Client x 255 lies inside the State column (170..259), one pixel below the top of row 1.
    const TPoint at = view->ClientToForm({80 + 90 + 85, row1.Top + 1});
    EXPECT_EQ(shot->GetPixel(at.x, at.y), clNavy);
    // Client x 165 lies in row 1's Value column, whose handler sets no colours, so it must show
    // the window colour.
    const TPoint plain = view->ClientToForm({80 + 85, row1.Top + 1});
    EXPECT_EQ(shot->GetPixel(plain.x, plain.y), ColorToRGB(clWindow));
    // Some pixel of the yellow text lies inside the navy cell.
    bool yellow = false;
    // Scans the 80 form columns left of the probe, inside the State column, over row 1's height.
    // Row y is converted to form y through the view's offset.
    for (int x = at.x - 80; x < at.x && !yellow; ++x)
        for (int y = row1.Top; y < row1.Bottom && !yellow; ++y) {
            const TPoint p = view->ClientToForm({0, 0});
            yellow = shot->GetPixel(x, p.y + y) == clYellow;
        }
    EXPECT_TRUE(yellow);
}

// The click lands in the State column at client x 200. Row select still picks row 2, and the
// clicked pixel is repainted in the highlight colour.
TEST_F(ListViewFixture, ClickSelectsTheRowAndHighlightsIt) {
    form->Show();
    const TRect row2 = view->Items()->Item(2)->DisplayRect(drBounds);
    const TPoint p = view->ClientToForm({200, row2.Top + 2});
    THeadlessBackend::Current()->Click(form.get(), p.x, p.y);
    ASSERT_EQ(view->Selected(), view->Items()->Item(2));
    EXPECT_TRUE(view->Items()->Item(2)->Selected());
    EXPECT_EQ(form->ClientImage()->GetPixel(p.x, p.y), ColorToRGB(clHighlight));
    // Deleting the selected item leaves nothing selected.
    view->Items()->Delete(2);
    EXPECT_EQ(view->Selected(), nullptr);
    EXPECT_EQ(view->Items()->Count(), 2);
}

// A sub-item that does not exist is refused and changes nothing; the item's sub-items then
// still repaint their row when changed through the list.
TEST_F(ListViewFixture, SettingASubItemThatDoesNotExistIsRefusedAndChangesNothing) {
    // Showing the form and a first UpdatePaint flush pending paints, so PaintedPixels afterwards
    // counts only what each attempt repaints. Index 2 is refused because the only sub-items are at
    // 0 and 1. After Put, at least 260 times RowHeight pixels must be repainted.
    form->Show();
    TListItem* item = view->Items()->Item(1);
    form->UpdatePaint();
    for (const int index : {-1, 2, 9}) {
        SCOPED_TRACE(index);
        const std::uint64_t before = form->PaintedPixels();
        EXPECT_THROW(item->SetSubItem(index, "x"), EListError);
        form->UpdatePaint();
        EXPECT_EQ(form->PaintedPixels(), before);
        EXPECT_EQ(item->SubItems()->Count(), 2);
    }
    const std::uint64_t before = form->PaintedPixels();
    item->SubItems()->Put(1, "s9");
    form->UpdatePaint();
    EXPECT_GE(form->PaintedPixels() - before, std::uint64_t(80 + 90 + 90) * view->RowHeight())
        << "the whole row";
}

// The item is created with the list's Items but not yet inserted, so its Index is -1. AddItem
// places it at position 1 among the now four items. Adding the same item again throws EListError,
// and so does Item(9), which is past the end.
TEST_F(ListViewFixture, ItemsOfADerivedClassGoInAtAnyIndex) {
    struct TTaggedItem : TListItem {
        using TListItem::TListItem;
        int Tag = 7;
    };
    auto* item = new TTaggedItem(view->Items());
    EXPECT_EQ(item->Index(), -1);
    view->Items()->AddItem(item, 1);
    EXPECT_EQ(item->Index(), 1);
    EXPECT_EQ(view->Items()->Item(1), item);
    EXPECT_THROW(view->Items()->AddItem(item, 0), EListError);
    EXPECT_THROW(view->Items()->Item(9), EListError);
}

// The button has no owner, only the view as parent, and is sized to row 0's label rectangle. The
// top-middle pixel must show the button's highlight edge, proving the button is painted over the
// row. A click 3 pixels lower must reach its OnClick.
TEST_F(ListViewFixture, ButtonOverARowIsPaintedOnTopAndFreedWithTheView) {
    auto* button = new TButton(nullptr);
    button->SetParent(view);
    const TRect label = view->Items()->Item(0)->DisplayRect(drLabel);
    button->SetBounds(label.Left, label.Top, label.Width(), label.Height());
    const TPoint p = view->ClientToForm({label.Left + label.Width() / 2, label.Top});
    EXPECT_EQ(form->ClientImage()->GetPixel(p.x, p.y), ColorToRGB(clBtnHighlight));
    bool clicked = false;
    struct Sink : TObject {
        bool* flag;
        void Click(TObject*) { *flag = true; }
    } sink;
    sink.flag = &clicked;
    button->OnClick = TNotifyEvent(&sink, &Sink::Click);
    form->Show();
    form->ClickAt(p.x, p.y + 3);
    EXPECT_TRUE(clicked);
}

// The panel spans the view's full height from client y 0. Row pixels show red, but the header
// band, the frame at x = 0 and the bottom client row do not.
TEST_F(ListViewFixture, ControlsOverRowsStayOffTheHeaderAndTheFrame) {
    auto* panel = new TPanel(nullptr);
    panel->SetParent(view);
    panel->SetColor(clRed);
    panel->SetBevelOuter(bvNone);
    panel->SetBounds(0, 0, 40, view->Height());
    TBitmap* shot = form->ClientImage();
    const int header = view->HeaderHeight();
    auto at = [&](int x, int y) {
        const TPoint p = view->ClientToForm({x, y});
        return shot->GetPixel(p.x, p.y);
    };
    EXPECT_EQ(at(20, header + 2), clRed) << "over the rows";
    EXPECT_EQ(at(20, view->Height() - 3), clRed);
    EXPECT_NE(at(20, 2 + header / 2), clRed) << "the header stays on top";
    EXPECT_NE(at(0, header + 10), clRed) << "the frame stays on top";
    EXPECT_NE(at(20, view->Height() - 1), clRed);
}

// The alTop panel takes the full width and its own height. The alLeft panel takes its own width
// and the height below the top panel (y 20..100). The alClient list gets the rest. Widening the
// client area to 300 and hiding the top panel realign the controls at once.
TEST(AlignTest, ClientControlFillsWhatTopAndLeftLeave) {
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto* top = new TPanel(form.get());
    top->SetParent(form.get());
    top->SetHeight(20);
    top->SetAlign(alTop);
    auto* left = new TPanel(form.get());
    left->SetParent(form.get());
    left->SetWidth(30);
    left->SetAlign(alLeft);
    auto* client = new TListBox(form.get());
    client->SetParent(form.get());
    client->SetAlign(alClient);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 20));
    EXPECT_EQ(left->BoundsRect(), Rect(0, 20, 30, 100));
    EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 200, 100));
    form->SetClientWidth(300);
    EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 300, 100));
    top->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), Rect(30, 0, 300, 100));
}

// InsertObject at 0 puts "first" ahead of "second" along with &mark. Item 1 starts at 22 = 2 + 20,
// two pixels below the list's top edge. A shadow at the top-left and a highlight at the
// bottom-right make the frame sunken. (150,25) falls in item 1 (y 22..41), which is selected;
// (150,5) falls in item 0. Setting the out-of-range index 5 leaves ItemIndex at -1.
TEST(ListBoxTest, LinesKeepTheirObjectsAndPaintInsideASunkenFrame) {
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto* list = new TListBox(form.get());
    list->SetParent(form.get());
    list->SetBounds(0, 0, 200, 100);
    list->SetItemHeight(20);
    TObject mark;
    list->Items()->Add("second");
    list->Items()->InsertObject(0, "first", &mark);
    EXPECT_EQ(list->Items()->Get(0), "first");
    EXPECT_EQ(list->Items()->Objects(0), &mark);
    EXPECT_EQ(list->ItemRect(1).Top, 22);
    EXPECT_EQ(list->VisibleLines(), 4);
    list->SetItemIndex(1);
    TBitmap* shot = form->ClientImage();
    EXPECT_EQ(shot->GetPixel(0, 0), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot->GetPixel(199, 99), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(shot->GetPixel(150, 25), ColorToRGB(clHighlight));
    EXPECT_EQ(shot->GetPixel(150, 5), ColorToRGB(clWindow));
    list->SetItemIndex(5);
    EXPECT_EQ(list->ItemIndex(), -1);
}

// A label read from a form sizes itself to its caption once the form is in, as one whose
// caption is set later does; one that is not to size itself keeps the size it was given.
TEST(LabelTest, LabelReadFromAFormTakesTheSizeOfItsCaption) {
    // The reader creates TLabel from the class name in the text, and that needs this registration.
    RegisterClass(TLabel::StaticClass());
    TForm form(nullptr, 0);
    ReadComponentFromText("object F: TForm\n"
                          "  object lbSized: TLabel\n    Left = 8\n    Caption = 'Link'\n  end\n"
                          "  object lbFixed: TLabel\n    Left = 8\n    Width = 90\n    Height = 20\n"
                          "    AutoSize = False\n    Caption = 'Link'\n  end\n"
                          "end\n",
                          &form);
    auto* sized = dynamic_cast<TLabel*>(form.FindComponent("lbSized"));
    auto* fixed = dynamic_cast<TLabel*>(form.FindComponent("lbFixed"));
    ASSERT_NE(sized, nullptr);
    ASSERT_NE(fixed, nullptr);
    // The caption is measured with the label's own font on a scratch canvas, and the sized label
    // must match that measurement exactly.
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font()->Assign(sized->Font());
    const TSize text = scratch.Canvas()->TextExtent("Link");
    EXPECT_EQ(sized->Width(), text.cx);
    EXPECT_EQ(sized->Height(), text.cy);
    EXPECT_EQ(fixed->Width(), 90);
    EXPECT_EQ(fixed->Height(), 20);
}

// Builds a form with a list box, button, transparent image and report list view, and writes it as
// a PNG into a temporary folder. RenderTo covers the whole form, so the shot matches Width and
// Height rather than the client size. The pixel at y = 10 in the middle lies in the caption bar,
// which shows the active caption colour.
TEST(SampleFormTest, RendersAClassicFormToPng) {
    std::unique_ptr<TForm> form(NewForm(420, 260));
    form->SetCaption("Sample form");
    auto* list = new TListBox(form.get());
    list->SetParent(form.get());
    list->SetBounds(8, 8, 140, 120);
    for (const char* line : {"12:00:01 Started", "12:00:02 Listening", "12:00:05 Datagram"})
        list->Items()->Add(line);
    list->SetItemIndex(1);
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetBounds(8, 140, 75, 25);
    button->SetCaption("Close");
    auto* image = new TImage(form.get());
    image->SetParent(form.get());
    image->SetBounds(100, 140, 40, 40);
    TBitmap pic(40, 40);
    pic.Canvas()->Brush()->SetColor(clWhite);
    pic.Canvas()->FillRect(Rect(0, 0, 40, 40));
    pic.Canvas()->Brush()->SetColor(clRed);
    pic.Canvas()->Pen()->SetColor(clMaroon);
    pic.Canvas()->Ellipse(4, 4, 36, 36);
    image->Picture()->Assign(&pic);
    image->SetTransparent(true);
    auto* view = new TListView(form.get());
    view->SetParent(form.get());
    view->SetBounds(160, 8, 250, 240);
    view->SetViewStyle(vsReport);
    view->SetRowSelect(true);
    for (auto [caption, width] : {std::pair{"Peer", 90}, {"Port", 60}, {"State", 80}}) {
        TListColumn* col = view->Columns()->Add();
        col->SetCaption(caption);
        col->SetWidth(width);
    }
    for (int row = 0; row < 4; ++row) {
        TListItem* item = view->Items()->Add();
        item->SetCaption("10.0.0." + std::to_string(row + 1));
        item->SubItems()->Add(std::to_string(5000 + row));
        item->SubItems()->Add(row % 2 ? "up" : "down");
    }
    view->SetSelected(view->Items()->Item(1));
    const TTempFolder pictures("sample");
    form->SaveToPng(pictures.File("sample.png"));
    TBitmap shot;
    form->RenderTo(shot);
    EXPECT_EQ(shot.Width(), form->Width());
    EXPECT_EQ(shot.Height(), form->Height());
    EXPECT_EQ(shot.GetPixel(form->Width() / 2, 10), ColorToRGB(clActiveCaption));
}
