// The drawing-state guard: whatever a step does to the canvas's tools and placement inside the
// guard's scope, what is drawn after the scope is what would have been drawn without the step.
#include "platform/vcl/CanvasStateSaver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kSide = 40;
const TRect kPlaceClip{2, 3, 34, 30};
constexpr TPoint kPlaceOrigin{4, 5};

// A canvas on its own surface with tools and a placement that are none of the defaults, so a
// guard that put back defaults instead of what it found would show.
struct TPlacedCanvas {
    TBitmap Surface{kSide, kSide};
    TCanvas Canvas;
    TPlacedCanvas() {
        Canvas.SetSurface(&Surface, kPlaceOrigin, &kPlaceClip);
        Canvas.Pen()->SetColor(clGreen);
        Canvas.Pen()->SetWidth(2);
        Canvas.Brush()->SetColor(clYellow);
        Canvas.Font()->SetColor(clMaroon);
        Canvas.Font()->SetHeight(-13);
    }
    // Uses every saved piece: the pen's outline, the brush's fill, the font's text, and the
    // clip and origin that place them.
    void DrawScene() {
        Canvas.Rectangle(-6, -6, 20, 18);
        Canvas.TextOut(8, 8, "Wg");
        Canvas.MoveTo(-4, 30);
        Canvas.LineTo(40, -4);
    }
};

} // namespace

TEST(CanvasStateSaver, DrawingAfterTheScopeMatchesDrawingWithoutTheStep) {
    TBitmap elsewhere(kSide, kSide);
    const TRect narrowClip{10, 10, 16, 16};
    struct Case {
        const char* name;
        std::function<void(TCanvas&)> step;
    };
    const Case cases[] = {
        {"pen", [](TCanvas& c) { c.Pen()->SetColor(clRed), c.Pen()->SetWidth(5); }},
        {"pen style", [](TCanvas& c) { c.Pen()->SetStyle(psClear); }},
        {"brush", [](TCanvas& c) { c.Brush()->SetColor(clBlue); }},
        {"brush style", [](TCanvas& c) { c.Brush()->SetStyle(bsClear); }},
        {"font", [](TCanvas& c) { c.Font()->SetColor(clNavy), c.Font()->SetHeight(-24); }},
        {"font style", [](TCanvas& c) { c.Font()->SetStyle(FontStyle(fsBold)); }},
        {"clip narrowed",
         [&](TCanvas& c) { c.SetSurface(c.Surface(), kPlaceOrigin, &narrowClip); }},
        {"clip dropped", [](TCanvas& c) { c.SetSurface(c.Surface(), kPlaceOrigin); }},
        {"origin", [](TCanvas& c) { c.SetSurface(c.Surface(), {0, 0}, &kPlaceClip); }},
        {"surface", [&](TCanvas& c) { c.SetSurface(&elsewhere); }},
    };
    TPlacedCanvas reference;
    reference.DrawScene();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TPlacedCanvas guarded;
        {
            TCanvasStateSaver saver(guarded.Canvas);
            k.step(guarded.Canvas);
        }
        guarded.DrawScene();
        int differing = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                differing += guarded.Surface.GetPixel(x, y) != reference.Surface.GetPixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}
