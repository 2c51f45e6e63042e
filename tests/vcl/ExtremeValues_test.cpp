// Properties and input at the ends of the int range: every one is taken without a signed
// overflow (this table also runs under the UndefinedBehaviorSanitizer), and each control shows
// and does what the same control shows and does with a large but ordinary value, because both
// lie as far beyond the form's edge.
#include "platform/rtl/FormReader.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/HeadlessBackend.h"
#include "platform/vcl/ScrollBar.h"
#include "platform/vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each Case builds its whole scene from one int, and the table test runs it twice: once with the
// extreme value and once with its ordinary counterpart, kBig (2^20 = 1,048,576) or its negation,
// then requires the two TOutcome values to match. TSmallForm supplies a fresh form with a 200 by
// 140 client area and helpers that create, parent and place controls, fill list boxes and build
// report-style list views; its Picture saves the client image as bytes. Cases that draw nothing
// leave Picture empty and compare only Numbers. A second test reads negative sizes from form text
// and expects each to come out as zero.
constexpr int kBig = 1 << 20; // far beyond any form, far from the end of the range

// What a case leaves to compare: the form's picture and the numbers the case reports.
struct TOutcome {
    // Left empty by cases that only check numbers, so two empty vectors compare equal and only
    // Numbers decides.
    std::vector<std::uint8_t> Picture;
    // Holds measured values such as TopIndex, or comparisons that convert to 0 or 1, so a check
    // like Right >= Left must give the same truth in both runs.
    std::vector<std::int64_t> Numbers;
    // The defaulted comparison compares Picture and then Numbers element by element.
    bool operator==(const TOutcome&) const = default;
};

struct TSmallForm {
    // Controls from Add are created with this form as owner, and no case deletes any of them
    // itself.
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TSmallForm() {
        // The outer size is set first and the client size after it, so the client area that
        // Picture captures is exactly 200 by 140 whatever frame the form draws.
        Form->SetBounds(0, 0, 220, 160);
        Form->SetClientWidth(200);
        Form->SetClientHeight(140);
    }
    // The parent is set before the bounds, so left and top are taken in the form's client
    // coordinates.
    template <typename T> T* Add(int left, int top, int width, int height) {
        auto* c = new T(Form.get());
        c->SetParent(Form.get());
        c->SetBounds(left, top, width, height);
        return c;
    }
    TListBox* ListOf(int lines) {
        auto* list = Add<TListBox>(10, 10, 150, 100);
        for (int i = 0; i < lines; ++i) list->Items()->Add("Line " + std::to_string(i));
        list->SetItemIndex(0);
        return list;
    }
    // Width is the only parameter, so a case can make the view itself as wide as the range; both
    // rows carry the sub-item "1", and the first row is selected with row select on.
    TListView* ReportView(int width) {
        auto* view = Add<TListView>(10, 10, width, 100);
        view->SetViewStyle(vsReport);
        view->SetRowSelect(true);
        for (const char* caption : {"Name", "Value"}) view->Columns()->Add()->SetCaption(caption);
        for (const char* caption : {"alpha", "beta"}) {
            TListItem* item = view->Items()->Add();
            item->SetCaption(caption);
            item->SubItems()->Add("1");
        }
        view->SetSelected(view->Items()->Item(0));
        return view;
    }
    // Forces a paint of any pending area, as ClientImage does in the paint tests, then serialises
    // the client image so two runs compare byte for byte.
    std::vector<std::uint8_t> Picture() { return Form->ClientImage()->SaveToBytes(32); }
};

// One row of the table: a label for the failure trace, a builder, and the pair of values it is run
// with.
struct Case {
    const char* what;
    // Builds, sets the value (the extreme one, or the ordinary large one) and reports.
    std::function<TOutcome(int value)> run;
    // INT_MAX, INT_MIN or -INT_MAX, chosen per case so that any negation the case does stays in
    // range.
    int extreme;
    // The same sign as extreme, with magnitude kBig, so the control lies just as far beyond the
    // form's edge.
    int ordinary;
};

// For cases where only the form's appearance matters.
TOutcome PictureOnly(TSmallForm& f) { return {f.Picture(), {}}; }

