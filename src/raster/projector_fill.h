// The projector filler: textures a triangle and, wherever the projector
// reaches the pixel's surface point (its depth is at least the shadow
// buffer's word there), blends the projected picture's value into the texel
// through the blend table's rows 0..15; elsewhere the texel stays unlit.
#pragma once

#include <cstdint>

struct WorldPolygon;

// The projected picture (values 0..15) and, per shadow-buffer pixel, the
// offset of its value in that picture. Owned by the scene.
extern const uint8_t* ProjectedImage;
extern const int32_t* ProjectedIndex;

void ProjectorFill(WorldPolygon* polygon);

// Expands 5120 packed bytes into 10240 values: the low nibble, then the high.
void SpreadNibbles(const uint8_t* source, uint8_t* destination);
