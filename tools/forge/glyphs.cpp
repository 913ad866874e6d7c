/*
 * Draws text into a Field as anti-aliased FreeType coverage. Open builds a fresh library and sized
 * face on each call, both held by unique_ptrs so they are released on every return. Walk moves a
 * pen along the string with kerning and sub-pixel offsets, handing each rendered glyph to a
 * callback. DrawText adds those bitmaps into the field with saturation at 1; DrawTextFitted
 * renders into scratch fields twice, measuring ink with InkOf, to size and centre a word in a box.
 */
#include "forge/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

const char* const kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kMonoBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryCloser>;
using Face = std::unique_ptr<FT_FaceRec_, FaceCloser>;

// A library and a face sized for the style; null face and a reason on failure.
struct Opened {
    // Declared before face so the face, destroyed first in reverse member order, is freed while
    // its library still exists.
    Library library;
    Face face;
};

Opened Open(const TextStyle& style, std::string& error) {
    Opened opened;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        error = "FreeType cannot start";
        return opened;
    }
    // Owned before the face is tried, so a failed FT_New_Face still frees the library on return.
    opened.library.reset(library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, style.fontFile, 0, &face)) {
        error = std::string("cannot open the font ") + style.fontFile + " (package fonts-dejavu-core)";
        return opened;
    }
    opened.face.reset(face);
    // FreeType sizes are 26.6 fixed point and at 72 dpi a point is a pixel: emHeight 100 with
    // stretch 1.2 gives width 7680 and height 6400.
    const FT_F26Dot6 width = FT_F26Dot6(std::lround(style.emHeight * style.stretch * 64));
    const FT_F26Dot6 height = FT_F26Dot6(std::lround(style.emHeight * 64));
    if (FT_Set_Char_Size(face, width, height, 72, 72)) {
        error = "the font cannot take that size";
        // A null face is the failure signal callers check; the library is still released when
        // opened goes out of scope.
        opened.face.reset();
    }
    return opened;
}

// Rendered anti-aliased, hinted so that horizontal stems sit on whole rows.
constexpr FT_Int32 kLoadFlags = FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL;

// Walks the letters: for each, loads it with the pen's fraction of a pixel
// applied and calls draw(glyph slot, whole-pixel pen x). Returns the advance.
template <typename Draw>
double Walk(FT_Face face, const std::string& text, double x, Draw draw) {
    double pen = x;
    FT_UInt previous = 0;
    for (unsigned char c : text) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        // Index 0 is the missing glyph, so kerning is looked up only between two real glyphs.
        if (previous && index) {
            FT_Vector kern;
            if (!FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern)) pen += kern.x / 64.0;
        }
        // Pen 12.3 gives whole 12 and delta lround(0.3 · 64) = 19, so the glyph renders shifted
        // 19/64 pixel and is placed at column 12.
        const double whole = std::floor(pen);
        FT_Vector delta{FT_Pos(std::lround((pen - whole) * 64)), 0};
        FT_Set_Transform(face, nullptr, &delta);
        // A glyph that fails to load adds no advance but still becomes previous for kerning.
        if (!FT_Load_Glyph(face, index, kLoadFlags)) {
            draw(face->glyph, int(whole));
            pen += face->glyph->advance.x / 64.0;
        }
        previous = index;
    }
    // Clears the last sub-pixel shift so later loads on this face are unshifted.
    FT_Set_Transform(face, nullptr, nullptr);
    return pen - x;
}

}  // namespace

double DrawText(Field& field, const TextStyle& style, const std::string& text, double x, double baselineY,
                std::string& error) {
    Opened opened = Open(style, error);
    if (!opened.face) return -1;
    const int baseline = int(std::lround(baselineY));
    return Walk(opened.face.get(), text, x, [&](FT_GlyphSlot slot, int penX) {
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; row++)
            for (unsigned column = 0; column < bitmap.width; column++) {
                const int fx = penX + slot->bitmap_left + int(column);
                // bitmap_top counts rows above the baseline, so bitmap row 0 lies bitmap_top rows
                // above it.
                const int fy = baseline - slot->bitmap_top + int(row);
                if (fx < 0 || fy < 0 || fx >= field.width || fy >= field.height) continue;
                // Rows are stepped by pitch, not width, since the bitmap's rows may be padded.
                const double coverage = bitmap.buffer[row * bitmap.pitch + column] / 255.0;
                double& cell = field.At(fx, fy);
                cell = std::min(1.0, cell + coverage);
            }
    });
}

double CapHeight(const TextStyle& style, std::string& error) {
    Opened opened = Open(style, error);
    if (!opened.face) return -1;
    FT_Face face = opened.face.get();
    if (FT_Load_Char(face, 'H', kLoadFlags)) {
        error = "the font has no H";
        return -1;
    }
    // Whole pixels, from the hinted rendering of H at this size.
    return face->glyph->bitmap_top;
}

namespace {
struct Ink {
    // Sentinels that the first ink cell replaces; with no ink they stay inverted.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};
Ink InkOf(const Field& field) {
    Ink ink;
    for (int y = 0; y < field.height; y++)
        for (int x = 0; x < field.width; x++)
            if (field.At(x, y) > 0.02) {
                ink.left = std::min(ink.left, double(x));
                // Extents end one past the cell, so a lone ink cell at x = 5 spans 5..6, width 1.
                ink.right = std::max(ink.right, double(x + 1));
                ink.top = std::min(ink.top, double(y));
                ink.bottom = std::max(ink.bottom, double(y + 1));
            }
    return ink;
}
}  // namespace

bool DrawTextFitted(Field& field, TextStyle style, const std::string& text, double centreX, double centreY,
                    double maxWidth, double maxHeight, std::string& error) {
    // Measure at a reference size, then scale the size to the box.
    style.emHeight = 100;
    // Reference em of 100 pixels with room for the text plus two ems; baseline 200 in 300 rows.
    Field scratch(int(100 * style.stretch * (text.size() + 2)), 300);
    if (DrawText(scratch, style, text, 50, 200, error) < 0) return false;
    const Ink measured = InkOf(scratch);
    // Ink 400 × 73 into a 288 × 92 box gives min(0.72, 1.26) = 0.72, so emHeight becomes 72.
    const double factor =
        std::min(maxWidth / (measured.right - measured.left), maxHeight / (measured.bottom - measured.top));
    style.emHeight = 100 * factor;
    // Three ems tall with the baseline at two ems, plus two cells of margin each way.
    scratch = Field(int(style.emHeight * style.stretch * (text.size() + 2)) + 2, int(style.emHeight * 3) + 2);
    const double baseline = style.emHeight * 2;
    if (DrawText(scratch, style, text, style.emHeight / 2, baseline, error) < 0) return false;
    const Ink ink = InkOf(scratch);
    // Rounded to whole pixels, so the ink centre lands within half a pixel of the target.
    const int dx = int(std::lround(centreX - (ink.left + ink.right) / 2));
    const int dy = int(std::lround(centreY - (ink.top + ink.bottom) / 2));
    for (int y = 0; y < scratch.height; y++)
        for (int x = 0; x < scratch.width; x++) {
            const int fx = x + dx, fy = y + dy;
            // Only nonzero cells that land inside the field are added, saturating like DrawText.
            if (scratch.At(x, y) > 0 && fx >= 0 && fy >= 0 && fx < field.width && fy < field.height)
                field.At(fx, fy) = std::min(1.0, field.At(fx, fy) + scratch.At(x, y));
        }
    return true;
}
