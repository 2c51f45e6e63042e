// Painting a form: invalidation only records the area; a paint pass draws only that area, and
// only the controls that lie in it, yet leaves exactly the picture a whole repaint would; the
// loop paints what somebody sees at most once per display frame, after the queued work, and a
// form nobody sees only when its picture is asked for.
#include "platform/vcl/Forms.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = TPaintPacer::Clock;

// A control that fills itself with one colour and counts how often it was painted.
class TPaintCounter : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    // Exercises the paint machinery through TSampleForm, a 400 by 300 form holding labels, a
    // button, a panel with a counting child, a list box, a report list view, a stretched image and
    // a counter far off in the lower right. TPaintCounter records each Paint so a test can tell
    // which controls were drawn, and pixel checks read three views of the form: ClientImage paints
    // whatever is pending first, PaintedImage returns the last painted picture untouched, and
    // PaintedPixels is a running count of pixels drawn. ExpectSameAsWholeRepaint is the oracle for
    // incremental painting. TPaintRegion and TPaintPacer are checked on their own, and
    // PacedPaintTest drives Application's loop with a clock it moves and counts the areas the
    // headless backend reports.
    int Paints = 0;
    TColor Fill = clTeal;

protected:
    // Fills its whole client with Fill, so a sampled pixel reveals whether the last paint saw a
    // changed Fill.
    void Paint() override {
        ++Paints;
        Canvas()->Brush()->SetColor(Fill);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

// The parent also owns the control, and the bounds are relative to that parent's client area.
template <typename T> T *Place(TWinControl *parent, int left, int top, int width, int height) {
    auto *control = new T(parent);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

// The pixels that differ between two pictures of the same size; -1 when the sizes differ.
int Differences(const TBitmap &a, const TBitmap &b) {
    // -1 cannot be a pixel count, so EXPECT_EQ(..., 0) fails on a size mismatch too.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    int count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            count += a.ScanLine(y)[x] != b.ScanLine(y)[x];
    return count;
}

// The form's picture as its pending areas leave it, beside the picture a paint of the whole
// client area gives for the same state.
void ExpectSameAsWholeRepaint(TForm *form) {
    // Copied first, because the repaint below draws into the very bitmap ClientImage returns.
    TBitmap coalesced;
    coalesced.Assign(form->ClientImage());
    // Marks the whole client area invalid, so the next ClientImage paints everything from scratch
    // and the copy must equal it pixel for pixel.
    form->Invalidate();
    EXPECT_EQ(Differences(coalesced, *form->ClientImage()), 0);
}

// A form with one control of each common kind, some overlapping, all painted once.
struct TSampleForm {
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TLabel *Label;
    TLabel *ClearLabel;
    TButton *Button;
    TPanel *Panel;
    TPaintCounter *InPanel;
    TListBox *List;
    TListView *View;
    TImage *Image;
    TPaintCounter *Far;

    TSampleForm() {
        Form->SetClientWidth(400);
        Form->SetClientHeight(300);
        Label = Place<TLabel>(Form.get(), 8, 8, 80, 16);
        Label->SetCaption("Heading 0");
        Button = Place<TButton>(Form.get(), 8, 30, 75, 25);
        Button->SetCaption("Go");
        Panel = Place<TPanel>(Form.get(), 100, 8, 120, 90);
        Panel->SetColor(clSilver);
        InPanel = Place<TPaintCounter>(Panel, 10, 10, 40, 40);
        // A transparent label across the panel's edge and the form: what is under it shows.
        ClearLabel = Place<TLabel>(Form.get(), 200, 40, 60, 16);
        ClearLabel->SetTransparent(true);
        ClearLabel->SetCaption("over");
        List = Place<TListBox>(Form.get(), 8, 110, 120, 80);
        for (const char *line : {"one", "two", "three"})
            List->Items()->Add(line);
        View = Place<TListView>(Form.get(), 140, 110, 250, 120);
        View->SetViewStyle(vsReport);
        for (const char *caption : {"Peer", "Count"})
            View->Columns()->Add()->SetCaption(caption);
        for (int row = 0; row < 4; ++row) {
            TListItem *item = View->Items()->Add();
            item->SetCaption("peer " + std::to_string(row));
            item->SubItems()->Add(std::to_string(row));
        }
        Image = Place<TImage>(Form.get(), 8, 200, 32, 32);
        // The 8 by 8 picture is stretched over 32 by 32, so a new picture changes every pixel of
        // the image.
        Image->SetStretch(true);
        Image->Picture()->Assign(Picture(clRed).get());
        // Covers x 360 to 390 and y 260 to 290, far from every other control; the pixel (370, 270)
        // sampled in several tests lies inside it.
        Far = Place<TPaintCounter>(Form.get(), 360, 260, 30, 30);
        // Paints the whole form now, so every test starts with nothing pending and takes its
        // Paints counts from this point.
        Form->ClientImage();
    }

    // Adds lines until the list holds at least `count`.
    static void Fill(TListBox *list, int count) {
        // Each new line is named after its index, so lines added at different times never read the
        // same.
        while (list->Items()->Count() < count)
            list->Items()->Add("line " + std::to_string(list->Items()->Count()));
    }

    static std::unique_ptr<TBitmap> Picture(TColor colour) {
        // A square of one colour; comparisons need only tell the colours apart.
        auto picture = std::make_unique<TBitmap>(8, 8);
        picture->Canvas()->Brush()->SetColor(colour);
        picture->Canvas()->FillRect(Rect(0, 0, 8, 8));
        return picture;
    }
};

} // namespace

TEST(PaintRegionTest, KeepsFewRectanglesThatDoNotOverlapAndCoverEverythingAdded) {
    struct Case {
        const char *what;
        std::vector<TRect> added;
        std::vector<TRect> kept;
    } cases[] = {
        {"empty adds nothing", {Rect(5, 5, 5, 9)}, {}},
        {"inside another adds nothing",
         {Rect(0, 0, 10, 10), Rect(2, 2, 4, 4)},
         {Rect(0, 0, 10, 10)}},
        {"overlapping ones become their box",
         {Rect(0, 0, 10, 10), Rect(5, 5, 20, 12)},
         {Rect(0, 0, 20, 12)}},
        {"touching ones stay apart",
         {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)},
         {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)}},
        {"a grown box takes in what it reaches",
         {Rect(0, 0, 4, 4), Rect(10, 0, 14, 4), Rect(2, 2, 12, 3)},
         {Rect(0, 0, 14, 4)}},
        {"past the limit all fold into one box",
         {Rect(0, 0, 1, 1), Rect(2, 0, 3, 1), Rect(4, 0, 5, 1), Rect(6, 0, 7, 1), Rect(8, 0, 9, 1),
          Rect(10, 0, 11, 1), Rect(12, 0, 13, 1), Rect(14, 0, 15, 1), Rect(16, 0, 17, 1)},
         {Rect(0, 0, 17, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TPaintRegion region;
        for (const TRect &r : c.added)
            region.Add(r);
        EXPECT_EQ(region.Rects(), c.kept);
    }

    // Any sequence: every pixel added is covered once, by at most MaxRects rectangles.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(0, 60), size(1, 12);
    for (int round = 0; round < 200; ++round) {
        TPaintRegion region;
        std::vector<TRect> added;
        for (int i = 0; i < 1 + round % 20; ++i) {
            // Origins up to 60 plus sizes up to 12 reach at most 72, so the 80 by 80 scan covers
            // every pixel added.
            added.push_back(Bounds(at(random), at(random), size(random), size(random)));
            region.Add(added.back());
        }
        ASSERT_LE(region.Rects().size(), TPaintRegion::MaxRects);
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                int covering = 0;
                for (const TRect &r : region.Rects())
                    covering += r.Contains({x, y});
                // Kept rectangles must not overlap anywhere, including pixels that folding added
                // without their having been asked for.
                ASSERT_LE(covering, 1) << x << "," << y;
                for (const TRect &r : added) {
                    if (r.Contains({x, y})) {
                        // Every pixel that was added must lie in exactly one kept rectangle.
                        ASSERT_EQ(covering, 1) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(PaintPacerTest, OnceAFrameAndHalfAFrameLaterWhenWorkKeepsComing) {
    const Clock::time_point start{};
    struct Case {
        Clock::duration since;
        bool queued;
        bool due;
    } cases[] = {
        {Clock::duration(0), false, false},
        {TPaintPacer::Frame - std::chrono::microseconds(1), false, false},
        {TPaintPacer::Frame, false, true},
        {TPaintPacer::Frame, true, false},
        {TPaintPacer::Frame + TPaintPacer::Grace - std::chrono::microseconds(1), true, false},
        {TPaintPacer::Frame + TPaintPacer::Grace, true, true},
    };
    TPaintPacer fresh;
    // A pacer that has never painted is due at once, even with work queued.
    EXPECT_TRUE(fresh.Due(start, true)) << "the first paint waits for nothing";
    TPaintPacer setBack;
    setBack.Painted(start);
    // A time before the last paint counts as due, so a clock set back cannot hold paints off.
    EXPECT_TRUE(setBack.Due(start - std::chrono::seconds(1), true))
        << "a clock set back starts afresh";
    for (const Case &c : cases) {
        // Converted to microseconds only to label the trace.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(c.since).count();
        SCOPED_TRACE(::testing::Message() << us << " us, queued " << c.queued);
        TPaintPacer pacer;
        pacer.Painted(start);
        EXPECT_EQ(pacer.Due(start + c.since, c.queued), c.due);
    }
}

TEST(FormPaintTest, InvalidationOnlyRecordsTheArea) {
    TSampleForm s;
    const int before = s.Far->Paints;
    s.Far->Fill = clMaroon;
    // Two requests for the same area before any paint.
    s.Far->Invalidate();
    s.Far->Invalidate();
    EXPECT_EQ(s.Far->Paints, before);
    EXPECT_TRUE(s.Form->PaintPending());
    // PaintedImage does not paint, so the pixel still shows the old fill while the request is
    // pending.
    EXPECT_NE(s.Form->PaintedImage().GetPixel(370, 270), clMaroon);
    // ClientImage paints what is pending, so the maroon fill appears, and the count below shows
    // both requests became one paint.
    EXPECT_EQ(s.Form->ClientImage()->GetPixel(370, 270), clMaroon);
    EXPECT_EQ(s.Far->Paints, before + 1) << "two requests, one paint";
    EXPECT_FALSE(s.Form->PaintPending());
}

TEST(FormPaintTest, APaintDrawsOnlyTheControlsInTheInvalidArea) {
    TSampleForm s;
    const int far = s.Far->Paints, inPanel = s.InPanel->Paints;
    s.Label->SetCaption("Heading 90");
    // Only the label's area is pending, so neither the far counter nor the panel's child is
    // painted.
    s.Form->UpdatePaint();
    EXPECT_EQ(s.Far->Paints, far);
    EXPECT_EQ(s.InPanel->Paints, inPanel);
    // Outside the invalid area not a pixel is touched, even where the picture is stale.
    TBitmap before;
    before.Assign(s.Form->ClientImage());
    // The far counter now differs from its picture, yet nothing asks for its area to be painted.
    s.Far->Fill = clMaroon; // changed without asking for a paint
    s.Label->SetCaption("Heading 180");
    TBitmap after;
    after.Assign(s.Form->ClientImage());
    // The stale pixel stays as it was, proving nothing outside the label's area was drawn; the
    // difference count shows the label's area was.
    EXPECT_EQ(after.GetPixel(370, 270), before.GetPixel(370, 270));
    EXPECT_GT(Differences(before, after), 0);
}

// A list of 12 lines in a 120 x 80 frame shows 5 rows of 100 x 13 pixels beside a 16 x 76
// vertical bar: a change paints the rows and the parts of the bar it touched, not the list.
TEST(FormPaintTest, AListPaintsOnlyTheRowsAndBarsAChangeTouched) {
    // One row is 1300 pixels, the bar 1216 and a thumb-sized strip 320; a line in at the top may
    // cost 1300 + 2 * 320 = 1940, far below the 6500 of all five rows, so shifted rows must not
    // all be drawn again.
    constexpr std::uint64_t row = 100 * 13, bar = 16 * 76, thumb = 16 * 20;
    struct Case {
        const char *what;
        bool arrowHeld;
        std::function<void(TSampleForm &)> change;
        std::uint64_t most;
    } cases[] = {
        {"a line changed", false, [](TSampleForm &s) { s.List->Items()->Put(1, "TWO"); }, row},
        {"a line in at the top", false,
         [](TSampleForm &s) { s.List->Items()->Insert(0, "0"); }, row + 2 * thumb},
        {"a line out at the top", false, [](TSampleForm &s) { s.List->Items()->Delete(0); },
         row + 2 * thumb},
        {"a line out below the rows", false,
         [](TSampleForm &s) { s.List->Items()->Delete(s.List->Items()->Count() - 1); }, bar},
        {"an arrow let go", true, [](TSampleForm &s) { s.Form->DispatchMouseUp(118, 180); },
         bar},
        {"a list view cell", false,
         [](TSampleForm &s) { s.View->Items()->Item(2)->SubItems()->Put(0, "99"); }, 250 * 20},
        {"a list view cell set alone", false,
         [](TSampleForm &s) { s.View->Items()->Item(2)->SetSubItem(0, "99"); }, 50 * 20},
        {"a list view selection moved", false,
         [](TSampleForm &s) { s.View->SetSelected(s.View->Items()->Item(3)); }, 2 * 250 * 20},
        {"a wheel notch", false,
         [](TSampleForm &s) { s.Form->DispatchMouseWheel(50, 130, -120); }, 3 * row + bar},
        {"the thumb taken", false, [](TSampleForm &s) { s.Form->DispatchMouseDown(118, 132); },
         bar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSampleForm s;
        TSampleForm::Fill(s.List, 12);
        // The arrow is pressed before the baseline paint, so letting it go is the only change
        // measured.
        if (c.arrowHeld) s.Form->DispatchMouseDown(118, 180);
        s.Form->UpdatePaint();
        // PaintedPixels only grows; the difference across one change and one paint is what that
        // change cost.
        const std::uint64_t before = s.Form->PaintedPixels();
        c.change(s);
        s.Form->UpdatePaint();
        const std::uint64_t painted = s.Form->PaintedPixels() - before;
        // Requires a paint too, so the change cannot pass by painting nothing.
        EXPECT_GT(painted, 0u);
        EXPECT_LE(painted, c.most);
    }
}

// A line in above the first row shown, kept out of view: the rows keep their picture (none
// is copied or drawn again), and only the bar shows the longer list.
TEST(FormPaintTest, ALineInAboveAViewThatFollowsItPaintsOnlyTheBar) {
    constexpr std::uint64_t bar = 16 * 76;
    TSampleForm s;
    TSampleForm::Fill(s.List, 12);
    // Three rows scrolled off, so the line inserted at 0 lands above the first row shown.
    s.List->SetTopIndex(3);
    const AnsiString firstShown = s.List->Items()->Get(3);
    s.Form->UpdatePaint();
    const std::uint64_t before = s.Form->PaintedPixels();
    s.List->InsertKeepingView(0, "new", nullptr);
    s.Form->UpdatePaint();
    // The view follows its first line from index 3 to 4, so the same five rows stay on screen and
    // only the thumb's size and place change.
    EXPECT_EQ(s.List->TopIndex(), 4);
    EXPECT_EQ(s.List->Items()->Get(4), firstShown);
    // At most the bar, 1216 pixels.
    EXPECT_LE(s.Form->PaintedPixels() - before, bar);
    ExpectSameAsWholeRepaint(s.Form.get());
}

TEST(FormPaintTest, CoalescedPaintsLeaveTheWholeRepaintsPicture) {
    struct Case {
        const char *what;
        std::function<void(TSampleForm &)> change;
    } cases[] = {
        {"label text", [](TSampleForm &s) { s.Label->SetCaption("Heading 123.4"); }},
        {"label shorter", [](TSampleForm &s) { s.Label->SetCaption("H"); }},
        {"transparent label over two parents",
         [](TSampleForm &s) { s.ClearLabel->SetCaption("moved over it"); }},
        {"button pressed", [](TSampleForm &s) { s.Form->DispatchMouseDown(20, 40); }},
        {"button focused", [](TSampleForm &s) { s.Button->SetFocus(); }},
        {"button caption", [](TSampleForm &s) { s.Button->SetCaption("Stop"); }},
        {"panel colour under its child", [](TSampleForm &s) { s.Panel->SetColor(clOlive); }},
        {"child of the panel",
         [](TSampleForm &s) {
             s.InPanel->Fill = clYellow;
             s.InPanel->Invalidate();
         }},
        {"list box line added", [](TSampleForm &s) { s.List->Items()->Add("four"); }},
        {"list box line in at the top", [](TSampleForm &s) { s.List->Items()->Insert(0, "0"); }},
        {"list box line changed", [](TSampleForm &s) { s.List->Items()->Put(1, "TWO"); }},
        {"list box lines in at the top, several before a paint",
         [](TSampleForm &s) {
             // Three insertions before one paint, so pending shifts must add up correctly.
             for (int i = 0; i < 3; ++i) s.List->Items()->Insert(0, "n" + std::to_string(i));
         }},
        {"list box lines in at the top, more than show before a paint",
         [](TSampleForm &s) {
             // Twelve insertions are more than the five rows the list shows, so everything shown
             // is replaced.
             for (int i = 0; i < 12; ++i) s.List->Items()->Insert(0, "m" + std::to_string(i));
         }},
        {"list box lines in and out at the top before a paint",
         [](TSampleForm &s) {
             s.List->Items()->Insert(0, "in");
             s.List->Items()->Insert(0, "in2");
             s.List->Items()->Delete(0);
             s.List->Items()->Put(0, "changed");
         }},
        {"list box and list view scrolled before a paint",
         [](TSampleForm &s) {
             s.List->Items()->Insert(0, "a");
             while (s.View->Items()->Count() < 20)
                 s.View->Items()->Add()->SetCaption("row " + std::to_string(s.View->Items()->Count()));
             s.Form->DispatchMouseWheel(200, 160, -120);
             s.List->Items()->Insert(0, "b");
         }},
        {"list box line's object changed",
         [](TSampleForm &s) {
             // Toggles between no object and the list itself, so every call changes the object.
             s.List->Items()->PutObject(1, s.List->Items()->Objects(1) ? nullptr : s.List);
             s.List->Items()->Insert(0, "0");
         }},
        {"list box line changed, then one in above it",
         [](TSampleForm &s) {
             s.List->Items()->Put(1, "TWO" + std::to_string(s.List->Items()->Count()));
             s.List->Items()->Insert(0, "0");
         }},
        {"list box line in above the selection",
         [](TSampleForm &s) {
             s.List->SetItemIndex(2);
             s.List->Items()->Insert(1, "1");
         }},
        {"list box selected line out below its room",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 5);
             s.List->SetItemIndex(s.List->Items()->Count() - 1);
             s.List->Items()->Delete(0);
         }},
        {"list box line in under a control over it",
         [](TSampleForm &s) {
             // The list holds three lines only before the first insertion, so the covering counter
             // is placed on the first call alone.
             if (s.List->Items()->Count() == 3) Place<TPaintCounter>(s.Form.get(), 20, 120, 9, 9);
             s.List->Items()->Insert(0, "0");
         }},
        {"list box line in inside a panel that clips it",
         [](TSampleForm &s) {
             if (s.List->Parent() != s.Panel) {
                 s.List->SetParent(s.Panel);
                 // At (60, 40) inside a 120 by 90 panel the 120 by 80 list reaches x 180 and y
                 // 120, past the panel's right and bottom edges.
                 s.List->SetBounds(60, 40, 120, 80);
             }
             s.List->Items()->Insert(0, "0");
         }},
        {"list box first line deleted",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 3);
             s.List->Items()->Delete(0);
         }},
        {"list box selected line deleted",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 3);
             s.List->SetItemIndex(s.List->Items()->Count() - 1);
             s.List->Items()->Delete(s.List->Items()->Count() - 1);
         }},
        {"list box lines past its room",
         [](TSampleForm &s) { TSampleForm::Fill(s.List, s.List->Items()->Count() + 3); }},
        {"list box wider line", [](TSampleForm &s) { s.List->Items()->Add(std::string(40, 'W')); }},
        {"list box line in at the top scrolled down",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             s.List->SetTopIndex(2);
             s.List->Items()->Insert(0, "new");
         }},
        {"list box line in above the view it follows",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             if (s.List->TopIndex() == 0) s.List->SetTopIndex(2);
             s.List->InsertKeepingView(0, "new " + std::to_string(s.List->Items()->Count()), nullptr);
         }},
        {"list box line out below its room",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             s.List->Items()->Delete(s.List->Items()->Count() - 1);
         }},
        {"list box sorted line added",
         [](TSampleForm &s) {
             auto *items = dynamic_cast<TStringList *>(s.List->Items());
             // Sorted, each added line lands in order rather than at the end.
             items->SetSorted(true);
             items->Add("a" + std::to_string(items->Count()));
         }},
        {"list box lines changed in a batch",
         [](TSampleForm &s) {
             // Changes inside BeginUpdate and EndUpdate must paint as if made one at a time.
             s.List->Items()->BeginUpdate();
             s.List->Items()->Insert(0, "x");
             s.List->Items()->Put(3, "y");
             s.List->Items()->EndUpdate();
         }},
        {"list box arrow pressed and let go",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             s.Form->DispatchMouseDown(118, 180);
             // A paint while the arrow is held makes the release a change of its own.
             s.Form->UpdatePaint();
             s.Form->DispatchMouseUp(118, 180);
         }},
        {"list box turned by the wheel",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             // Turns down while TopIndex is below 4 and up otherwise, so repeated calls keep
             // moving the list rather than stopping at an end.
             s.Form->DispatchMouseWheel(50, 130, s.List->TopIndex() < 4 ? -120 : 120);
         }},
        {"list box thumb dragged",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 30);
             s.Form->DispatchMouseDown(118, 132);
             s.Form->DispatchMouseMove(118, 140);
             // Paints mid-drag, so the later moves start from a picture already showing the thumb
             // away from its start.
             s.Form->UpdatePaint();
             s.Form->DispatchMouseMove(118, 136);
             s.Form->DispatchMouseUp(118, 136);
         }},
        {"list box selection scrolled by a key",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             s.List->SetFocus();
             s.Form->DispatchKeyDown(VK_DOWN);
             s.Form->DispatchKeyDown(VK_DOWN);
         }},
        {"list view turned by the wheel",
         [](TSampleForm &s) {
             while (s.View->Items()->Count() < 20)
                 s.View->Items()->Add()->SetCaption("row " + std::to_string(s.View->Items()->Count()));
             s.View->SetSelected(s.View->Items()->Item(6));
             s.Form->DispatchMouseWheel(200, 160, s.View->TopIndex() < 6 ? -120 : 120);
         }},
        {"list box thumb taken",
         [](TSampleForm &s) {
             TSampleForm::Fill(s.List, 12);
             // Lets go of any press left by the previous call before pressing the thumb again.
             s.Form->DispatchMouseUp(118, 140);
             s.Form->DispatchMouseDown(118, 132);
         }},
        {"list box selection", [](TSampleForm &s) { s.List->SetItemIndex(1); }},
        {"list view cell",
         [](TSampleForm &s) { s.View->Items()->Item(2)->SubItems()->Put(0, "99"); }},
        {"list view cell set alone",
         [](TSampleForm &s) {
             TListItem *item = s.View->Items()->Item(2);
             item->SetSubItem(0, item->SubItems()->Strings(0) + "9");
         }},
        {"list view cell set alone on the focused selection",
         [](TSampleForm &s) {
             TListItem *item = s.View->Items()->Item(1);
             // Selection and focus are set only on the first call, so later calls change just the
             // cell.
             if (s.View->Selected() != item) {
                 s.View->SetSelected(item);
                 s.View->SetItemFocused(item);
                 s.View->SetFocus();
             }
             item->SetSubItem(0, item->SubItems()->Strings(0) + "W");
         }},
        {"list view cell out of view",
         [](TSampleForm &s) {
             while (s.View->Items()->Count() < 20)
                 s.View->Items()->Add()->SetCaption("row " + std::to_string(s.View->Items()->Count()));
             // The caption takes the label's text, which differs each step, and row 19 lies below
             // the rows the 120-high view shows.
             s.View->Items()->Item(19)->SetCaption("last " + s.Label->Caption());
         }},
        {"list view selection moving",
         [](TSampleForm &s) {
             // Keeps the selection drawn even when the view lacks focus.
             if (s.View->HideSelection()) s.View->SetHideSelection(false);
             const int at = s.View->Selected() ? s.View->Selected()->Index() : -1;
             // With no selection at is -1, giving row 1; after that the selection moves between
             // rows 1 and 3.
             s.View->SetSelected(s.View->Items()->Item((at + 2) % 4));
         }},
        {"list view row added",
         [](TSampleForm &s) { s.View->Items()->Add()->SetCaption("peer 9"); }},
        {"list view selection",
         [](TSampleForm &s) { s.View->SetSelected(s.View->Items()->Item(1)); }},
        {"image picture",
         [](TSampleForm &s) { s.Image->Picture()->Assign(TSampleForm::Picture(clLime).get()); }},
        {"control moved", [](TSampleForm &s) { s.Far->SetBounds(300, 250, 30, 30); }},
        {"control nudged over its old place",
         [](TSampleForm &s) { s.Far->SetBounds(s.Far->Left() - 3, s.Far->Top() - 2, 30, 30); }},
        {"panel resized under its child",
         [](TSampleForm &s) { s.Panel->SetBounds(100, 8, s.Panel->Width() - 7, 90); }},
        {"control hidden", [](TSampleForm &s) { s.Image->Hide(); }},
        {"control to the front", [](TSampleForm &s) { s.Form->BringToFront(s.Panel); }},
        {"control freed",
         [](TSampleForm &s) {
             // The form must drop the freed control and paint what was under it; the pointer is
             // cleared so nothing reaches the freed button.
             delete s.Button;
             s.Button = nullptr;
         }},
        {"form colour", [](TSampleForm &s) { s.Form->SetColor(clAqua); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSampleForm s;
        // Each change in several steps with paints between them, as frames come.
        for (int step = 0; step < 3; ++step) {
            s.Label->SetCaption("Heading " + std::to_string(step));
            c.change(s);
            s.Form->UpdatePaint();
        }
        // A last change with no paint after it, so the comparison covers state still pending.
        c.change(s);
        ExpectSameAsWholeRepaint(s.Form.get());
    }
}