const Case kCases[] = {
    {"bounds ending past the end of the range",
     [](int value) {
         // With INT_MAX, left + width and top + height would pass the end of the range; the checks
         // require a result that keeps Right and Bottom from falling below Left and Top. With
         // kBig, Right is 2^21 and Bottom kBig + 5, so the expected numbers are {1, 1, 1} in both
         // runs.
         const TRect r = Bounds(value, value, value, 5);
         return TOutcome{{}, {r.Left == value, r.Right >= r.Left, r.Bottom >= r.Top}};
     },
     INT_MAX, kBig},
    {"lines and shapes across the whole range",
     [](int value) {
         TBitmap b;
         b.SetSize(64, 48);
         TCanvas* c = b.Canvas();
         c->Pen()->SetWidth(3);
         // Negating value is in range because this case's extreme is INT_MAX, whose negation is
         // -INT_MAX.
         c->MoveTo(-value, -value);
         c->LineTo(value, value);
         c->MoveTo(value, 20);
         c->LineTo(-value, 20);
         c->Pen()->SetWidth(1);
         c->Brush()->SetColor(clRed);
         // The ellipse's box spans the whole range around the 64 by 48 bitmap, so only part of its
         // fill should land on it.
         c->Ellipse(-value, -value, value, value);
         c->Brush()->SetColor(clBlue);
         c->Rectangle(30, -value, value, 10);
         // Two corners lie far right and far above the bitmap, so only the part with x of at least
         // 40 and y of at most 30 can show.
         const TPoint corner[] = {{40, 30}, {value, 30}, {value, -value}, {40, -value}};
         c->Brush()->SetColor(clGreen);
         c->Polygon(corner, 4);
         return TOutcome{b.SaveToBytes(32), {}};
     },
     INT_MAX, kBig},
    {"control placed at the end of the range",
     [](int value) {
         TSmallForm f;
         // Origin and size both at value put the list box wholly outside the 200 by 140 client
         // area, so the picture should be the bare form in both runs.
         f.Add<TListBox>(value, value, value, value);
         return PictureOnly(f);
     },
     INT_MAX, kBig},
    {"form placed at the end of the range, as a placement file may say",
     [](int value) {
         TSmallForm f;
         // Only the form's position changes; the client picture must not depend on it, and adding
         // the 220 width to INT_MAX must not wrap Right below Left.
         f.Form->SetBounds(value, value, 220, 160);
         return TOutcome{f.Picture(), {f.Form->BoundsRect().Right >= f.Form->BoundsRect().Left}};
     },
     INT_MAX, kBig},
    {"list view columns as wide as the range",
     [](int value) {
         TSmallForm f;
         TListView* view = f.ReportView(180);
         // Both columns of a 180-wide view get the huge width, so the header and rows reach far
         // past the view's right edge.
         view->Columns()->Items(0)->SetWidth(value);
         view->Columns()->Items(1)->SetWidth(value);
         return PictureOnly(f);
     },
     INT_MAX, kBig},
    {"list view as wide as the range",
     [](int value) {
         TSmallForm f;
         f.ReportView(value);
         return PictureOnly(f);
     },
     INT_MAX, kBig},
    {"aligned controls as high and wide as the range",
     [](int value) {
         TSmallForm f;
         // alTop appears twice, so two lists share one side; each asks for value by value after
         // its alignment is set, leaving the layout to decide how much of the client each one
         // gets.
         for (const TAlign align : {alTop, alBottom, alLeft, alRight, alTop}) {
             TListBox* list = f.ListOf(3);
             list->SetAlign(align);
             list->SetBounds(0, 0, value, value);
         }
         return PictureOnly(f);
     },
     INT_MAX, kBig},
    {"list box rows as high as the range",
     [](int value) {
         TSmallForm f;
         TListBox* list = f.ListOf(5);
         // With rows kBig or INT_MAX pixels high, the point (40, 60) falls in the same row either
         // way, so both runs must report the same index.
         list->SetItemHeight(value);
         return TOutcome{f.Picture(), {list->ItemAtPos({40, 60})}};
     },
     INT_MAX, kBig},
    {"font height at the negative end of the range",
     [](int value) {
         TFont font;
         // A negative height at INT_MIN cannot be negated in int, so turning it into a size has to
         // avoid -value.
         font.SetHeight(value);
         TBitmap b;
         b.SetSize(4, 4);
         b.Canvas()->SetFont(&font);
         // Only signs are compared, since a usable font must measure a space as zero or wider and
         // report a positive size.
         return TOutcome{{}, {b.Canvas()->TextWidth(" ") >= 0, font.Size() > 0}};
     },
     INT_MIN, -kBig},
    {"wheel turned down by the largest delta",
     [](int value) {
         TSmallForm f;
         TListBox* list = f.ListOf(50);
         f.Form->Show();
         // A downward turn this large should leave the 50-line list at the same TopIndex as a turn
         // by -kBig.
         f.Form->DispatchMouseWheel(40, 40, value);
         return TOutcome{f.Picture(), {list->TopIndex()}};
     },
     -INT_MAX, -kBig},
    {"wheel turned up by the largest delta",
     [](int value) {
         TSmallForm f;
         TListBox* list = f.ListOf(50);
         // Starting at row 20 gives the upward turn room to move, so both runs should end at the
         // same top row.
         list->SetTopIndex(20);
         f.Form->Show();
         f.Form->DispatchMouseWheel(40, 40, value);
         return TOutcome{f.Picture(), {list->TopIndex()}};
     },
     INT_MAX, kBig},
    {"mouse held on a list and moved to the ends of the range",
     [](int value) {
         TSmallForm f;
         TListBox* list = f.ListOf(50);
         f.Form->Show();
         f.Form->DispatchMouseDown(40, 30);
         // The second target is the opposite end: -INT_MIN would overflow, so INT_MIN pairs with
         // INT_MAX, while -kBig pairs with kBig.
         for (const int to : {value, value == INT_MIN ? INT_MAX : -value}) {
             f.Form->DispatchMouseMove(40, to);
             f.Form->DispatchMouseMove(to, 30);
         }
         // Released at value, so the selection and scroll position that result from the drag are
         // what both runs report.
         f.Form->DispatchMouseUp(40, value);
         return TOutcome{f.Picture(), {list->TopIndex(), list->ItemIndex()}};
     },
     INT_MIN, -kBig},
    {"thumb dragged to the ends of the range",
     [](int value) {
         ListScroller bars;
         ScrollContent content;
         // 50 rows of 10 pixels make 500 pixels of content in a 100-high inner area, and a width
         // of 500 in a 120-wide area, so both bars have room to scroll.
         content.Inner = Rect(0, 0, 120, 100);
         content.RowCount = 50;
         content.RowHeight = 10;
         content.Width = 500;
         bars.Layout(content);
         // Both start mid-range; every mouse call is handed these and they are read back after
         // each move.
         int top = 20, scrollX = 100;
         std::vector<std::int64_t> reached;
         for (const bool vertical : {true, false}) {
             const ScrollBar bar = vertical ? bars.Vertical(top) : bars.Horizontal(scrollX);
             const TPoint grip = bar.ThumbRect().TopLeft();
             // One pixel inside the thumb's top-left corner, so the press lands on the thumb
             // rather than its edge.
             bars.MouseDown({grip.x + 1, grip.y + 1}, top, scrollX);
             // The same end pairing as for the list drag.
             for (const int to : {value, value == INT_MIN ? INT_MAX : -value}) {
                 bars.MouseMove(vertical ? TPoint{grip.x, to} : TPoint{to, grip.y}, top, scrollX);
                 // Records the scroll position after each of the two moves, four values in all per
                 // run.
                 reached.push_back(vertical ? top : scrollX);
             }
             bars.MouseUp();
         }
         return TOutcome{{}, reached};
     },
     INT_MIN, -kBig},
};

