// The phong fillers: a phong texture (the material's second texture) mapped
// onto each polygon by its vertex normals, alone, over a texture, or plus a
// face brightness.
#pragma once

#include <cstdint>

#include "raster/material.h"

// Phong value per pixel. Edges in 24.8.
void PhongMapFill(WorldPolygon* polygon);

// BlendTable[(face row + phong value) · 256 + texel]: the material's texture
// lit by the phong texture, the face row from |face normal z · brightness
// scale| & 0x7F00.
void PhongTextureFill(WorldPolygon* polygon);

// Phong value + face brightness byte. Any convex polygon of up to five
// corners; draws only polygons whose corners run clockwise on the screen and
// never column 319. Leaves the polygon record as it is.
void PhongBrightFill(WorldPolygon* polygon);

// PhongBrightFill's edge table: one record per screen row.
struct EdgeRecord {
    int32_t leftX, rightX;  // 16.16
    int32_t leftTexture;    // packed coordinate at the left end
    int32_t unused;
};
extern EdgeRecord EdgeTable[200];
