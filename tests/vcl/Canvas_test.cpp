// Pixel rules of the canvas: shape edges, line end points, polygon fill, text and
// transparency.
#include "platform/vcl/Graphics.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns a new bitmap that the caller owns, so each test wraps it in unique_ptr. The tests expect
// untouched pixels of a fresh TBitmap to read clWhite.
TBitmap* White(int w, int h) {
    auto* b = new TBitmap(w, h);
    return b;
}

} // namespace

// Rectangle(0, 0, 10, 10) covers x and y 0..9. The pen draws the outline along row and column 9,
// the brush fills the inside, and row and column 10 stay white.
TEST(Canvas, RectangleLeavesOutRightAndBottomEdges) {
    std::unique_ptr<TBitmap> b(White(12, 12));
    TCanvas* c = b->Canvas();
    c->Pen()->SetColor(clRed);
    c->Brush()->SetColor(clBlue);
    c->Rectangle(0, 0, 10, 10);
    struct Case { int x, y; TColor want; };
    const Case cases[] = {{0, 0, clRed},  {9, 9, clRed},   {9, 0, clRed},    {5, 5, clBlue},
                          {10, 5, clWhite}, {5, 10, clWhite}, {1, 1, clBlue}, {10, 10, clWhite}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        EXPECT_EQ(b->GetPixel(k.x, k.y), k.want);
    }
}

// Every pixel is checked against a model. Each pixel on the rectangle's outer ring gets a dot that
// is a penWidth square, and (x,y) must be red exactly when some dot covers it. The cases include
// one-pixel-wide, one-pixel-tall and single-pixel boxes, wider pens, and a box hanging off the
// top-left corner of the surface.
TEST(Canvas, RectangleFrameIsEveryOuterPixelWithAPenDotOnEach) {
    struct Case {
        TRect box;
        int penWidth;
    };
    const Case cases[] = {
        {{2, 2, 12, 12}, 1}, {{3, 3, 4, 11}, 1}, {{2, 5, 11, 6}, 1}, {{4, 4, 5, 5}, 1},
        {{4, 4, 12, 10}, 3}, {{5, 5, 6, 9}, 2},  {{-3, -3, 6, 6}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.box.Left << "," << k.box.Top << " pen " << k.penWidth);
        std::unique_ptr<TBitmap> b(White(16, 16));
        TCanvas* c = b->Canvas();
        c->Pen()->SetColor(clRed);
        c->Pen()->SetWidth(k.penWidth);
        c->Brush()->SetStyle(bsClear);
        c->Rectangle(k.box);
        const TRect& r = k.box;
        // o shifts the dot so that it is centred for odd widths. Width 3 gives o = 1 and a dot
        // from p-1 to p+1. Width 2 gives o = 0 and a dot from p to p+1, so it spreads right and
        // down.
        const int o = (k.penWidth - 1) / 2;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Red where some outer pixel's pen dot (a penWidth square) covers (x, y).
                bool covered = false;
                // Rather than stamping dots, the model looks back at each outer pixel p whose dot
                // could reach (x,y), with p running from x+o-penWidth+1 to x+o. For width 3 that
                // range is x-1..x+1.
                for (int py = y + o - k.penWidth + 1; py <= y + o; ++py)
                    for (int px = x + o - k.penWidth + 1; px <= x + o; ++px)
                        covered |= Rect(r.Left, r.Top, r.Right, r.Bottom).Contains({px, py}) &&
                                   (px == r.Left || px == r.Right - 1 || py == r.Top ||
                                    py == r.Bottom - 1);
                ASSERT_EQ(b->GetPixel(x, y), covered ? clRed : clWhite) << x << "," << y;
            }
    }
}

