// The picture routines the positions share: zooming, blending through the
// BlendTable, blurring, and a second random generator.
#pragma once

#include <cstdint>

// Stretches the rectangle (x0, y0)..(x1, y1) of a 320 x 200 picture over a whole 320 x 200 target.
void ZoomRect(const uint8_t* source, uint8_t* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// BlendTable rows 0..127: entry [r][k] = min(r + k, 255).
void BuildAddTable();
// BlendTable rows 0..127: brightness levels inside each colour group of 32; row 64 is the identity.
void BuildGroupShadeTable();
// target[i] = BlendTable[((source[i] >> shift) + bias) mod 256][target[i]] for 64,000 pixels.
void BlendPicture(const uint8_t* source, uint8_t* target, int shift, int bias);
// One pass of a 2 x 2 box mean with wrap-around; source and target may be one
// buffer. A width or height of 0 or less changes nothing.
void BlurBox(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);

// seed = seed x 1103515245 + 12345; result = (seed >> 16) AND 0x7FFF.
int32_t LcgRandom();
void LcgSeed(uint32_t seed);

// Paints colour 240 (blood) into a 256-wide texture wherever the 64 x 64
// stamp's value exceeds max(threshold, 1), each stamp value doubled to 2 x 2
// texels of the 128 x 128 area whose top-left texel is row 35, column 64.
void PaintBloodStamp(uint8_t* texture, const uint8_t* stamp, int32_t threshold);
