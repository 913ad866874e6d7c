// Palettes: 256 entries of red, green, blue, 6 bits each; the colour table
// upload, the nearest-colour search and the brightening remap tables.
#pragma once

#include <cstdint>

constexpr int kPaletteBytes = 768;
using Palette = uint8_t[kPaletteBytes];

// Uploads all 256 entries to the colour table (the DAC keeps 6 bits of each).
void SetPalette(const uint8_t* palette);
// Uploads count entries starting at entry first.
void SetPaletteEntries(const uint8_t* entries, int first, int count);

// The entry closest to (r, g, b) by 2|dR| + 7|dG| + |dB|, lowest index on ties.
int NearestColour(const uint8_t* palette, int r, int g, int b);

// N tables of 256 entries: table i maps each colour to the entry nearest to it
// brightened by step i; table 0 is the identity. N >= 2.
void BuildBrightenTables(int count, const uint8_t* palette, uint8_t* tables);
