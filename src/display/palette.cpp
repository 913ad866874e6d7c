/*
 * Writes palettes into the platform colour table and derives remap tables from a palette by
 * nearest-colour search.
 */
#include "display/palette.h"

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"

void SetPaletteEntries(const uint8_t* entries, int first, int count) {
    uint8_t* table = PlatformColourTable();
    // Indices wrap at 768, so entries past the last one continue at entry 0; each component keeps
    // only its low 6 bits.
    for (int i = 0; i < 3 * count; i++) table[(3 * first + i) % 768] = entries[i] & 63;
}

void SetPalette(const uint8_t* palette) { SetPaletteEntries(palette, 0, 256); }

int NearestColour(const uint8_t* palette, int r, int g, int b) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = palette + 3 * i;
        const int distance = 2 * std::abs(c[0] - r) + 7 * std::abs(c[1] - g) + std::abs(c[2] - b);
        if (distance == 0) return i;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void BuildBrightenTables(int count, const uint8_t* palette, uint8_t* tables) {
    for (int k = 0; k < 256; k++) tables[k] = uint8_t(k);
    // The step is in 1/256ths of a colour level. With count 5, step is 4096 and table i adds 16·i
    // to each component, capped at 63.
    const int step = 16384 / (count - 1);
    int accumulated = 0;
    for (int i = 1; i < count; i++) {
        accumulated += step;
        const int d = accumulated / 256;
        uint8_t* table = tables + 256 * i;
        for (int k = 0; k < 256; k++) {
            const uint8_t* c = palette + 3 * k;
            table[k] =
                uint8_t(NearestColour(palette, std::min(c[0] + d, 63), std::min(c[1] + d, 63), std::min(c[2] + d, 63)));
        }
    }
}
