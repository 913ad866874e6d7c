// The perspective-correct texture fillers: texture coordinates divided by
// depth, exact every 16 pixels and linear in between.
#pragma once

#include "raster/material.h"

// The material's 256 x 256 texture; spans include their right end column.
void PerspectiveTextureFill(WorldPolygon* polygon);

// BlendTable[second * 256 + first] of the material's two pictures (see
// SetBlendPictures); spans stop before their right end column.
void PerspectivePictureBlendFill(WorldPolygon* polygon);

// BlendTable[light * 256 + texel], the light falling with depth: row
// (32767 − (z << shift)) >> 8, the shift from the low five bits of the
// material's option word. Writes the off-screen buffer, whatever the drawing
// target.
void PerspectiveFogTextureFill(WorldPolygon* polygon);
