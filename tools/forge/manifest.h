// What the show reads: every data entry's name, size, layout and value range,
// as the positions read them. Each entry's row stands beside its maker in the
// scene's forge file (forge.h); the forge checks what it makes against it
// before writing, the tests check it again, and the picture tool takes its
// layouts from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class EntryKind {
    Palette,     // 256 x (R, G, B), 6-bit values
    Picture,     // width x height bytes after pixelOffset, values minValue..maxValue
    Mask,        // width x height bytes, each 0 (black) or 255 (transparent)
    Font,        // 22 x 550: 39 glyph cells of 21 x 14 at rows 2 + 14 g
    FlowTable,   // 16-bit little-endian pixel indices into a 320 x 200 picture
    Int32Table,  // width little-endian signed 32-bit values, minValue..maxValue
    Module,      // an XM module of any size that the player reads without complaint
    Object,      // an object file of any size that the object reader takes whole, to its last byte
    Nibbles,     // width x height values 0..15, two to a byte, low nibble first
    Recording,   // a motion recording of width samples (12 bytes each)
};

// True for the kinds the picture tool can draw.
inline bool IsPictureKind(EntryKind kind) {
    return kind != EntryKind::Module && kind != EntryKind::Object && kind != EntryKind::Recording;
}

struct ManifestEntry {
    const char* name;
    size_t size;  // 0: any size (modules)
    EntryKind kind;
    int width, height;   // pixels (pictures, masks); entries (tables)
    size_t pixelOffset;  // 768 where a palette block comes first
    int minValue, maxValue;
    const char* palette;  // the palette the show draws it through, or null
    const char* layout;   // how the position reads it, in words
};

// Every entry's row, in the order of the forge's list (forge.cpp joins them).
std::span<const ManifestEntry> Manifest();
// Null when the name is not in the list.
const ManifestEntry* ManifestFind(const std::string& name);

// Empty when the bytes meet the entry; otherwise the first fault found.
std::string ManifestCheck(const ManifestEntry& entry, std::span<const uint8_t> bytes);

// Font cells: glyph g occupies rows 2 + 14 g .. 15 + 14 g, columns 0..20.
constexpr int kFontWidth = 22, kFontHeight = 550, kFontGlyphs = 39;
constexpr int kGlyphWidth = 21, kGlyphHeight = 14;
constexpr int FontGlyphRow(int glyph) { return 2 + kGlyphHeight * glyph; }

// The flow table's reach: each pixel takes its value from 0..5 pixels to its
// left and 0..3 rows below (the smoke rises and drifts right).
constexpr int kFlowPixels = 63680, kFlowMaxLeft = 5, kFlowMaxBelow = 3;