TEST(ExtremeValuesTest, EndsOfTheRangeActAsLargeOrdinaryValues) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each run builds its own objects, so nothing the extreme run leaves behind reaches the
        // ordinary one.
        const TOutcome extreme = c.run(c.extreme);
        const TOutcome ordinary = c.run(c.ordinary);
        EXPECT_EQ(extreme.Numbers, ordinary.Numbers);
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not make gtest print both byte
        // vectors.
        EXPECT_TRUE(extreme.Picture == ordinary.Picture);
    }
}

// Sizes below zero are taken as zero, the same for every size property a form file sets: a
// client size below zero leaves an empty client area inside the form's frame.
TEST(ExtremeValuesTest, NegativeSizesFromAFormAreTakenAsNone) {
    // read picks the property back off the form; client marks the two sizes whose frame relation
    // is checked too.
    struct SizeCase {
        const char* property;
        int (*read)(const TForm&);
        bool client;
    };
    const SizeCase cases[] = {
        {"Width", [](const TForm& f) { return f.Width(); }, false},
        {"Height", [](const TForm& f) { return f.Height(); }, false},
        {"ClientWidth", [](const TForm& f) { return f.ClientWidth(); }, true},
        {"ClientHeight", [](const TForm& f) { return f.ClientHeight(); }, true},
    };
    for (const SizeCase& c : cases) {
        // -50 is an ordinary negative size; INT_MIN is the one that cannot be negated.
        for (const int value : {-50, INT_MIN}) {
            SCOPED_TRACE(std::string(c.property) + " = " + std::to_string(value));
            TForm form(nullptr, 0);
            // Builds text such as "object Sized: TForm", "  Width = -50" and "end" on three lines,
            // and reads it into the existing form.
            ReadComponentFromText("object Sized: TForm\n  " + std::string(c.property) + " = " +
                                      std::to_string(value) + "\nend\n",
                                  &form);
            EXPECT_EQ(c.read(form), 0);
            if (c.client) {
                // The form keeps its frame around the empty client area.
                EXPECT_EQ(form.Width(), form.ClientWidth() + 2 * form.BorderWidth());
                EXPECT_EQ(form.Height(),
                          form.ClientHeight() + 2 * form.BorderWidth() + form.CaptionHeight());
            }
            // The client bitmap follows the client size, so an empty client area gives a picture
            // of that same empty size.
            const TBitmap* picture = form.ClientImage();
            EXPECT_EQ(picture->Width(), form.ClientWidth());
            EXPECT_EQ(picture->Height(), form.ClientHeight());
        }
    }
}

} // namespace
