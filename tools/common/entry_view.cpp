/*
 * Turns a data entry's bytes into an RgbImage chosen by the manifest entry's kind, and tiles
 * several named images onto one sheet. RenderEntry checks the byte count, picks a view for the
 * kind through the local helpers (swatch, glyph grid, flow map, curve, indexed or grey pixels),
 * then enlarges the result with Scaled. The helpers draw through Put, which drops pixels outside
 * the image. ContactSheet renders each name with DrawText into a Field and shrinks each picture by
 * skipping pixels until it fits its cell.
 */
#include "common/entry_view.h"

#include <algorithm>

#include "forge/glyphs.h"
#include "platform/present.h"

namespace {

// Packs an opaque colour as 0xAARRGGBB; for example, Rgb(40, 40, 40) is 0xFF282828.
uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Maps value linearly from low..high onto 0..255 and clamps it, so 50 over 0..200 gives 63; an
// empty or inverted range (high <= low) draws white.
uint32_t Grey(int value, int low, int high) {
    const int level = high > low ? std::clamp((value - low) * 255 / (high - low), 0, 255) : 255;
    return Rgb(level, level, level);
}

RgbImage Blank(int width, int height, uint32_t colour = Rgb(0, 0, 0)) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height, colour);
    return image;
}

// Coordinates outside the image are ignored, so callers may draw past the edges.
void Put(RgbImage& image, int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) image.pixels[size_t(y) * image.width + x] = colour;
}

// Nearest-neighbour enlargement: each output pixel copies the source pixel at (x / scale, y /
// scale). A scale of 1 or less returns the image unchanged.
RgbImage Scaled(const RgbImage& image, int scale) {
    if (scale <= 1) return image;
    RgbImage out = Blank(image.width * scale, image.height * scale);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            out.pixels[size_t(y) * out.width + x] = image.pixels[size_t(y / scale) * image.width + x / scale];
    return out;
}

// Gives each of the 256 colours a 16x16 square on a 17-pixel pitch, which leaves 1-pixel grey
// gaps; colour 37 lands in column 5, row 2, with its top left at (85, 34).
RgbImage Swatch(const uint8_t* palette) {
    uint32_t rgb[256];
    ExpandColourTable(palette, rgb);
    RgbImage image = Blank(16 * 17, 16 * 17, Rgb(40, 40, 40));
    for (int i = 0; i < 256; i++)
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) Put(image, (i % 16) * 17 + x, (i / 16) * 17 + y, rgb[i]);
    return image;
}

// Has room for three rows of thirteen glyphs with 3-pixel gaps. The rows of glyph g start at
// FontGlyphRow(g) in a sheet that is kFontWidth bytes wide, and each byte is shaded over
// 0..maxValue.
RgbImage FontGrid(std::span<const uint8_t> bytes, int maxValue) {
    constexpr int kColumns = 13, kGap = 3;
    RgbImage image = Blank(kColumns * (kGlyphWidth + kGap) + kGap, 3 * (kGlyphHeight + kGap) + kGap, Rgb(0, 0, 60));
    for (int g = 0; g < kFontGlyphs; g++) {
        const int left = kGap + (g % kColumns) * (kGlyphWidth + kGap),
                  top = kGap + (g / kColumns) * (kGlyphHeight + kGap);
        for (int y = 0; y < kGlyphHeight; y++)
            for (int x = 0; x < kGlyphWidth; x++)
                Put(image, left + x, top + y, Grey(bytes[size_t(FontGlyphRow(g) + y) * kFontWidth + x], 0, maxValue));
    }
    return image;
}

// Each pixel j holds a little-endian 16-bit source index into a 320-wide image; j = 650 (column
// 10, row 2) with source 1285 (column 5, row 4) gives left 5, below 2, before clamping.
RgbImage FlowMap(std::span<const uint8_t> bytes) {
    // Red grows with the distance to the left, green with the rows below.
    RgbImage image = Blank(320, kFlowPixels / 320);
    for (int j = 0; j < kFlowPixels; j++) {
        const int source = bytes[2 * j] | bytes[2 * j + 1] << 8;
        const int left = std::clamp(j % 320 - source % 320, 0, kFlowMaxLeft);
        const int below = std::clamp(source / 320 - j / 320, 0, kFlowMaxBelow);
        Put(image, j % 320, j / 320, Rgb(left * 255 / kFlowMaxLeft, below * 255 / kFlowMaxBelow, 70));
    }
    return image;
}