// The target starts navy, so both white read from outside the source and untouched areas show up.
// Inside dest every pixel must match the case's model, and outside it every pixel must be
// unchanged.
TEST(Canvas, CopyRectCopiesScalesAndCombines) {
    // A source whose every pixel differs: red = x * 10, green = y * 10.
    std::unique_ptr<TBitmap> src(White(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) src->SetPixel(x, y, RGB(Byte(x * 10), Byte(y * 10), 7));
    // original is copied before any case runs, so the models still read the unchanged source after
    // the self-copy has written into src.
    TBitmap original;
    original.Assign(src.get());
    const auto source = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < 10 && y < 10 ? original.GetPixel(x, y) : clWhite;
    };
    struct Case {
        const char* what;
        TRect dest, from;
        TCopyMode mode;
        bool self; // copy within the source itself
        std::function<TColor(int x, int y, TColor before)> want;
    };
    // In "one to one", dest starts at (2,3) and from starts at (1,1), so target (x,y) shows source
    // (x-1, y-2). "Doubled" maps 6x6 onto 12x12 by halving coordinates. cmSrcInvert yields the old
    // pixel XOR the source. Empty and turned-over source rectangles must leave the target as it
    // was.
    const Case cases[] = {
        {"one to one", Rect(2, 3, 8, 7), Rect(1, 1, 7, 5), cmSrcCopy, false,
         [&](int x, int y, TColor) { return source(x - 1, y - 2); }},
        {"doubled", Rect(0, 0, 12, 12), Rect(2, 2, 8, 8), cmSrcCopy, false,
         [&](int x, int y, TColor) { return source(2 + x / 2, 2 + y / 2); }},
        {"partly outside the source", Rect(0, 0, 6, 6), Rect(7, 7, 13, 13), cmSrcCopy, false,
         [&](int x, int y, TColor) { return source(7 + x, 7 + y); }},
        {"inverted", Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), cmSrcInvert, false,
         [&](int x, int y, TColor before) { return TColor(before ^ source(x, y)); }},
        {"onto itself, overlapping", Rect(2, 2, 10, 10), Rect(0, 0, 8, 8), cmSrcCopy, true,
         [&](int x, int y, TColor) { return source(x - 2, y - 2); }},
        {"from an empty rectangle", Rect(0, 0, 5, 5), Rect(3, 3, 3, 8), cmSrcCopy, false,
         [](int, int, TColor before) { return before; }},
        {"from a turned-over rectangle", Rect(0, 0, 5, 5), Rect(6, 6, 2, 2), cmSrcCopy, false,
         [](int, int, TColor before) { return before; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<TBitmap> target(White(14, 14));
        target->Canvas()->Brush()->SetColor(clNavy);
        target->Canvas()->FillRect(Rect(0, 0, 14, 14));
        // In a self case the copy reads and writes overlapping parts of src. It must come out as
        // if the whole source had been read before any write.
        TBitmap& onto = k.self ? *src : *target;
        TBitmap before;
        before.Assign(&onto);
        onto.Canvas()->SetCopyMode(k.mode);
        onto.Canvas()->CopyRect(k.dest, src->Canvas(), k.from);
        for (int y = 0; y < onto.Height(); ++y)
            for (int x = 0; x < onto.Width(); ++x) {
                const TColor was = before.GetPixel(x, y);
                const TColor want = k.dest.Contains({x, y}) ? k.want(x, y, was) : was;
                ASSERT_EQ(onto.GetPixel(x, y), want) << x << "," << y;
            }
        if (k.self) break; // the source is changed now
    }
}

// The 98x98 box spans x 0..97 and y 16..113, so its mirror images are x to 97-x and y to 129-y.
// The drawn extremes must reach the box edges but not pass them. The centre is brush red, the
// middle of the left edge is pen black, and the box corner outside the curve stays white.
TEST(Canvas, EllipseStaysInsideItsBoxAndIsSymmetric) {
    std::unique_ptr<TBitmap> b(White(120, 120));
    TCanvas* c = b->Canvas();
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clRed);
    c->Ellipse(0, 16, 98, 114);
    int minX = 999, maxX = -1, minY = 999, maxY = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor p = b->GetPixel(x, y);
            if (p != clWhite) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            if (x < 98) {
                EXPECT_EQ(p, b->GetPixel(97 - x, y)) << x << "," << y;
            }
            if (y >= 16 && y < 114) {
                EXPECT_EQ(p, b->GetPixel(x, 16 + 113 - y)) << x << "," << y;
            }
        }
    EXPECT_EQ(minX, 0);
    EXPECT_EQ(maxX, 97);
    EXPECT_EQ(minY, 16);
    EXPECT_EQ(maxY, 113);
    EXPECT_EQ(b->GetPixel(49, 65), clRed);
    EXPECT_EQ(b->GetPixel(0, 65), clBlack);
    EXPECT_EQ(b->GetPixel(0, 16), clWhite);
}

// LineTo leaves out its end point but still moves PenPos there, so the next segment starts where
// this one stopped. In the polyline, (10,5) is drawn because it starts the second segment, and
// only the final point (10,12) is left out.
TEST(Canvas, LineToAndPolylineLeaveOutTheirLastPoint) {
    std::unique_ptr<TBitmap> b(White(20, 20));
    TCanvas* c = b->Canvas();
    c->MoveTo(2, 2);
    c->LineTo(10, 2);
    EXPECT_EQ(b->GetPixel(2, 2), clBlack);
    EXPECT_EQ(b->GetPixel(9, 2), clBlack);
    EXPECT_EQ(b->GetPixel(10, 2), clWhite);
    EXPECT_EQ(c->PenPos(), Point(10, 2));
    c->Polyline({{2, 5}, {10, 5}, {10, 12}});
    EXPECT_EQ(b->GetPixel(10, 5), clBlack);
    EXPECT_EQ(b->GetPixel(10, 11), clBlack);
    EXPECT_EQ(b->GetPixel(10, 12), clWhite);
}