namespace {

// A shown form on the headless display, a clock the test moves, and a count of the areas
// the display was told about.
class PacedPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Application's pacing reads this clock, so the test decides when a frame is due.
        Application->SetPaintClock([this] { return Now; });
        S.Form->Show();
    }
    void TearDown() override {
        // Application and the backend outlive the fixture, so both hooks are cleared for later
        // tests.
        THeadlessBackend::Current()->OnFormPainted = nullptr;
        Application->SetPaintClock(nullptr);
    }
    void Watch() {
        // Counts only notifications for this form; the painted rectangle is ignored.
        THeadlessBackend::Current()->OnFormPainted = [this](TForm *form, const TRect &) {
            if (form == S.Form.get())
                ++Painted;
        };
    }
    // A change, then one pass of the loop.
    void ChangeAndPass(int n) {
        // Alternates colours, so every pass is a real change: odd n gives maroon, even n navy.
        S.Far->Fill = n % 2 ? clMaroon : clNavy;
        S.Far->Invalidate();
        Application->ProcessMessages();
    }

    // Later than any real time the application may have painted at before.
    Clock::time_point Now = Clock::now() + std::chrono::hours(24 * 365);
    TSampleForm S;
    int Painted = 0;
};

} // namespace

TEST_F(PacedPaintTest, AFormNobodySeesPaintsOnlyWhenItsPictureIsAskedFor) {
    Application->ProcessMessages();
    const int paints = S.Far->Paints;
    // Five frames pass with a change in each, yet the counter is not drawn until ClientImage asks.
    for (int n = 0; n < 5; ++n) {
        Now += TPaintPacer::Frame;
        ChangeAndPass(n);
    }
    EXPECT_EQ(S.Far->Paints, paints);
    // The last pass used n = 4, which is even, so the pixel must be navy.
    EXPECT_EQ(S.Form->ClientImage()->GetPixel(370, 270), clNavy);
    EXPECT_EQ(S.Far->Paints, paints + 1);
}

