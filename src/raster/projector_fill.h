// The projector filler: textures a triangle and, wherever the projector
// reaches the pixel's surface point (its depth is at least the shadow
// buffer's word there), blends the projected picture's value into the texel
// through the blend table's rows 0..15; elsewhere the texel stays unlit.
#pragma once

#include <cstdint>

struct WorldPolygon;

// Per shadow-buffer word (65,536), the value (0..15) of the projected picture
// that the projector throws there. Owned by the scene, which gathers it again
// whenever the picture changes, so that the filler reads one byte per pixel.
extern const uint8_t* ProjectedCells;

void ProjectorFill(WorldPolygon* polygon);

// cells[i] = image[index[i]] for the 65,536 shadow-buffer words: the picture
// (values 0..15) seen through the table of each word's offset in it.
void GatherProjectedCells(const uint8_t* image, const int32_t* index, uint8_t* cells);

// Expands 5120 packed bytes into 10240 values: the low nibble, then the high.
void SpreadNibbles(const uint8_t* source, uint8_t* destination);
