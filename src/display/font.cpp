#include "display/font.h"

#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/gu.h"

uint8_t* FontBig = nullptr;
uint8_t* FontSmall = nullptr;

namespace {

struct FontShape {
    int stride;      // bytes per row
    int firstRow;    // row of glyph 0
    int glyphRows;   // rows per glyph cell
    int glyphWidth;  // columns per glyph cell (also the advance)
};
constexpr FontShape kBig{22, 2, 14, 21};
constexpr FontShape kSmall{11, 1, 7, 10};
constexpr int kGlyphCount = 39;

int CentredX(const char* text, int advance) { return (320 - advance * int(std::strlen(text))) >> 1; }

// Walks the cells of a text: for every pixel of every drawn glyph cell calls
// put(destination, glyph value). The text is not clipped to the row, as
// always; pixels outside the 320 x 200 picture are not written.
template <typename Put>
void DrawGlyphs(const char* text, const uint8_t* font, const FontShape& shape, int x, int y, uint8_t* picture,
                Put put) {
    for (const char* c = text; *c; c++, x += shape.glyphWidth) {
        if (*c == ' ') continue;
        const int glyph = GlyphIndex(*c);
        if (glyph < 0 || glyph >= kGlyphCount) continue;
        const uint8_t* cell = font + (shape.firstRow + shape.glyphRows * glyph) * shape.stride;
        for (int row = 0; row < shape.glyphRows; row++) {
            const int base = (y + row) * 320 + x;
            for (int column = 0; column < shape.glyphWidth; column++) {
                const int offset = base + column;
                if (offset < 0 || offset >= 64000) continue;
                put(picture[offset], cell[row * shape.stride + column]);
            }
        }
    }
}

}  // namespace

int GlyphIndex(char c) {
    const int q = static_cast<unsigned char>(c);
    return q >= 97 ? q - 97 : q - 20;
}

void BuildSmallFont(const uint8_t* big, uint8_t* small) {
    for (int r = 0; r < 275; r++) {
        for (int k = 0; k < 11; k++) {
            const uint8_t* p = big + 2 * r * 22 + 2 * k;
            small[r * 11 + k] = uint8_t((p[0] + p[1] + p[22] + p[23] + 2) / 4);
        }
    }
}

void FontLoad(const char* name, int add, int shift) {
    FontBig = static_cast<uint8_t*>(LoaderLoadOrDie(name));
    // Rescaling and the half-size font walk the whole 22 x 550 picture.
    if (LoaderLastSize != uint32_t(kFontBytes))
        GUError("%s has %u bytes; a font has %d", name, unsigned(LoaderLastSize), kFontBytes);
    for (int i = 0; i < kFontBytes; i++) FontBig[i] = uint8_t(add + (FontBig[i] << shift));
    FontSmall = static_cast<uint8_t*>(MemAllocUntracked(kSmallFontBytes));
    BuildSmallFont(FontBig, FontSmall);
}

void FontFree() {
    MemFree(FontBig);
    MemFreeUntracked(FontSmall);
    FontBig = nullptr;
    FontSmall = nullptr;
}

void DrawSmallTextCentred(const char* text, int y, uint8_t* picture) {
    DrawGlyphs(text, FontSmall, kSmall, CentredX(text, kSmall.glyphWidth), y, picture,
               [](uint8_t& pixel, uint8_t value) { pixel = value; });
}

void DrawSmallTextBlended(const char* text, int x, int y, uint8_t* picture) {
    DrawGlyphs(text, FontSmall, kSmall, x, y, picture,
               [](uint8_t& pixel, uint8_t value) { pixel = BlendTable[value * 256 + pixel]; });
}

void DrawTextBlended(const char* text, uint8_t* picture, int y, int x) {
    DrawGlyphs(text, FontBig, kBig, x, y, picture,
               [](uint8_t& pixel, uint8_t value) { pixel = BlendTable[value * 256 + pixel]; });
}

void DrawTextCentredCapped(const char* text, int y, uint8_t* picture, int level) {
    if (level < 0) level = 0;  // a glyph value is never below 0: the cap stays inside the table
    DrawGlyphs(
        text, FontBig, kBig, CentredX(text, kBig.glyphWidth), y, picture,
        [level](uint8_t& pixel, uint8_t value) { pixel = BlendTable[(value < level ? value : level) * 256 + pixel]; });
}
