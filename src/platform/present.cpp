/*
 * Expands a colour table to opaque 32-bit pixels, scales video memory into pictures of any size,
 * and fits a 4:3 rectangle into an area. ScaleFrame reads the table that ExpandColourTable fills.
 */
#include "platform/present.h"

#include <algorithm>
#include <cstring>
#include <vector>

void ExpandColourTable(const uint8_t* colours, uint32_t rgb[256]) {
    for (int i = 0; i < 256; i++) {
        uint32_t c = 0xFF000000u;
        for (int k = 0; k < 3; k++) {
            const uint32_t v = colours[3 * i + k] & 63u;
            // k = 0, 1, 2 puts red, green and blue at bits 16, 8 and 0; v = 63 gives 252 | 3 =
            // 255, and v = 32 gives 128 | 2 = 130.
            c |= (v << 2 | v >> 4) << (16 - 8 * k);
        }
        rgb[i] = c;
    }
}

void ScaleFrame(const uint8_t* video, const uint32_t rgb[256], uint32_t* out, int width, int height, int pitch) {
    // Each output pixel shows the screen pixel under its centre.
    thread_local std::vector<int> columns;
    columns.resize(width);
    // thread_local keeps the column map's storage between calls on a thread. For width 640, x = 0
    // and x = 1 both map to column 0, and x = 2 maps to column 1.
    for (int x = 0; x < width; x++) columns[x] = static_cast<int>((2 * int64_t(x) + 1) * 320 / (2 * int64_t(width)));
    int previous = -1;
    for (int y = 0; y < height; y++) {
        uint32_t* row = out + int64_t(y) * pitch;
        const int sourceRow = static_cast<int>((2 * int64_t(y) + 1) * 200 / (2 * int64_t(height)));
        // When an output row maps to the same screen row as the row above, it is copied instead of
        // sampled. For height 400, rows 0 and 1 both map to screen row 0.
        if (sourceRow == previous) {
            std::memcpy(row, row - pitch, size_t(width) * sizeof(uint32_t));
            continue;
        }
        previous = sourceRow;
        const uint8_t* source = video + sourceRow * 320;
        // At width 320 every column maps to itself, so the column map is skipped.
        if (width == 320) {
            for (int x = 0; x < 320; x++) row[x] = rgb[source[x]];
        } else {
            for (int x = 0; x < width; x++) row[x] = rgb[source[columns[x]]];
        }
    }
}

PresentRect AspectRect(int areaWidth, int areaHeight) {
    // For an area of 1000 x 600, the height 750 is too tall, so the rectangle becomes 800 x 600 at
    // (100, 0).
    int width = areaWidth, height = areaWidth * 3 / 4;
    if (height > areaHeight) {
        height = areaHeight;
        width = areaHeight * 4 / 3;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}
