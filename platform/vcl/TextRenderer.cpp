// FreeType and fontconfig behind the canvas's text calls. Everything runs under one mutex:
// the FreeType library object and its faces are not safe to share between threads.
#include "platform/vcl/TextRenderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <tuple>
#include <unordered_map>

namespace textrender {

namespace {

struct Glyph {
    int Left = 0;    // from the pen to the bitmap's left edge
    int Top = 0;     // from the baseline up to the bitmap's top row
    int Advance = 0; // whole pixels
    int Width = 0;
    int Rows = 0;
    std::vector<std::uint8_t> Bits; // one byte per pixel, 1 = ink
};

struct SizedFace {
    FT_Face Face = nullptr;
    FontMetrics Metrics;
    std::unordered_map<char32_t, Glyph> Glyphs;
    // The advances of the ASCII characters met so far (-1: not yet), so that measuring the
    // common text takes no hash lookup per character.
    std::array<int, 128> AsciiAdvance;
    SizedFace() { AsciiAdvance.fill(-1); }
    ~SizedFace() {
        if (Face) FT_Done_Face(Face);
    }
};

using FaceKey = std::tuple<AnsiString, bool, bool, int>;

struct Renderer {
    std::mutex Lock;
    FT_Library Library = nullptr;
    std::map<std::tuple<AnsiString, bool, bool>, std::pair<AnsiString, int>> Files;
    std::map<FaceKey, std::unique_ptr<SizedFace>> Faces;
    // The face the last call used, by the font's settings as given: a run of calls with one
    // font (a list measuring its lines) finds it without building keys.
    struct {
        AnsiString Name;
        TFontStyles Style = 0;
        int Height = 0;
        SizedFace* Face = nullptr;
    } Last;

