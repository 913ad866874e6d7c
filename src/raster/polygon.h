// The polygon a filler receives: its corners index the frame's projected
// points, carry their map coordinates and, in the projector pass, their
// projector-space position. This is all a filler sees of the engine's world.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "raster/material.h"

struct Object;

struct WorldPoint {
    int32_t x, y, z;     // view space
    int32_t nx, ny, nz;  // rotated corner normal
    int32_t sx, sy;      // screen position
    int32_t projected;   // 1 once sx, sy are valid
};

struct PolygonCorner {
    int32_t point;  // index into the frame's WorldPoint array
    int32_t u, v;
    int32_t projector[3];  // written only by the projector pass
};

constexpr int kMaxPolygonCorners = 5;

struct WorldPolygon {
    uint8_t flags;  // bit 0: point polygon
    uint8_t reserved[3];
    int32_t count;
    PolygonCorner corner[kMaxPolygonCorners];
    Material* material;
    VectorLong* faceNormal;  // null when the stored polygon has none
    int32_t depth;
    Object* object;
    int32_t projectorStatus;
};

// The points of the frame being drawn (valid while a frame renders, and
// afterwards for fillers that positions call directly).
extern WorldPoint* RenderPoints;
