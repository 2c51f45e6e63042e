// Scroll bars of the lists, by pixels: a list box of 100 lines in a box 10 lines high scrolled
// by every means a person has (wheel, arrows, track, thumb, keys), the thumb found in the
// picture where its position and size say, lines scrolled across, a list view whose columns
// and header scroll together, and lists that fit showing no bar. Presses on the bars only
// scroll: they neither select nor click.
#include "platform/vcl/ComCtrls.h"

#include "platform/rtl/FormReader.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kRowHeight = 16;
constexpr int kListWidth = 150;
// Ten lines and the two-pixel frame above and below them.
constexpr int kListHeight = 10 * kRowHeight + 4;

struct TListForm {
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TListBox* List;

    explicit TListForm(int lines, int width = kListWidth) {
        Form->SetClientWidth(200);
        Form->SetClientHeight(200);
        List = new TListBox(Form.get());
        List->SetParent(Form.get());
        List->SetBounds(10, 10, width, kListHeight);
        List->SetItemHeight(kRowHeight);
        for (int i = 0; i < lines; ++i) List->Items()->Add("Line " + std::to_string(i));
        Form->Show();
        List->SetFocus();
    }
    TPoint At(TPoint inList) const { return {inList.x + 10, inList.y + 10}; }
};

// The vertical bar of the list box in its own coordinates, as the classic look places it:
// inside the frame, on the right, as high as the lines' room.
const TRect kBar = Rect(kListWidth - 2 - ScrollBar::Thickness, 2, kListWidth - 2, kListHeight - 2);
const int kTrackTop = kBar.Top + ScrollBar::Thickness;
const int kTrackBottom = kBar.Bottom - ScrollBar::Thickness;

// The thumb as the picture shows it: the rows of the track whose two middle pixels are alike
// (the track itself is a checker). Top and bottom in list coordinates, empty when none.
std::pair<int, int> ThumbInPicture(TBitmap* shot, TPoint listAt) {
    const int x = listAt.x + kBar.Left + ScrollBar::Thickness / 2;
    int top = -1, bottom = -1;
    for (int y = kTrackTop; y < kTrackBottom; ++y) {
        const bool solid = shot->GetPixel(x, listAt.y + y) == shot->GetPixel(x + 1, listAt.y + y);
        if (solid && top < 0) top = y;
        if (solid) bottom = y + 1;
    }
    return {top, bottom};
}

// The lines' room of two list boxes shows the same pixels.
int Differences(TBitmap* a, TPoint aAt, TBitmap* b, TPoint bAt, const TRect& room) {
    int differences = 0;
    for (int y = room.Top; y < room.Bottom; ++y)
        for (int x = room.Left; x < room.Right; ++x)
            differences += a->GetPixel(aAt.x + x, aAt.y + y) != b->GetPixel(bAt.x + x, bAt.y + y);
    return differences;
}

// Whether the arrow at `arrow` (list coordinates) is drawn pressed: its top-left corner is the
// shadow of a flat button rather than the highlight of a raised one.
bool ArrowLooksPressed(TListForm& f, TPoint arrowTopLeft) {
    const TPoint at = f.At(arrowTopLeft);
    return f.Form->ClientImage()->GetPixel(at.x, at.y) == ColorToRGB(clBtnShadow);
}

} // namespace

