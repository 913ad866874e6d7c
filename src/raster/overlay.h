// The overlay fillers: they darken or tint what the drawing target already
// holds, by a table row chosen per pixel. Corners 0..2, walked through the
// span buffer.
#pragma once

#include "raster/material.h"

// Pixel = shade table [(v >> 10) · 256 + pixel], v the normal-derived map
// coordinate in 8.8: rows 0..32 of the material's shade table.
void NormalOverlayFill(WorldPolygon* polygon);

// Pixel = BlendTable[(v >> 11) · 256 + pixel], v the corners' texture row in
// 8.8; the texture is not read.
void TextureOverlayFill(WorldPolygon* polygon);
