/*
 * Byte-per-pixel loops over 320 x 200 pictures: a nearest-pixel zoom in 16.16 fixed point, blends
 * that look up rows 0..127 of the shared BlendTable, a 2 x 2 box blur, and a linear congruential
 * generator whose seed lives in one file-local word. A Build function must fill BlendTable before
 * BlendPicture reads it.
 */
#include "positions/shared/effects.h"

#include <algorithm>

#include "display/blend_table.h"

namespace {
uint32_t g_lcgSeed = 1;
}

void ZoomRect(const uint8_t* source, uint8_t* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The steps are in 16.16: x0 = 0 and x1 = 160 give 32768, half a source pixel per target
    // pixel, which is a 2x zoom.
    const int32_t xStep = ((x1 - x0) * 65536) / 320;
    const int32_t yStep = ((y1 - y0) * 65536) / 200;
    int32_t rowAccumulator = y0 * 65536;
    for (int y = 0; y < 200; y++) {
        // The integer part picks the source row. After 199 steps the accumulator is still below y1
        // x 65536, so row y1 itself is never read.
        const uint8_t* row = source + (rowAccumulator >> 16) * 320;
        int32_t columnAccumulator = x0 * 65536;
        for (int x = 0; x < 320; x++) {
            *target++ = row[columnAccumulator >> 16];
            columnAccumulator += xStep;
        }
        rowAccumulator += yStep;
    }
}

void BuildAddTable() {
    for (int r = 0; r < 128; r++)
        for (int k = 0; k < 256; k++) BlendTable[r * 256 + k] = uint8_t(std::min(r + k, 255));
}

void BuildGroupShadeTable() {
    for (int j = 0; j < 128; j++) {
        for (int k = 0; k < 256; k++) {
            const int group = k >> 5, shade = k & 31;
            // At row 64, groups 0..2 get 64 / 4 - 16 = 0 and groups 3..7 get 64 / 3 - 21 = 0, so
            // the shade is kept. Lower rows darken and higher rows brighten, clamped inside the
            // group's 32 shades.
            const int base = group < 3 ? j / 4 - 16 : j / 3 - 21;
            BlendTable[j * 256 + k] = uint8_t(32 * group + std::clamp(base + shade, 0, 31));
        }
    }
}

void BlendPicture(const uint8_t* source, uint8_t* target, int shift, int bias) {
    for (int i = 0; i < 64000; i++) {
        // The & 255 wraps the row index into 0..255, but the Build functions here fill only rows
        // 0..127.
        const int row = ((source[i] >> shift) + bias) & 255;
        target[i] = BlendTable[row * 256 + target[i]];
    }
}

void BlurBox(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const int64_t n = int64_t(width) * height;
    // Every index is taken modulo N: with one row, i + 1 + width reaches
    // 2N − 1. Reads that wrap past the end see what this pass already wrote
    // when source and target are one buffer, so the pass runs strictly in order.
    auto at = [&](int64_t i) {
        while (i >= n) i -= n;
        return source[i];
    };
    for (int64_t i = 0; i < n; i++) {
        // The + 2 rounds the mean of four to nearest. Four bytes sum to at most 1022, which fits
        // in 16 bits.
        const uint16_t sum = uint16_t(at(i) + at(i + 1) + at(i + 1 + width) + at(i + width) + 2);
        target[i] = uint8_t(sum >> 2);
    }
}

int32_t LcgRandom() {
    // Unsigned arithmetic wraps modulo 2^32. The result keeps bits 16..30, so it lies in 0..32767.
    g_lcgSeed = g_lcgSeed * 1103515245u + 12345u;
    return int32_t((g_lcgSeed >> 16) & 0x7FFF);
}

void LcgSeed(uint32_t seed) { g_lcgSeed = seed; }

void PaintBloodStamp(uint8_t* texture, const uint8_t* stamp, int32_t threshold) {
    const int32_t t = threshold > 1 ? threshold : 1;
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
            if (stamp[i * 64 + j] <= t) continue;
            // Stamp cell (i, j) lands at texture row 35 + 2i, column 64 + 2j: cell (63, 63) covers
            // rows 161..162 and columns 190..191.
            uint8_t* texel = texture + (35 + 2 * i) * 256 + 64 + 2 * j;
            texel[0] = texel[1] = texel[256] = texel[257] = 240;
        }
}
