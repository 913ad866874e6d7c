// "font.raw": anti-aliased capitals, digits, a dot and an exclamation mark in
// cells of 21 x 14, intensities 0..31. The show also derives a half-size font
// by averaging 2 x 2 blocks, so every glyph is placed where both sizes come
// out sharpest: capitals fill rows 0..11 of the cell (whole 2 x 2 blocks), and
// each glyph's horizontal position is chosen among quarter-pixel shifts for
// the crispest big and small versions.
#include <algorithm>
#include <cmath>

#include "forge/forge.h"
#include "forge/glyphs.h"
#include "forge/manifest.h"

namespace {

constexpr int kCapRows = 12;     // capitals occupy rows 0..11 of a cell
constexpr int kInkColumns = 20;  // and stay inside columns 0..19

char GlyphCharacter(int glyph) {
    if (glyph < 26) return char('A' + glyph);
    if (glyph == 26) return '.';
    if (glyph == 27) return '!';
    if (glyph < 38) return char('0' + glyph - 28);
    return ' ';
}

// How sharp a coverage picture is: near 1 when every pixel is empty or full.
double Sharpness(const Field& field) {
    double sum = 0, squares = 0;
    for (double v : field.v) {
        sum += v;
        squares += v * v;
    }
    return sum > 0 ? squares / sum : 1.0;
}

Field HalfSize(const Field& big) {
    Field small(big.width / 2, big.height / 2);
    for (int y = 0; y < small.height; y++)
        for (int x = 0; x < small.width; x++)
            small.At(x, y) = (big.At(2 * x, 2 * y) + big.At(2 * x + 1, 2 * y) + big.At(2 * x, 2 * y + 1) +
                              big.At(2 * x + 1, 2 * y + 1)) /
                             4;
    return small;
}

// The ink's horizontal extent of a glyph drawn at pen 0 (in a wide scratch field).
bool InkExtent(const TextStyle& style, char c, double& left, double& right, std::string& error) {
    Field scratch(96, 32);
    if (DrawText(scratch, style, std::string(1, c), 32, 24, error) < 0) return false;
    left = 1e9;
    right = -1e9;
    for (int y = 0; y < scratch.height; y++)
        for (int x = 0; x < scratch.width; x++)
            if (scratch.At(x, y) > 0) {
                left = std::min(left, double(x) + 1 - scratch.At(x, y));
                right = std::max(right, double(x) + scratch.At(x, y));
            }
    left -= 32;
    right -= 32;
    return true;
}

// The font's Q has a short tail that vanishes at half size, where Q would
// read as O: a bolder tail from the bowl's lower right down past the baseline.
void StrengthenTail(Field& cell) {
    const double x0 = 11.5, y0 = 8.5, x1 = 16.0, y1 = 13.5;
    for (int y = 0; y < cell.height; y++)
        for (int x = 0; x < cell.width; x++) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0, dx = x1 - x0, dy = y1 - y0;
            const double t = Clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0, 1);
            const double ex = px - t * dx, ey = py - t * dy;
            const double coverage = Clamp(1.6 - std::sqrt(ex * ex + ey * ey), 0, 1);
            cell.At(x, y) = std::max(cell.At(x, y), coverage);
        }
}

}  // namespace

bool MakeFont(std::vector<uint8_t>& bytes, std::string& error) {
    // DejaVu Sans Mono Bold, widened: even capitals in even cells. The size is
    // the largest whose hinted capitals are exactly kCapRows high.
    TextStyle style{kMonoBold, 16.0, 1.55};
    for (double em = 22.0; em >= 10.0; em -= 0.25) {
        style.emHeight = em;
        const double cap = CapHeight(style, error);
        if (cap < 0) return false;
        if (cap <= kCapRows) break;
    }
    bytes.assign(size_t(kFontWidth) * kFontHeight, 0);
    for (int glyph = 0; glyph < kFontGlyphs; glyph++) {
        const char c = GlyphCharacter(glyph);
        if (c == ' ') continue;
        double left, right;
        if (!InkExtent(style, c, left, right, error)) return false;
        const double centred = (kInkColumns - (right - left)) / 2 - left;
        Field best;
        double bestScore = -1;
        for (int quarter = -3; quarter <= 3; quarter++) {
            Field cell(kInkColumns, kGlyphHeight);
            if (DrawText(cell, style, std::string(1, c), centred + quarter / 4.0, kCapRows, error) < 0) return false;
            const double score = Sharpness(cell) + Sharpness(HalfSize(cell)) - std::abs(quarter) * 0.01;
            if (score > bestScore) {
                bestScore = score;
                best = cell;
            }
        }
        if (c == 'Q') StrengthenTail(best);
        for (int y = 0; y < kGlyphHeight; y++)
            for (int x = 0; x < kInkColumns; x++)
                bytes[size_t(FontGlyphRow(glyph) + y) * kFontWidth + x] = ToByte(best.At(x, y) * 31, 0, 31);
    }
    return true;
}

std::span<const ForgeEntry> FontEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"font.raw", 12100, EntryKind::Font, kFontWidth, kFontHeight, 0, 0, 31, nullptr,
          "22 x 550 intensities; glyph g at rows 2 + 14 g, 21 x 14"},
         MakeFont},
    };
    return kEntries;
}
