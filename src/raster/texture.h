// The affine texture fillers: texture coordinates linear in screen space,
// walked by the shared triangle walker with one packed 8.8 coordinate.
#pragma once

#include <cstdint>
#include <span>

#include "raster/material.h"

// The material's 256 x 256 texture, texel per pixel. Triangles lying wholly
// left or right of the screen are rejected before any set-up.
void AffineTextureFill(WorldPolygon* polygon);

// BlendTable[second * 256 + first] of the material's texture and second
// texture read as 320-wide pictures (see SetBlendPictures).
void PictureBlendFill(WorldPolygon* polygon);

// A corner of a position's own triangle: four consecutive words inside the
// position's vertex record.
struct TextureVertex {
    int32_t x, y;  // screen position
    int32_t v, u;  // texture row and column
};

// One triangle with the given 256 x 256 texture; texel 0 leaves the pixel
// unchanged.
void TransparentTextureTriangle(const TextureVertex& a, const TextureVertex& b, const TextureVertex& c,
                                const uint8_t* texture);

// The picture-blend fillers read u = 0..255 from picture columns 32..287 and
// every row v of 200..255 from row 200, the first row past a 320 x 200
// picture: each picture must lie in a buffer of at least this many bytes.
constexpr size_t kBlendPictureBytes = 200 * 320 + 32 + 256;

// Gives the material its two pictures for the picture-blend fillers. A
// buffer smaller than kBlendPictureBytes ends the program through GUError.
void SetBlendPictures(Material& material, std::span<uint8_t> first, std::span<uint8_t> second);