// Polygon joins the last point back to the first. (20,20) ends the segment from (20,5) but is
// still drawn, because it starts the segment to (5,20). The pixels just past the left and right
// edges stay white.
TEST(Canvas, PolygonIsFilledWithTheBrushAndClosedWithThePen) {
    std::unique_ptr<TBitmap> b(White(30, 30));
    TCanvas* c = b->Canvas();
    c->Pen()->SetColor(clRed);
    c->Brush()->SetColor(clBlue);
    c->Polygon({{5, 5}, {20, 5}, {20, 20}, {5, 20}});
    EXPECT_EQ(b->GetPixel(12, 12), clBlue);
    EXPECT_EQ(b->GetPixel(5, 12), clRed);   // closing edge drawn
    EXPECT_EQ(b->GetPixel(20, 20), clRed);  // every corner drawn as a segment start
    EXPECT_EQ(b->GetPixel(21, 12), clWhite);
    EXPECT_EQ(b->GetPixel(4, 12), clWhite);
}

// Every black pixel must fall in a box of TextExtent's size placed at the TextOut position, and
// more than 20 must be black. This ties the drawn text to the measured extent.
TEST(Canvas, TextIsMeasuredAndDrawnInsideItsBox) {
    std::unique_ptr<TBitmap> b(White(200, 40));
    TCanvas* c = b->Canvas();
    c->Font()->SetName("MS Sans Serif");
    c->Font()->SetHeight(-11);
    c->Font()->SetColor(clBlack);
    const TSize size = c->TextExtent("Hello");
    ASSERT_GT(size.cx, 10);
    ASSERT_GT(size.cy, 10);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(20, 10, "Hello");
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (b->GetPixel(x, y) == clBlack) {
                ++ink;
                EXPECT_TRUE(Bounds(20, 10, size.cx, size.cy).Contains({x, y})) << x << "," << y;
            }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(b->GetPixel(20, 10), clWhite); // clear brush: no background box
    // With a solid brush, the box behind the text is filled, so its top-left pixel at (100,10)
    // turns yellow.
    c->Brush()->SetColor(clYellow);
    c->TextOut(100, 10, "Hello");
    EXPECT_EQ(b->GetPixel(100, 10), clYellow);
}

// The sprite is lime everywhere except red at (1,1), so whichever pixel supplies the transparent
// colour, that colour is lime. Drawn at (3,3), the red lands at (4,4) and (3,3) stays white. Drawn
// opaque, it paints lime there.
TEST(Canvas, DrawLeavesOutTheTransparentColour) {
    TBitmap sprite(4, 4);
    sprite.Canvas()->Brush()->SetColor(clLime);
    sprite.Canvas()->FillRect(Rect(0, 0, 4, 4));
    sprite.SetPixel(1, 1, clRed);
    sprite.SetTransparent(true);
    std::unique_ptr<TBitmap> b(White(10, 10));
    b->Canvas()->Draw(3, 3, &sprite);
    EXPECT_EQ(b->GetPixel(4, 4), clRed);
    EXPECT_EQ(b->GetPixel(3, 3), clWhite);
    sprite.SetTransparent(false);
    b->Canvas()->Draw(3, 3, &sprite);
    EXPECT_EQ(b->GetPixel(3, 3), clLime);
}

// The image is written as a PNG into a temporary folder. (35,35) lies inside the ellipse, which
// gets the white fill. (155,50) lies inside the triangle, whose sides at y = 50 run from x = 135
// to x = 175.
TEST(Canvas, SampleRendersToPng) {
    TBitmap b(240, 120);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(Rect(0, 0, 240, 120));
    c->Brush()->SetColor(clWhite);
    c->Ellipse(10, 10, 60, 60);
    c->Rectangle(70, 10, 120, 60);
    c->Brush()->SetColor(clRed);
    c->Polygon({{130, 60}, {155, 10}, {180, 60}});
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetHeight(-11);
    c->TextOut(10, 70, "MS Sans Serif -11");
    c->Font()->SetStyle(FontStyle(fsBold));
    c->TextOut(10, 90, "Bold text 12.5");
    const TTempFolder pictures("vcl_graphics_sample");
    b.SaveToPngFile(pictures.File("vcl_graphics_sample.png"));
    EXPECT_EQ(b.GetPixel(35, 35), clWhite);
    EXPECT_EQ(b.GetPixel(155, 50), clRed);
}
