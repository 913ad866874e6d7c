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
    if (size > 768 && (size - 768) % 256 == 0)
        return {PictureLayout::TextureWithPalette, 256, int((size - 768) / 256), 768};
    return {PictureLayout::Unknown, 0, 0, 0};
}

void MirrorRows(uint8_t* picture, int rowLength, int rowCount) {
    if (rowLength <= 0 || rowLength > 512) return;
    uint8_t scratch[512];
    for (int row = 0; row < rowCount; row++) {
        uint8_t* line = picture + size_t(row) * rowLength;
        std::memcpy(scratch, line, rowLength);
        std::reverse_copy(scratch, scratch + rowLength, line);
    }
}
