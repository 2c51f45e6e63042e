// The compass picture with Cairo: geometry as the gauge computes it for a 100 x 130 control
// with 11-pixel fonts, drawn at pixel centres so that one-pixel lines hit whole pixels.
#include "bench/displays/CairoCompass.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

// For a 100 x 130 control: D 99 (the disc diameter), W 100, H 116, T 16 (the discs' top), V 81,
// centre (50, 65) and arrow radius R 47, all worked out by the constructor.
struct TCairoCompass::Impl {
    cairo_surface_t* Surface = nullptr;
    cairo_t* Cr = nullptr;
    int W = 0, H = 0, D = 0, T = 0, V = 0;
    double Mx = 0, My = 0, R = 0;
};

namespace {

constexpr int kFontHeight = 11;

// Splits 0xRRGGBB into three channels from 0 to 1, e.g. 0x808080 gives 128/255 for each.
void Colour(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

// Centres the text on its advance, floored to a whole pixel, and turns the top edge into a
// baseline by adding the font's ascent.
void Text(cairo_t* cr, const char* text, double centreX, double top) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    cairo_move_to(cr, std::floor(centreX - e.x_advance / 2), top + f.ascent);
    cairo_show_text(cr, text);
}

// The disc fills the d-pixel box whose corner is (x, y); for d 99 the radius is 49 and the centre
// is (x + 49, y + 49).
void Disc(cairo_t* cr, unsigned rgb, int x, int y, int d) {
    const double r = (d - 1) / 2.0;
    cairo_arc(cr, x + r, y + r, r, 0, 2 * M_PI);
    Colour(cr, rgb);
    cairo_fill(cr);
}

} // namespace

TCairoCompass::TCairoCompass(int width, int height) : FImpl(std::make_unique<Impl>()) {
    Impl& m = *FImpl;
    m.D = std::min(height - kFontHeight, width - 1);
    m.W = m.D + 1;
    m.H = kFontHeight + m.D + 5 + 1;
    m.T = kFontHeight + 5;
    m.V = m.T + height / 2;
    m.Mx = m.W / 2;
    m.My = ((m.T + 1) + (m.H - 3)) / 2;
    m.R = m.D / 2 - 2;
    m.Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m.W, m.H);
    m.Cr = cairo_create(m.Surface);
    cairo_set_antialias(m.Cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(m.Cr, 1.0);
    cairo_select_font_face(m.Cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m.Cr, kFontHeight * 1.2);
    // Glyphs are drawn without antialiasing and fully hinted, like the shapes, so text lands on
    // whole pixels.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(m.Cr, options);
    cairo_font_options_destroy(options);
}

TCairoCompass::~TCairoCompass() {
    cairo_destroy(FImpl->Cr);
    cairo_surface_destroy(FImpl->Surface);
}

void TCairoCompass::Draw(double angle, int value) {
    Impl& m = *FImpl;
    cairo_t* cr = m.Cr;
    Colour(cr, 0xC0C0C0);
    cairo_paint(cr);
    Colour(cr, 0x000000);
    Text(cr, "Title", m.Mx, 0);
    // The grey disc at offset 0 and the white one at 2 show only as rims around the face drawn
    // last at offset 1.
    Disc(cr, 0x808080, 0, m.T, m.D);
    Disc(cr, 0xFFFFFF, 2, m.T + 2, m.D);
    Disc(cr, 0xC0C0C0, 1, m.T + 1, m.D);

    // Degrees become radians (atan(1)/45 is pi/180), and offsets are truncated toward zero before
    // the half-pixel shift; angle 0 with R 47 gives the tip (50.5, 18.5), the pixel the benchmark
    // reads.
    const auto at = [&m](double degrees, double r, double shift) {
        const double a = degrees * std::atan(1.0) / 45.0;
        return std::pair{m.Mx + std::trunc(r * std::sin(a)) + shift + 0.5,
                         m.My - std::trunc(r * std::cos(a)) + shift + 0.5};
    };
    // The tip is at the angle, the two tail corners at ±150 degrees, and the notch at 180 degrees
    // at half the radius.
    const double directions[4][2] = {{angle, m.R}, {angle + 150, m.R}, {angle + 180, m.R * 0.5},
                                     {angle - 150, m.R}};
    const auto outline = [&](double shift, bool close) {
        for (int i = 0; i < 4; ++i) {
            auto [x, y] = at(directions[i][0], directions[i][1], shift);
            i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        }
        if (close) cairo_close_path(cr);
    };
    outline(0, true);
    Colour(cr, 0xFFFFFF);
    cairo_stroke(cr);
    outline(2, true);
    Colour(cr, 0x808080);
    cairo_stroke(cr);
    outline(1, true);
    Colour(cr, 0xFFFF00);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);

    char reading[32];
    // The value is in tenths: 123 prints as "12.3".
    std::snprintf(reading, sizeof reading, "%.1f", value * 0.1);
    Colour(cr, 0x000000);
    Text(cr, reading, m.Mx, m.V - kFontHeight);
    Text(cr, "Units", m.Mx, m.V);
    cairo_surface_flush(m.Surface);
}

unsigned TCairoCompass::Pixel(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(FImpl->Surface);
    const int stride = cairo_image_surface_get_stride(FImpl->Surface);
    // Each RGB24 row is a run of 32-bit words whose top byte is unused, so the mask keeps only the
    // colour.
    return reinterpret_cast<const unsigned*>(data + y * stride)[x] & 0xFFFFFF;
}