// An arrow or a stretch of track held down goes on stepping after a pause, for as long as it
// is held and the pointer stays on it; a stretch of track stops once the thumb reaches the
// pointer (the step that takes it past the pointer is the last). Letting go, or moving off,
// ends it.
TEST(ListScrollTest, AHeldArrowOrTrackGoesOnScrollingUntilLetGoOrLeft) {
    const TPoint downArrow{kBar.Left + 8, kBar.Bottom - 8};
    const TPoint downArrowCorner{kBar.Left, kBar.Bottom - ScrollBar::Thickness};
    const TPoint track{kBar.Left + 8, 120};
    const auto hold = [](TListForm& f, TPoint p) {
        f.Form->DispatchMouseDown(f.At(p).x, f.At(p).y);
    };
    const auto settle = [] { MainLoop().PumpUntil([] { return false; }, 700); };

    {
        SCOPED_TRACE("down arrow held, then let go");
        TListForm f(100);
        EXPECT_FALSE(ArrowLooksPressed(f, downArrowCorner));
        hold(f, downArrow);
        EXPECT_EQ(f.List->TopIndex(), 1) << "the press itself steps once";
        EXPECT_TRUE(ArrowLooksPressed(f, downArrowCorner));
        EXPECT_TRUE(MainLoop().PumpUntil([&] { return f.List->TopIndex() >= 5; }, 10000));
        f.Form->DispatchMouseUp(f.At(downArrow).x, f.At(downArrow).y);
        const int top = f.List->TopIndex();
        settle();
        EXPECT_EQ(f.List->TopIndex(), top);
        EXPECT_FALSE(ArrowLooksPressed(f, downArrowCorner));
    }
    {
        SCOPED_TRACE("track held below the thumb");
        TListForm f(100);
        hold(f, track);
        EXPECT_EQ(f.List->TopIndex(), 10);
        // At the pointer, or a page step past it.
        const auto thumbAtPointer = [&] {
            return ThumbInPicture(f.Form->ClientImage(), f.At({0, 0})).second > track.y;
        };
        EXPECT_TRUE(MainLoop().PumpUntil(thumbAtPointer, 10000));
        const int top = f.List->TopIndex();
        settle();
        EXPECT_EQ(f.List->TopIndex(), top) << "the thumb has come to the pointer";
        EXPECT_LT(top, 90);
        f.Form->DispatchMouseUp(f.At(track).x, f.At(track).y);
    }
    {
        SCOPED_TRACE("down arrow held, the pointer moved off it");
        TListForm f(100);
        hold(f, downArrow);
        f.Form->DispatchMouseMove(f.At({20, 20}).x, f.At({20, 20}).y, TShiftState(1u << ssLeft));
        settle();
        EXPECT_EQ(f.List->TopIndex(), 1);
        f.Form->DispatchMouseUp(f.At({20, 20}).x, f.At({20, 20}).y);
    }
}

