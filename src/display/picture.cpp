/*
 * Tells picture layouts apart by byte size, mirrors rows in place and resamples pictures with
 * 16.16 fixed-point steps.
 */
#include "display/picture.h"

#include <algorithm>
#include <cstring>

PictureShape PictureShapeForSize(size_t size) {
    switch (size) {
        case 64000: return {PictureLayout::Screen, 320, 200, 0};
        case 64768: return {PictureLayout::ScreenWithPalette, 320, 200, 768};
        case 65536: return {PictureLayout::Texture, 256, 256, 0};
        case 4096: return {PictureLayout::Stamp, 64, 64, 0};
        default: break;
    }
    // The cases above must go first: 65,536 and 64,768 would also pass this test, as
    // palette-prefixed textures of 253 and 250 rows.
    if (size > 768 && (size - 768) % 256 == 0)
        return {PictureLayout::TextureWithPalette, 256, int((size - 768) / 256), 768};
    return {PictureLayout::Unknown, 0, 0, 0};
}

void MirrorRows(uint8_t* picture, int rowLength, int rowCount) {
    // A longer row would overrun the 512-byte scratch, so nothing is changed.
    if (rowLength <= 0 || rowLength > 512) return;
    uint8_t scratch[512];
    for (int row = 0; row < rowCount; row++) {
        uint8_t* line = picture + size_t(row) * rowLength;
        std::memcpy(scratch, line, rowLength);
        std::reverse_copy(scratch, scratch + rowLength, line);
    }
}

void ScalePicture(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* target,
                  int32_t targetWidth, int32_t targetHeight) {
    // For 320 x 200 into 256 x 256, xStep is 81920 (1.25 source columns) and yStep is 51200 (about
    // 0.78 rows). The integer part of each accumulator picks the source pixel.
    const int32_t xStep = (sourceWidth * 65536) / targetWidth;
    const int32_t yStep = (sourceHeight * 65536) / targetHeight;
    int32_t rowAccumulator = 0;
    for (int32_t y = 0; y < targetHeight; y++) {
        const uint8_t* row = source + (rowAccumulator >> 16) * sourceWidth;
        int32_t columnAccumulator = 0;
        for (int32_t x = 0; x < targetWidth; x++) {
            *target++ = row[columnAccumulator >> 16];
            columnAccumulator += xStep;
        }
        rowAccumulator += yStep;
    }
}