TEST_F(PacedPaintTest, AWatchedFormPaintsAtMostOnceAFrame) {
    Watch();
    Now += TPaintPacer::Frame;
    Application->ProcessMessages();
    ASSERT_EQ(Painted, 1) << "the form as it was shown";
    // Many changes within one frame: none painted until the frame is due, then one paint.
    for (int n = 0; n < 10; ++n)
        ChangeAndPass(n);
    EXPECT_EQ(Painted, 1);
    EXPECT_TRUE(S.Form->PaintPending());
    Now += TPaintPacer::Frame;
    Application->ProcessMessages();
    EXPECT_EQ(Painted, 2);
    EXPECT_FALSE(S.Form->PaintPending());
    // The last change used n = 9, which is odd, so the painted pixel is maroon.
    EXPECT_EQ(S.Form->PaintedImage().GetPixel(370, 270), clMaroon);
    // Nothing pending, nothing painted, however much time goes by.
    Now += 10 * TPaintPacer::Frame;
    Application->ProcessMessages();
    EXPECT_EQ(Painted, 2);
}

TEST_F(PacedPaintTest, QueuedWorkGoesFirstButCannotStarveThePaint) {
    Watch();
    Now += TPaintPacer::Frame;
    Application->ProcessMessages();
    ASSERT_EQ(Painted, 1);
    // Work that queues more work: the queue is never empty when a pass ends.
    bool flooding = true;
    // Work that queues itself again, so the queue is never empty at the end of a pass.
    std::function<void()> work = [&] {
        if (flooding)
            MainLoop().Queue(work);
    };
    MainLoop().Queue(work);
    Now += TPaintPacer::Frame;
    ChangeAndPass(1);
    // A frame is due, but with work queued the pacer holds the paint back for Grace.
    EXPECT_EQ(Painted, 1) << "a frame is due, but queued work goes first";
    Now += TPaintPacer::Grace;
    ChangeAndPass(2);
    EXPECT_EQ(Painted, 2) << "half a frame later the paint goes ahead all the same";
    flooding = false;
    // Stops the requeueing and drains the queue, so no queued copy still refers to work or
    // flooding after they go out of scope.
    Application->ProcessMessages();
}

TEST_F(PacedPaintTest, UpdatePaintsNowOnlyWhenAFrameIsDue) {
    Watch();
    Now += TPaintPacer::Frame;
    Application->ProcessMessages();
    ASSERT_EQ(Painted, 1);
    S.Far->Fill = clMaroon;
    // Less than a frame since the last paint, so Repaint does not reach the display.
    S.Far->Repaint();
    EXPECT_EQ(Painted, 1);
    Now += TPaintPacer::Frame;
    // A frame later Repaint paints at once, without waiting for the loop.
    S.Far->Repaint();
    EXPECT_EQ(Painted, 2) << "a long operation still shows its progress once a frame";
    EXPECT_EQ(S.Form->PaintedImage().GetPixel(370, 270), clMaroon);
}