// Draws one column per little-endian signed 32-bit value; with min 0, max 1000 and value 250, the
// bright pixel sits at 128 - 32 = 96. A range under 1 counts as 1.
RgbImage Curve(const ManifestEntry& entry, std::span<const uint8_t> bytes) {
    const int height = 128;
    RgbImage image = Blank(entry.width, height + 1, Rgb(16, 16, 40));
    for (int i = 0; i < entry.width; i++) {
        const int32_t value = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                      uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
        const int top =
            height -
            std::clamp((value - entry.minValue) * height / std::max(1, entry.maxValue - entry.minValue), 0, height);
        for (int y = top; y <= height; y++) Put(image, i, y, y == top ? Rgb(255, 220, 120) : Rgb(90, 60, 40));
    }
    return image;
}

}  // namespace

// Too few bytes for the entry's size gives a 1x1 black picture, as do Module, Object and
// Recording, which have no view.
RgbImage RenderEntry(const ManifestEntry& entry, std::span<const uint8_t> bytes, const uint8_t* palette, int scale) {
    if (bytes.size() < entry.size) return Blank(1, 1);
    RgbImage image;
    switch (entry.kind) {
        case EntryKind::Module:
        case EntryKind::Object:
        case EntryKind::Recording: return Blank(1, 1);
        case EntryKind::Nibbles:
            // Grey levels, the frames one under the other.
            image = Blank(entry.width, entry.height);
            for (int i = 0; i < entry.width * entry.height; i++) {
                // Two pixels per byte, low nibble first; multiplying by 17 spreads 0..15 over
                // 0..255, so 9 becomes 153.
                const int value = (bytes[size_t(i) / 2] >> (4 * (i & 1))) & 15;
                Put(image, i % entry.width, i / entry.width,
                    Rgb(uint8_t(17 * value), uint8_t(17 * value), uint8_t(17 * value)));
            }
            break;
        case EntryKind::Palette: image = Swatch(bytes.data()); break;
        case EntryKind::Font: image = FontGrid(bytes, entry.maxValue); break;
        case EntryKind::FlowTable: image = FlowMap(bytes); break;
        case EntryKind::Int32Table: image = Curve(entry, bytes); break;
        case EntryKind::Picture:
        case EntryKind::Mask: {
            // Pixels that start 768 or more bytes in follow a palette block, which is used only
            // when the caller passes none and the block is not all zero.
            const uint8_t* ownPalette = entry.pixelOffset >= 768 ? bytes.data() : nullptr;
            if (!palette && ownPalette && std::any_of(ownPalette, ownPalette + 768, [](uint8_t v) { return v; }))
                palette = ownPalette;
            uint32_t rgb[256];
            if (palette) ExpandColourTable(palette, rgb);
            image = Blank(entry.width, entry.height);
            for (int i = 0; i < entry.width * entry.height; i++) {
                const uint8_t value = bytes[entry.pixelOffset + i];
                image.pixels[i] = palette ? rgb[value] : Grey(value, entry.minValue, entry.maxValue);
            }
            break;
        }
    }
    return Scaled(image, scale);
}

// Uses 340x240 cells, four to a row, with at least one row. If DrawText fails, the sheet is
// returned as drawn so far, along with DrawText's error.
RgbImage ContactSheet(const std::vector<std::pair<std::string, RgbImage>>& pictures, std::string& error) {
    constexpr int kColumns = 4, kCellWidth = 340, kCellHeight = 240, kLabel = 20;
    const int rows = (int(pictures.size()) + kColumns - 1) / kColumns;
    RgbImage sheet = Blank(kColumns * kCellWidth, std::max(1, rows) * kCellHeight, Rgb(48, 48, 56));
    for (size_t n = 0; n < pictures.size(); n++) {
        const int left = int(n % kColumns) * kCellWidth + 10, top = int(n / kColumns) * kCellHeight + 4;
        Field label(kCellWidth - 20, kLabel);
        if (DrawText(label, TextStyle{kSans, 14}, pictures[n].first, 0, 14, error) < 0) return sheet;
        for (int y = 0; y < label.height; y++)
            for (int x = 0; x < label.width; x++) {
                // Zero-coverage pixels are skipped so the background shows through; blue is raised
                // by 30 for a tint.
                const int level = int(label.At(x, y) * 255);
                if (level) Put(sheet, left + x, top + y, Rgb(level, level, std::min(255, level + 30)));
            }
        // Large pictures shrink (every other pixel) to fit the cell.
        const RgbImage& picture = pictures[n].second;
        // Uses the smallest whole step that fits the picture in 320x212: a 640x400 picture gives
        // max(959 / 320, 611 / 212) = 2.
        const int step = std::max({1, (picture.width + kCellWidth - 21) / (kCellWidth - 20),
                                   (picture.height + kCellHeight - kLabel - 9) / (kCellHeight - kLabel - 8)});
        for (int y = 0; y * step < picture.height; y++)
            for (int x = 0; x * step < picture.width; x++)
                Put(sheet, left + x, top + kLabel + y, picture.pixels[size_t(y * step) * picture.width + x * step]);
    }
    return sheet;
}
