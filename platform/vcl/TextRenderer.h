// Text for the canvas: finds a font's family with fontconfig (an unknown family falls back to
// the default sans), renders glyphs with FreeType one bit per pixel, and caches faces and
// glyphs. One process-wide renderer, safe to call from any thread.
#pragma once

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/GraphicsObjects.h"

#include <cstdint>
#include <vector>

namespace textrender {

struct FontMetrics {
    int Ascent = 0;  // baseline below the cell's top
    int Descent = 0; // cell below the baseline
    int CellHeight() const { return Ascent + Descent; }
};

FontMetrics Metrics(const TFont& font);
// Width (sum of advances) and cell height of the text.
TSize Extent(const TFont& font, const AnsiString& text);
// Draws the text with its cell's top-left at (x, y) of the surface in the font's colour,
// touching only pixels inside clip (surface coordinates).
void Draw(TBitmap& surface, int x, int y, const TFont& font, const AnsiString& text,
          const TRect& clip);

// Texts are UTF-8 when they decode as such, otherwise Windows-1252 bytes.
std::vector<char32_t> Decode(const AnsiString& text);
// The font file the family resolves to (for tests and diagnostics).
AnsiString ResolvedFile(const TFont& font);

} // namespace textrender
