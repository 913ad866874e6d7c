// Objects written in code rather than loaded: a triangle record and an
// object over static arrays of points, triangles and materials.
#pragma once

#include <cstdint>

#include "engine/object.h"

inline DefPolygon Triangle(int32_t a, int32_t b, int32_t c, int32_t material, int32_t ua, int32_t va, int32_t ub,
                           int32_t vb, int32_t uc, int32_t vc, int32_t normal = -1) {
    DefPolygon p = {};
    p.material = material;
    p.normal = normal;
    p.point[0] = a;
    p.point[1] = b;
    p.point[2] = c;
    p.uv[0][0] = ua;
    p.uv[0][1] = va;
    p.uv[1][0] = ub;
    p.uv[1][1] = vb;
    p.uv[2][0] = uc;
    p.uv[2][1] = vc;
    return p;
}

// Unrotated, unscaled, flags O1F_ZNormals and O1F_SortMidPoint.
inline Object CodeObject(int32_t points, VectorLong* point, int32_t polygons, DefPolygon* polygon, int32_t materials,
                         Material* material) {
    Object o = {};
    o.Point_Collection = {points, point};
    o.Polygon_Collection = {polygons, polygon};
    o.Material_Collection = {materials, material};
    o.baseMatrix = {{256, 0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0}};
    o.flags = O1F_ZNormals | O1F_SortMidPoint;
    return o;
}
