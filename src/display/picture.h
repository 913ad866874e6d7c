// Pictures and textures: bare arrays of palette indices whose layout follows
// from their size, and their nearest-neighbour scaling.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PictureLayout {
    Unknown,
    Screen,              // 64,000: 320 x 200
    ScreenWithPalette,   // 64,768: palette block, then 320 x 200
    Texture,             // 65,536: 256 x 256
    TextureWithPalette,  // 768 + 256 h: palette block, then 256 x h (h >= 1)
    Stamp,               // 4,096: 64 x 64
};

struct PictureShape {
    PictureLayout layout;
    int width, height;
    size_t pixelOffset;  // 768 where a palette block comes first
};

// The layout of a picture entry of the given size.
PictureShape PictureShapeForSize(size_t size);

// Reverses the bytes of each of rowCount rows of rowLength bytes, in place
// (rowLength at most 512; a row count of 0 or less changes nothing).
void MirrorRows(uint8_t* picture, int rowLength, int rowCount);

// Nearest-neighbour resize, 16.16 steps; the target is written row after row.
void ScalePicture(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* target,
                  int32_t targetWidth, int32_t targetHeight);