    Renderer() {
        FcInit();
        FT_Init_FreeType(&Library);
    }
};

Renderer& Instance() {
    // Never destroyed: glyph calls may come from static destructors of other units.
    static Renderer* renderer = new Renderer;
    return *renderer;
}

AnsiString Lower(AnsiString s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Asks fontconfig for the family in the given weight and slant. Fontconfig answers an
// unknown family with its default sans, which is the fallback we want.
std::pair<AnsiString, int> FindFile(const AnsiString& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::pair<AnsiString, int> found{"", 0};
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            found.first = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
            found.second = index;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

const std::pair<AnsiString, int>& FileFor(Renderer& r, const TFont& font) {
    const auto key = std::make_tuple(Lower(font.Name()), font.HasStyle(fsBold),
                                     font.HasStyle(fsItalic));
    auto it = r.Files.find(key);
    if (it == r.Files.end())
        it = r.Files.emplace(key, FindFile(font.Name(), std::get<1>(key), std::get<2>(key)))
                 .first;
    return it->second;
}

// The pixel size (em) that gives the font's Height: a negative Height is the character
// height, which is the em; a positive one is the whole cell (ascent plus descent).
int EmPixels(FT_Face face, int height) {
    if (height == 0) height = TFont::DefaultHeight;
    if (height < 0) return height == INT_MIN ? INT_MAX : -height;
    const FT_Short asc = face->ascender, desc = FT_Short(-face->descender);
    if (asc + desc <= 0) return height;
    return std::max(1, int(std::lround(double(height) * face->units_per_EM / (asc + desc))));
}

SizedFace* LoadFace(Renderer& r, const TFont& font) {
    const auto& file = FileFor(r, font);
    const FaceKey key{file.first, font.HasStyle(fsBold), font.HasStyle(fsItalic),
                      font.Height()};
    auto it = r.Faces.find(key);
    if (it != r.Faces.end()) return it->second.get();
    auto sized = std::make_unique<SizedFace>();
    if (file.first.empty() ||
        FT_New_Face(r.Library, file.first.c_str(), file.second, &sized->Face) != 0) {
        sized->Face = nullptr;
    } else {
        FT_Set_Pixel_Sizes(sized->Face, 0, FT_UInt(EmPixels(sized->Face, font.Height())));
        const FT_Size_Metrics& m = sized->Face->size->metrics;
        sized->Metrics.Ascent = int((m.ascender + 63) >> 6);
        sized->Metrics.Descent = int((-m.descender + 63) >> 6);
    }
    return r.Faces.emplace(key, std::move(sized)).first->second.get();
}

SizedFace* FaceFor(Renderer& r, const TFont& font) {
    auto& last = r.Last;
    if (last.Face && last.Height == font.Height() && last.Style == font.Style() &&
        last.Name == font.Name())
        return last.Face;
    last.Face = LoadFace(r, font);
    last.Name = font.Name();
    last.Style = font.Style();
    last.Height = font.Height();
    return last.Face;
}

const Glyph& GlyphFor(SizedFace& face, char32_t code) {
    auto it = face.Glyphs.find(code);
    if (it != face.Glyphs.end()) return it->second;
    Glyph g;
    if (face.Face &&
        FT_Load_Char(face.Face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO |
                                          FT_LOAD_MONOCHROME) == 0) {
        const FT_GlyphSlot slot = face.Face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.Left = slot->bitmap_left;
        g.Top = slot->bitmap_top;
        g.Advance = int((slot->advance.x + 32) >> 6);
        g.Width = int(bm.width);
        g.Rows = int(bm.rows);
        g.Bits.resize(std::size_t(g.Width) * g.Rows);
        for (int y = 0; y < g.Rows; ++y) {
            const unsigned char* row = bm.buffer + y * bm.pitch;
            for (int x = 0; x < g.Width; ++x) {
                const bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                     ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                     : row[x] >= 128;
                g.Bits[std::size_t(y) * g.Width + x] = ink;
            }
        }
    }
    return face.Glyphs.emplace(code, std::move(g)).first->second;
}

int AdvanceOf(SizedFace& face, char32_t code) {
    if (code >= face.AsciiAdvance.size()) return GlyphFor(face, code).Advance;
    int& advance = face.AsciiAdvance[code];
    if (advance < 0) advance = GlyphFor(face, code).Advance;
    return advance;
}

bool IsAscii(const AnsiString& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Windows-1252's characters 0x80..0x9F; the rest of the bytes are Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool DecodeUtf8(const AnsiString& text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size())) return false;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = text[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || cp > 0x10FFFF)
            return false;
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

} // namespace

std::vector<char32_t> Decode(const AnsiString& text) {
    std::vector<char32_t> out;
    if (DecodeUtf8(text, out)) return out;
    out.clear();
    for (unsigned char c : text)
        out.push_back(c >= 0x80 && c < 0xA0 ? char32_t(kCp1252High[c - 0x80]) : char32_t(c));
    return out;
}

FontMetrics Metrics(const TFont& font) {
    Renderer& r = Instance();
    std::lock_guard guard(r.Lock);
    return FaceFor(r, font)->Metrics;
}

TSize Extent(const TFont& font, const AnsiString& text) {
    // ASCII reads the same in both encodings: no decoding needed.
    const bool ascii = IsAscii(text);
    const std::vector<char32_t> codes = ascii ? std::vector<char32_t>() : Decode(text);
    Renderer& r = Instance();
    std::lock_guard guard(r.Lock);
    SizedFace* face = FaceFor(r, font);
    int width = 0;
    if (ascii)
        for (unsigned char c : text) width += AdvanceOf(*face, c);
    else
        for (char32_t c : codes) width += AdvanceOf(*face, c);
    return {width, face->Metrics.CellHeight()};
}

namespace {

void FillRun(TBitmap& surface, std::int64_t x1, std::int64_t x2, std::int64_t y,
             const TRect& clip, std::uint32_t pixel) {
    if (y < clip.Top || y >= clip.Bottom) return;
    x1 = std::max<std::int64_t>(x1, clip.Left), x2 = std::min<std::int64_t>(x2, clip.Right);
    std::uint32_t* row = surface.ScanLine(int(y));
    for (std::int64_t x = x1; x < x2; ++x) row[x] = pixel;
}

} // namespace

void Draw(TBitmap& surface, int x, int y, const TFont& font, const AnsiString& text,
          const TRect& clipIn) {
    const TRect clip = IntersectRect(clipIn, Rect(0, 0, surface.Width(), surface.Height()));
    if (clip.IsEmpty() || text.empty()) return;
    const std::uint32_t pixel = TBitmap::ColorToPixel(ColorToRGB(font.Color()));
    const std::vector<char32_t> codes = Decode(text);
    Renderer& r = Instance();
    std::lock_guard guard(r.Lock);
    SizedFace* face = FaceFor(r, font);
    // Positions are taken in 64 bits: a text may start anywhere in the coordinate range.
    const std::int64_t baseline = std::int64_t(y) + face->Metrics.Ascent;
    std::int64_t pen = x;
    for (char32_t c : codes) {
        const Glyph& g = GlyphFor(*face, c);
        for (int gy = 0; gy < g.Rows; ++gy) {
            const std::int64_t py = baseline - g.Top + gy;
            if (py < clip.Top || py >= clip.Bottom) continue;
            std::uint32_t* row = surface.ScanLine(int(py));
            for (int gx = 0; gx < g.Width; ++gx) {
                const std::int64_t px = pen + g.Left + gx;
                if (g.Bits[std::size_t(gy) * g.Width + gx] && px >= clip.Left && px < clip.Right)
                    row[px] = pixel;
            }
        }
        pen += g.Advance;
    }
    // Underline and strike-out: one line per 12 pixels of em, under the baseline and at
    // a third of the ascent.
    const std::int64_t thickness = std::max(1, face->Metrics.Ascent / 12);
    for (std::int64_t t = 0; t < thickness; ++t) {
        if (font.HasStyle(fsUnderline)) FillRun(surface, x, pen, baseline + 1 + t, clip, pixel);
        if (font.HasStyle(fsStrikeOut))
            FillRun(surface, x, pen, baseline - face->Metrics.Ascent / 3 + t, clip, pixel);
    }
}

AnsiString ResolvedFile(const TFont& font) {
    Renderer& r = Instance();
    std::lock_guard guard(r.Lock);
    return FileFor(r, font).first;
}

} // namespace textrender
