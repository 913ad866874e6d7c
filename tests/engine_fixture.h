// Small objects and worlds for the engine and raster tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/code_object.h"
#include "engine/object.h"
#include "engine/world.h"

// Runs statement in a death test with standard output joined to standard
// error, so that the engine's messages (which go to standard output) can be
// matched; the process must end with exit code 1.
#define EXPECT_ENGINE_EXIT(statement, pattern) \
    EXPECT_EXIT(                               \
        {                                      \
            std::fflush(stdout);               \
            dup2(2, 1);                        \
            statement;                         \
        },                                     \
        ::testing::ExitedWithCode(1), pattern)

// An object with its arrays in vectors; call Finish once the arrays are
// complete (it points the collections at them).
struct TestMesh {
    std::vector<VectorLong> points;
    std::vector<DefPolygon> polygons;
    std::vector<VectorLong> normals;
    std::vector<VectorLong> cornerNormals;
    std::vector<Material> materials;
    Object object = {};

    // A triangle of points a, b, c with material m and face normal n (−1: none).
    void Triangle(int32_t a, int32_t b, int32_t c, int32_t m = 0, int32_t n = -1) {
        polygons.push_back(::Triangle(a, b, c, m, {}, n));
    }

    Object* Finish(uint32_t flags) {
        object.Point_Collection = {int32_t(points.size()), points.data()};
        object.Polygon_Collection = {int32_t(polygons.size()), polygons.data()};
        object.Normal_Collection = {int32_t(normals.size()), normals.data()};
        object.CornerNormal_Collection = {int32_t(cornerNormals.size()), cornerNormals.data()};
        object.Material_Collection = {int32_t(materials.size()), materials.data()};
        object.baseMatrix = kFixedIdentity;
        object.flags = flags;
        ComputeObjectBounds(&object);
        return &object;
    }
};

// Records every polygon a filler receives, with its screen corners.
struct FillRecord {
    int32_t count;
    int32_t x[3], y[3], z[3];
    int32_t u[3], v[3];
    int32_t depth;
    const Object* object;
    bool point;
};
inline std::vector<FillRecord> RecordedFills;

inline void RecordingFill(WorldPolygon* polygon) {
    FillRecord r = {};
    r.count = polygon->count;
    for (int k = 0; k < 3; k++) {
        const WorldPoint& p = RenderPoints[polygon->corner[k].point];
        r.x[k] = p.sx;
        r.y[k] = p.sy;
        r.z[k] = p.z;
        r.u[k] = polygon->corner[k].u;
        r.v[k] = polygon->corner[k].v;
    }
    r.depth = polygon->depth;
    r.object = polygon->object;
    r.point = polygon->flags & 1;
    RecordedFills.push_back(r);
}

// A material that records what it draws.
inline Material RecordingMaterial() {
    Material m = {};
    m.filler = RecordingFill;
    return m;
}

// Where the tests write their pictures.
std::string TestOutputPath(const std::string& name);
// Writes the drawing target through a grey-and-colour palette as a PNG.
void WriteTargetPng(const std::string& name, const uint8_t* colours = nullptr);