TEST(ListScrollTest, HundredLinesScrolledByEveryMeansShowTheLinesAndTheThumbWhereTheyAre) {
    using Act = std::function<void(TListForm&)>;
    const auto wheel = [](int notches) {
        return [notches](TListForm& f) {
            THeadlessBackend::Current()->Wheel(f.Form.get(), 50, 50, notches);
        };
    };
    const auto click = [](TPoint p) {
        return [p](TListForm& f) { f.Form->ClickAt(f.At(p).x, f.At(p).y); };
    };
    const auto keys = [](std::vector<Word> pressed) {
        return [pressed](TListForm& f) {
            for (Word k : pressed) THeadlessBackend::Current()->PressKey(f.Form.get(), k);
        };
    };
    // The thumb taken by its middle and let go further down.
    const auto drag = [](int toY) {
        return [toY](TListForm& f) {
            const TPoint grip = f.At({kBar.Left + 8, kTrackTop + 6});
            f.Form->DispatchMouseDown(grip.x, grip.y);
            f.Form->DispatchMouseMove(grip.x + 30, f.At({0, toY}).y, TShiftState(1u << ssLeft));
            f.Form->DispatchMouseUp(grip.x + 30, f.At({0, toY}).y);
        };
    };
    const TPoint upArrow{kBar.Left + 8, kBar.Top + 8}, downArrow{kBar.Left + 8, kBar.Bottom - 8};
    struct Case {
        const char* what;
        Act act;
        int top;
        int selected;
    } cases[] = {
        {"nothing done", [](TListForm&) {}, 0, -1},
        {"wheel down a notch: three lines", wheel(-1), 3, -1},
        {"wheel down and up again", [&](TListForm& f) { wheel(-2)(f), wheel(1)(f); }, 3, -1},
        {"wheel up at the top stays", wheel(1), 0, -1},
        {"wheel far down stops at the last page", wheel(-50), 90, -1},
        {"down arrow: a line", click(downArrow), 1, -1},
        {"up arrow at the top stays", click(upArrow), 0, -1},
        {"track below the thumb: a page", click({kBar.Left + 8, 100}), 10, -1},
        {"track twice, then above the thumb",
         [&](TListForm& f) {
             click({kBar.Left + 8, 100})(f), click({kBar.Left + 8, 140})(f);
             click({kBar.Left + 8, kTrackTop + 2})(f);
         },
         10, -1},
        // Half of the track's free length is half of the 90 positions.
        {"thumb dragged half way", drag(kTrackTop + 6 + (kTrackBottom - kTrackTop - 12) / 2), 45,
         -1},
        {"thumb dragged past the end", drag(kListHeight + 50), 90, -1},
        {"End selects the last line", keys({VK_END}), 90, 99},
        {"Page Down twice", keys({VK_NEXT, VK_NEXT}), 11, 20},
        {"Page Down, Page Up", keys({VK_NEXT, VK_NEXT, VK_PRIOR}), 10, 10},
        {"Down past the last line shown", keys(std::vector<Word>(11, VK_DOWN)), 1, 10},
        {"End, Home", keys({VK_END, VK_HOME}), 0, 0},
        {"End, Up keeps the page", keys({VK_END, VK_UP}), 90, 98},
        {"a click on a line selects it", click({20, 2 + 3 * kRowHeight + 4}), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TListForm f(100);
        c.act(f);
        EXPECT_EQ(f.List->TopIndex(), c.top);
        EXPECT_EQ(f.List->ItemIndex(), c.selected);

        TBitmap* shot = f.Form->ClientImage();
        // 10 of 100 lines: a tenth of the 128-pixel track; 116 free pixels for 90 positions.
        const auto [top, bottom] = ThumbInPicture(shot, f.At({0, 0}));
        EXPECT_EQ(bottom - top, 12);
        EXPECT_EQ(top, kTrackTop + (116 * c.top + 45) / 90);

        // The lines shown are those of a list holding just them, selection and all, as wide as
        // the room the bar leaves.
        TListForm shown(0, kListWidth - ScrollBar::Thickness);
        for (int i = c.top; i < c.top + 10; ++i)
            shown.List->Items()->Add("Line " + std::to_string(i));
        shown.List->SetItemIndex(c.selected - c.top);
        const TRect room = Rect(2, 2, kBar.Left, kBar.Bottom);
        EXPECT_EQ(Differences(shot, f.At({0, 0}), shown.Form->ClientImage(), shown.At({0, 0}),
                              room),
                  0);
    }
}

TEST(ListScrollTest, BarsShowOnlyWhenTheListHoldsMoreThanItShows) {
    struct Case {
        const char* what;
        int lines;
        const char* wide;
        bool vertical;
        bool horizontal;
    } cases[] = {
        {"empty", 0, nullptr, false, false},
        {"ten lines fit ten rows", 10, nullptr, false, false},
        {"eleven do not", 11, nullptr, true, false},
        {"a wide line", 3, "a line far wider than the list box shows at once", false, true},
        // The horizontal bar takes the tenth row's room.
        {"a wide line among ten", 9, "a line far wider than the list box shows at once", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TListForm f(c.lines);
        if (c.wide) f.List->Items()->Add(c.wide);
        EXPECT_EQ(f.List->Scroller().HasVertical(), c.vertical);
        EXPECT_EQ(f.List->Scroller().HasHorizontal(), c.horizontal);
        TBitmap* shot = f.Form->ClientImage();
        // Inside the vertical bar's up arrow, and inside the horizontal bar's left arrow.
        const TPoint up = f.At({kBar.Left + 3, kBar.Top + 3});
        const TPoint left = f.At({2 + 3, kBar.Bottom - ScrollBar::Thickness + 3});
        EXPECT_EQ(shot->GetPixel(up.x, up.y) == ColorToRGB(clBtnFace), c.vertical);
        EXPECT_EQ(shot->GetPixel(left.x, left.y) == ColorToRGB(clBtnFace), c.horizontal);
        // Deleting the wide line takes its bar away.
        if (!c.wide) continue;
        f.List->Items()->Delete(f.List->Items()->Count() - 1);
        EXPECT_FALSE(f.List->Scroller().HasHorizontal());
    }
}

// A list box scrolled to its end and read again from a form: its first line is kept in range
// for the size the form gives it, as if it had been sized in code.
TEST(ListScrollTest, AListBoxReadAgainKeepsItsFirstLineInRange) {
    struct Case {
        const char* what;
        int rows; // the height the form gives, in rows
        int top;
    } cases[] = {
        {"taller: the last page starts earlier", 20, 80},
        {"as high", 10, 90},
        {"lower: the first line stays", 5, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TListForm f(100);
        f.List->SetName("List");
        f.List->SetTopIndex(90);
        ReadComponentFromText("object F: TForm\n  object List: TListBox\n    Height = " +
                                  std::to_string(c.rows * kRowHeight + 4) + "\n  end\nend\n",
                              f.Form.get());
        EXPECT_EQ(f.List->VisibleLines(), c.rows);
        EXPECT_EQ(f.List->TopIndex(), c.top);
    }
}

TEST(ListScrollTest, LinesScrolledAcrossShowTheirRestAndComeBack) {
    TListForm f(0);
    f.List->Items()->Add("A line far wider than the list box can show at once");
    f.List->Items()->Add("short");
    TBitmap before;
    before.Assign(f.Form->ClientImage());
    const int room = f.List->Scroller().RowsRect().Width();
    const int widest = f.List->Scroller().MaxScrollX() + room;
    EXPECT_GT(widest, room);
    struct Case {
        const char* what;
        std::function<void()> act;
        int scrollX;
    } cases[] = {
        {"Right key: a step", [&] { THeadlessBackend::Current()->PressKey(f.Form.get(), VK_RIGHT); },
         ListScroller::LineWidth},
        {"wheel with Shift: three steps",
         [&] { THeadlessBackend::Current()->Wheel(f.Form.get(), 50, 30, -1, 1u << ssShift); },
         4 * ListScroller::LineWidth},
        {"right arrow of the bar: a step",
         [&] { f.Form->ClickAt(f.At({kListWidth - 10, 0}).x, f.At({0, kBar.Bottom - 8}).y); },
         5 * ListScroller::LineWidth},
        {"track right of the thumb: a page, the end at most",
         [&] { f.Form->ClickAt(f.At({kListWidth - 19, 0}).x, f.At({0, kBar.Bottom - 8}).y); },
         std::min(5 * ListScroller::LineWidth + room, widest - room)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(f.List->ScrollX(), c.scrollX);
        // What was at x + scrollX is now at x, along the first line.
        TBitmap* shot = f.Form->ClientImage();
        int differences = 0;
        for (int y = 2; y < 2 + kRowHeight; ++y)
            for (int x = 2; x + c.scrollX < 2 + room; ++x)
                differences += shot->GetPixel(f.At({x, y}).x, f.At({x, y}).y) !=
                               before.GetPixel(f.At({x + c.scrollX, y}).x, f.At({x, y}).y);
        EXPECT_EQ(differences, 0);
    }
    f.List->SetScrollX(0);
    EXPECT_EQ(Differences(f.Form->ClientImage(), {}, &before, {}, Rect(0, 0, 200, 200)), 0);
}

TEST(ListScrollTest, ListViewColumnsAndHeaderScrollTogether) {
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    auto* view = new TListView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 200, 150);
    view->SetViewStyle(vsReport);
    for (const char* caption : {"Peer", "Port", "State"}) {
        TListColumn* column = view->Columns()->Add();
        column->SetCaption(caption);
        column->SetWidth(90);
    }
    for (int row = 0; row < 40; ++row) {
        TListItem* item = view->Items()->Add();
        item->SetCaption("peer " + std::to_string(row));
        item->SubItems()->Add(std::to_string(5000 + row));
    }
    form->Show();
    const ListScroller& bars = view->Scroller();
    ASSERT_TRUE(bars.HasVertical());
    ASSERT_TRUE(bars.HasHorizontal());
    const TRect rows = bars.RowsRect();
    EXPECT_EQ(bars.MaxScrollX(), 270 - rows.Width());
    EXPECT_EQ(bars.MaxTop(), 40 - view->VisibleRowCount());

    TBitmap before;
    before.Assign(form->ClientImage());
    view->SetScrollX(30);
    view->SetTopIndex(5);
    EXPECT_EQ(view->Items()->Item(5)->DisplayRect(drLabel).Left, 2 - 30);
    EXPECT_EQ(view->Items()->Item(5)->DisplayRect(drLabel).Top, rows.Top);
    TBitmap* after = form->ClientImage();
    // The header moved left by 30 pixels; row 5 is where row 0 was, moved as well.
    int header = 0, row = 0;
    for (int x = rows.Left; x + 30 < rows.Right; ++x) {
        for (int y = 2; y < rows.Top; ++y)
            header += after->GetPixel(x, y) != before.GetPixel(x + 30, y);
        for (int y = rows.Top; y < rows.Top + view->RowHeight(); ++y)
            row += after->GetPixel(x, y) == before.GetPixel(x + 30, y) ? 0 : 1;
    }
    EXPECT_EQ(header, 0);
    // Row 0's text against row 5's: the pictures differ where the numbers do, nowhere else.
    EXPECT_GT(row, 0);
    view->SetTopIndex(0);
    after = form->ClientImage();
    row = 0;
    for (int x = rows.Left; x + 30 < rows.Right; ++x)
        for (int y = rows.Top; y < rows.Bottom; ++y)
            row += after->GetPixel(x, y) != before.GetPixel(x + 30, y);
    EXPECT_EQ(row, 0);
    // Focused, the keys move the selection and keep it in view.
    view->SetFocus();
    THeadlessBackend::Current()->PressKey(form.get(), VK_END);
    EXPECT_EQ(view->Selected(), view->Items()->Item(39));
    EXPECT_EQ(view->TopIndex(), bars.MaxTop());
    THeadlessBackend::Current()->PressKey(form.get(), VK_PRIOR);
    EXPECT_EQ(view->Selected()->Index(), 39 - view->VisibleRowCount());
    THeadlessBackend::Current()->Wheel(form.get(), 50, 50, 2);
    EXPECT_EQ(view->TopIndex(), 39 - view->VisibleRowCount() - 6);
}

namespace {

// What the lists told their handlers.
struct TListRecorder {
    int Clicks = 0, MouseUps = 0, Changes = 0, Selects = 0;
    void Click(TObject*) { ++Clicks; }
    void MouseUp(TObject*, TMouseButton, TShiftState, int, int) { ++MouseUps; }
    void Change(TObject*, TListItem*) { ++Changes; }
    void SelectItem(TObject*, TListItem*, bool) { ++Selects; }
};

// A list box and a list view, each with both bars, their events recorded.
struct TClickForm {
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TListBox* Box = new TListBox(Form.get());
    TListView* View = new TListView(Form.get());
    TListRecorder Recorder;

    TClickForm() {
        Form->SetClientWidth(440);
        Form->SetClientHeight(200);
        Box->SetParent(Form.get());
        Box->SetBounds(10, 10, kListWidth, kListHeight);
        Box->SetItemHeight(kRowHeight);
        for (int i = 0; i < 100; ++i) Box->Items()->Add("Line " + std::to_string(i));
        Box->Items()->Add("A line far wider than the list box can show at once");
        View->SetParent(Form.get());
        View->SetBounds(220, 10, 200, 150);
        View->SetViewStyle(vsReport);
        for (const char* caption : {"Peer", "Port", "State"}) {
            TListColumn* column = View->Columns()->Add();
            column->SetCaption(caption);
            column->SetWidth(90);
        }
        for (int row = 0; row < 40; ++row)
            View->Items()->Add()->SetCaption("peer " + std::to_string(row));
        for (TWinControl* list :
             {static_cast<TWinControl*>(Box), static_cast<TWinControl*>(View)}) {
            list->OnClick = TNotifyEvent(&Recorder, &TListRecorder::Click);
            list->OnMouseUp = TMouseEvent(&Recorder, &TListRecorder::MouseUp);
        }
        View->OnChange = TLVChangeEvent(&Recorder, &TListRecorder::Change);
        View->OnSelectItem = TLVSelectItemEvent(&Recorder, &TListRecorder::SelectItem);
        Form->Show();
    }
};

enum TSpot { onRow, onDownArrow, onTrack, onThumb, onRightArrow, onCorner };

// A spot of a list, in its form's client coordinates: its fourth row, or a part of its bars.
TPoint SpotOf(const TWinControl* list, const ListScroller& bars, int rowHeight, TSpot spot) {
    const ScrollBar vertical = bars.Vertical(0), horizontal = bars.Horizontal(0);
    const auto centre = [](const TRect& r) {
        return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    };
    TPoint p;
    switch (spot) {
    case onRow: p = {bars.RowsRect().Left + 10, bars.RowsRect().Top + 3 * rowHeight + 4}; break;
    case onDownArrow: p = centre(vertical.ArrowRect(true)); break;
    case onTrack: p = {vertical.Bounds().Left + 8, vertical.ThumbRect().Bottom + 8}; break;
    case onThumb: p = centre(vertical.ThumbRect()); break;
    case onRightArrow: p = centre(horizontal.ArrowRect(true)); break;
    case onCorner: p = {vertical.Bounds().Left + 8, horizontal.Bounds().Top + 8}; break;
    }
    return list->ClientToForm(p);
}

} // namespace

// The bars only scroll: a press on them selects nothing and, wherever the mouse is let go,
// makes no click; a press on a line let go on the bars selects the line but makes no click.
TEST(ListScrollTest, PressesOnTheBarsMakeNoClickAndSelectNothing) {
    struct Case {
        const char* what;
        TSpot press, release;
        int clicks, mouseUps;
        bool selects;
    } cases[] = {
        {"a row", onRow, onRow, 1, 1, true},
        {"the down arrow", onDownArrow, onDownArrow, 0, 0, false},
        {"the track", onTrack, onTrack, 0, 0, false},
        {"the thumb", onThumb, onThumb, 0, 0, false},
        {"the horizontal bar", onRightArrow, onRightArrow, 0, 0, false},
        {"the square between the bars", onCorner, onCorner, 0, 0, false},
        {"a row, let go on the bar", onRow, onDownArrow, 0, 1, true},
        {"the bar, let go on a row", onDownArrow, onRow, 0, 0, false},
    };
    for (const bool view : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(view ? "list view, " : "list box, ") + c.what);
            TClickForm f;
            TWinControl* list = view ? static_cast<TWinControl*>(f.View) : f.Box;
            const ListScroller& bars = view ? f.View->Scroller() : f.Box->Scroller();
            ASSERT_TRUE(bars.HasVertical() && bars.HasHorizontal());
            const int rowHeight = view ? f.View->RowHeight() : kRowHeight;
            const TPoint press = SpotOf(list, bars, rowHeight, c.press);
            const TPoint release = SpotOf(list, bars, rowHeight, c.release);
            f.Form->DispatchMouseDown(press.x, press.y);
            f.Form->DispatchMouseUp(release.x, release.y);
            EXPECT_EQ(f.Recorder.Clicks, c.clicks);
            EXPECT_EQ(f.Recorder.MouseUps, c.mouseUps);
            if (view) {
                EXPECT_EQ(f.View->Selected() ? f.View->Selected()->Index() : -1,
                          c.selects ? 3 : -1);
                EXPECT_EQ(f.Recorder.Changes, c.selects ? 1 : 0);
                EXPECT_EQ(f.Recorder.Selects, c.selects ? 1 : 0);
            } else {
                EXPECT_EQ(f.Box->ItemIndex(), c.selects ? 3 : -1);
            }
        }
    }
}
