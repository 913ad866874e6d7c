// Objects written in code rather than loaded: triangle and point-polygon
// records, and an object over arrays of points, polygons and materials.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "engine/object.h"

// The triangle of points a, b, c with entry `material` of its object's
// material table, corner k at texel (uv[k][0], uv[k][1]), and face normal
// `normal` (−1: none).
inline DefPolygon Triangle(int32_t a, int32_t b, int32_t c, int32_t material = 0, const int32_t (&uv)[3][2] = {},
                           int32_t normal = -1) {
    DefPolygon p = {};
    p.material = material;
    p.normal = normal;
    p.point[0] = a;
    p.point[1] = b;
    p.point[2] = c;
    for (int k = 0; k < 3; k++) p.uv[k][0] = uv[k][0], p.uv[k][1] = uv[k][1];
    return p;
}

// A point polygon: the point alone, drawn by its material's filler (a sprite,
// a beam, a hook that records where the point is).
inline DefPolygon PointPolygon(int32_t point) {
    DefPolygon p = Triangle(point, point, point);
    p.type = 1;
    return p;
}

// An object over the given arrays, unrotated and unscaled at its parent's
// origin, with the given flags. Arrays may be null with their counts set, for
// AllocateCollections to make.
inline Object CodeObject(int32_t points, VectorLong* point, int32_t polygons, DefPolygon* polygon, int32_t materials,
                         Material* material, uint32_t flags) {
    Object o = {};
    o.Point_Collection = {points, point};
    o.Polygon_Collection = {polygons, polygon};
    o.Material_Collection = {materials, material};
    o.baseMatrix = kFixedIdentity;
    o.flags = flags;
    return o;
}
