// The world pipeline: camera, view-cone test, projection, polygons, near-plane
// clipping, depth sort, draw loop and the fatal errors of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "data/memlib.h"
#include "engine/fatal.h"
#include "engine/world.h"
#include "engine_fixture.h"

namespace {

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = CreateWorld(30, 100, 100, 100);
        RecordedFills.clear();
    }
    void TearDown() override { DestroyWorld(world); }
    void Render() {
        RecordedFills.clear();
        RenderWorld(world);
    }
    // A triangle mesh of the given points (one polygon per three points).
    static Object* Triangles(TestMesh& mesh, std::vector<VectorLong> points, uint32_t flags) {
        mesh.points = std::move(points);
        for (int32_t i = 0; i + 2 < int32_t(mesh.points.size()); i += 3) mesh.Triangle(i, i + 1, i + 2);
        mesh.materials = {RecordingMaterial()};
        return mesh.Finish(flags);
    }
    // A cube of half size s around the origin with one triangle.
    static Object* Box(TestMesh& mesh, int32_t s, uint32_t flags) {
        for (int i = 0; i < 8; i++) mesh.points.push_back({i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s});
        mesh.Triangle(0, 1, 2);
        mesh.materials = {RecordingMaterial()};
        return mesh.Finish(flags | O1F_NoBackSideCull | O1F_SortMidPoint);
    }
    World* world = nullptr;
};

constexpr uint32_t kPlain = O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMidPoint;

}  // namespace

TEST_F(WorldTest, CreateSetsTheDefaults) {
    EXPECT_EQ(world->centreX, 159);
    EXPECT_EQ(world->centreY, 99);
    EXPECT_EQ(world->clipType, 1);
    EXPECT_EQ(world->sortType, 0);
    EXPECT_EQ(world->farDistance, 100000);
    EXPECT_EQ(world->projectionType, 1);
    EXPECT_EQ(world->earlyProjection, 0);
    EXPECT_EQ(world->reserved, 30);
    EXPECT_EQ(WorldObjectList.child, nullptr);
}

TEST_F(WorldTest, PointsProjectWithFocalFactor256) {
    TestMesh mesh;
    mesh.points = {{100, 0, 256}, {-100, 50, 512}, {-1, 1, 3}};
    for (int32_t i = 0; i < 3; i++) {
        DefPolygon d = {};
        d.type = 1;
        d.point[0] = i;
        mesh.polygons.push_back(d);
    }
    mesh.materials = {RecordingMaterial()};
    AddObject(world, mesh.Finish(kPlain));
    Render();
    ASSERT_EQ(RecordedFills.size(), 3u);
    // Point polygons draw farthest first, without a back-face test.
    EXPECT_EQ(RecordedFills[0].x[0], 109);
    EXPECT_EQ(RecordedFills[0].y[0], 74);
    EXPECT_EQ(RecordedFills[1].x[0], 259);
    EXPECT_EQ(RecordedFills[1].y[0], 99);
    // −256 / 3 truncates toward zero.
    EXPECT_EQ(RecordedFills[2].x[0], 159 - 85);
    EXPECT_EQ(RecordedFills[2].y[0], 99 - 85);
    EXPECT_TRUE(RecordedFills[2].point);
    EXPECT_EQ(RecordedFills[2].x[2], RecordedFills[2].x[0]);
}

TEST_F(WorldTest, CameraPoseAndMotion) {
    SetCameraPosition(world, -4949, 0, -4949);
    SetCameraAngles(world, 512 << 16, 0);
    const VectorLong p = GetCameraPosition(world);
    EXPECT_EQ(p.x, -4949);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, -4949);
    EXPECT_EQ(GetCameraAngles(world).y, 512);
    EXPECT_EQ(GetCameraAngles(world).x, 0);

    // Where a world point lands in view space after each camera motion from
    // a fresh world: it must end up straight ahead at the given depth.
    const struct {
        void (*pose)(World*);
        VectorLong point;
        int32_t depth;
    } cases[] = {
        {[](World* w) { SetCameraAngles(w, 1024 << 16, 0); }, {1000, 0, 0}, 1000},  // yaw: looks along +x
        {[](World* w) { SetCameraAngles(w, 1024, 0); }, {0, -1000, 0}, 1000},       // pitch: looks along −y
        {[](World* w) { TurnCameraX(w, 1024); }, {0, -1000, 0}, 1000},
        {[](World* w) { MoveCameraZ(w, -500); }, {0, 0, 0}, 500},
        {[](World* w) { SetCameraPosition(w, 300, 0, -500); }, {300, 0, 0}, 500},
        {[](World* w) {
             SetCameraAngles(w, 1024 << 16, 0);
             MoveCameraZ(w, 200);  // along its own axis, now +x
         },
         {1000, 0, 0},
         800},
    };
    for (const auto& c : cases) {
        World* w = CreateWorld(30, 10, 10, 10);
        TestMesh mesh;
        AddObject(w, Triangles(mesh, {c.point, c.point, c.point}, kPlain));
        c.pose(w);
        RenderWorld(w);
        EXPECT_NEAR(RenderPoints[0].x, 0, 1) << c.depth;
        EXPECT_NEAR(RenderPoints[0].y, 0, 1) << c.depth;
        EXPECT_NEAR(RenderPoints[0].z, c.depth, 1);
        DestroyWorld(w);
    }
    RecordedFills.clear();
}

TEST_F(WorldTest, ViewConeTestPerClipType) {
    const struct {
        const char* what;
        VectorLong position;
        int32_t far;
        bool accepted[4];  // clip types 0..3
    } cases[] = {
        {"inside", {0, 0, 500}, 100000, {true, true, true, true}},
        {"pokes past the right side", {300, 0, 500}, 100000, {false, true, true, true}},
        {"pokes past the top", {0, 200, 500}, 100000, {false, true, true, true}},
        {"crosses the near plane", {0, 0, 50}, 100000, {false, false, true, true}},
        {"behind the camera", {0, 0, -200}, 100000, {false, false, false, false}},
        {"wholly left", {-1000, 0, 500}, 100000, {false, false, false, false}},
        {"wholly below", {0, -1000, 500}, 100000, {false, false, false, false}},
        {"straddles the far distance", {0, 0, 500}, 510, {false, true, true, true}},
        {"beyond the far distance", {0, 0, 500}, 400, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        for (uint8_t type = 0; type < 4; type++) {
            for (bool noTest : {false, true}) {
                World* w = CreateWorld(30, 10, 10, 10);
                TestMesh mesh;
                Object* o = Box(mesh, 20, noTest ? O1F_NoViewConeTest : 0);
                SetObjectPosition(o, c.position.x, c.position.y, c.position.z);
                AddObject(w, o);
                SetClipType(w, type);
                SetFarDistance(w, c.far);
                RenderWorld(w);
                EXPECT_EQ(RenderPointCount == 8, noTest || c.accepted[type])
                    << c.what << ", clip type " << int(type) << (noTest ? ", no test" : "");
                DestroyWorld(w);
            }
        }
    }
    RecordedFills.clear();
}

TEST_F(WorldTest, RejectedOrHiddenParentStillLetsItsChildrenDraw) {
    for (uint32_t parentFlags : {0u, uint32_t(OBJ_Hidden)}) {
        World* w = CreateWorld(30, 100, 100, 100);
        TestMesh parent, child, grandchild;
        Object* p = Box(parent, 20, parentFlags);
        Object* c = Box(child, 20, 0);
        Object* g = Box(grandchild, 20, 0);
        // Hidden: the parent is in view. Otherwise it is behind the camera
        // and its child is brought back in front of it.
        SetObjectPosition(p, 0, 0, parentFlags ? 500 : -1000);
        SetObjectPosition(c, 0, 0, parentFlags ? 0 : 1500);
        SetObjectPosition(g, 100, 0, 0);
        p->child = c;
        c->child = g;
        AddObject(w, p);
        RecordedFills.clear();
        RenderWorld(w);
        ASSERT_EQ(RecordedFills.size(), 2u) << parentFlags;
        for (const FillRecord& r : RecordedFills) EXPECT_NE(r.object, p);
        EXPECT_EQ(RenderPointCount, 16);
        // The grandchild sits 100 units right of the child, in the child's frame.
        EXPECT_EQ(RenderPoints[8].x - RenderPoints[0].x, 100);
        DestroyWorld(w);
    }
    RecordedFills.clear();
}

TEST_F(WorldTest, ObjectTransformTurnsBeforeTheBaseMatrixAndPosition) {
    TestMesh mesh;
    Object* o = Triangles(mesh, {{256, 0, 0}, {256, 0, 0}, {256, 0, 0}}, kPlain);
    o->baseMatrix.m[11] = 1000;  // base: translation 1000 along z
    SetObjectAngleZ(o, 1024);    // a quarter turn: x → y
    SetObjectPosition(o, 0, 0, 24);
    AddObject(world, o);
    Render();
    EXPECT_NEAR(RenderPoints[0].x, 0, 1);
    EXPECT_NEAR(RenderPoints[0].y, 256, 1);
    EXPECT_EQ(RenderPoints[0].z, 1024);
}

TEST_F(WorldTest, DepthKeysBiasAndFarCull) {
    TestMesh mid, max, back, front, culled;
    const std::vector<VectorLong> corners = {{0, 0, 100}, {10, 0, 200}, {0, 10, 600}};
    Object* a = Triangles(mid, corners, O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMidPoint);
    Object* b = Triangles(max, corners, O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMaxPoint);
    Object* c = Triangles(back, corners, kPlain | OBJ_BiasBackwards);
    Object* d = Triangles(front, corners, kPlain | OBJ_BiasForwards);
    Object* e = Triangles(culled, corners, kPlain | OBJ_FarCullPolygons);
    SetObjectPosition(a, 0, 0, 0);
    SetObjectPosition(b, 0, 0, 1000);
    SetFarDistance(world, 300);  // the view-cone test is off: only the per-polygon cull sees it
    for (Object* o : {a, b, c, d, e}) AddObject(world, o);
    Render();
    ASSERT_EQ(RecordedFills.size(), 4u);
    // Backwards bias first, forwards bias last, the others by depth.
    EXPECT_EQ(RecordedFills[0].object, c);
    EXPECT_EQ(RecordedFills[0].depth, 0x1000000 + 300);
    EXPECT_EQ(RecordedFills[1].object, b);
    EXPECT_EQ(RecordedFills[1].depth, 1600);
    EXPECT_EQ(RecordedFills[2].object, a);
    EXPECT_EQ(RecordedFills[2].depth, 300);
    EXPECT_EQ(RecordedFills[3].object, d);
    EXPECT_EQ(RecordedFills[3].depth, int32_t(0xFF000000) + 300);
    // The culled object's polygon (key 300, not below the far distance) never entered the frame.
    EXPECT_EQ(RenderPolygonCount, 4);
}

TEST(DepthSort, QuicksortOrdersLargestFirstAndKeepsItsOwnOrderForTies) {
    WorldPolygon polygons[64];
    SortEntry entries[64];
    RenderPolygons = polygons;
    const struct {
        std::vector<int32_t> keys;
        std::vector<int32_t> order;
    } cases[] = {
        {{3, 1, 3, 2}, {2, 0, 3, 1}},
        {{5, 5, 5}, {2, 1, 0}},
        {{7}, {0}},
        {{1, 2, 3, 4}, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.keys.size(); i++) polygons[i].depth = c.keys[i];
        SortPolygons(entries, int32_t(c.keys.size()));
        for (size_t i = 0; i < c.order.size(); i++) EXPECT_EQ(entries[i].polygon, c.order[i]) << i;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 20; round++) {
        for (int i = 0; i < 64; i++) polygons[i].depth = int32_t(random() % 16) - 8;
        SortPolygons(entries, 64);
        std::vector<bool> seen(64);
        for (int i = 0; i < 64; i++) {
            seen[entries[i].polygon] = true;
            EXPECT_EQ(entries[i].key, polygons[entries[i].polygon].depth);
            if (i > 0) {
                EXPECT_GE(entries[i - 1].key, entries[i].key);
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);
    }
    SortPolygons(entries, 0);
}

// The drawing order of polygons with equal keys decides which one covers the
// other, so the sort must keep exactly the order it has always produced, ties
// included, on large inputs with many ties too. The digest pins that order.
TEST(DepthSort, TieOrderOfALargeInputStaysTheSame) {
    constexpr int kCount = 3000;
    std::vector<WorldPolygon> polygons(kCount);
    std::vector<SortEntry> entries(kCount);
    RenderPolygons = polygons.data();
    const struct {
        uint32_t keyRange;
        uint32_t digest;
    } cases[] = {{2, 2087460083u}, {16, 59211471u}, {1u << 20, 1614390189u}};
    for (const auto& c : cases) {
        std::mt19937 random(11);
        for (WorldPolygon& p : polygons) p.depth = int32_t(random() % c.keyRange);
        SortPolygons(entries.data(), kCount);
        uint32_t digest = 2166136261u;
        for (const SortEntry& e : entries) digest = (digest ^ uint32_t(e.polygon)) * 16777619u;
        EXPECT_EQ(digest, c.digest) << c.keyRange;
    }
}

TEST_F(WorldTest, BackFaceTestAndItsFlags) {
    // Clockwise as seen on the screen (right, then down-left) faces the viewer.
    const std::vector<VectorLong> facing = {{0, 0, 256}, {100, 0, 256}, {0, -100, 256}};
    const std::vector<VectorLong> away = {{0, 0, 256}, {0, -100, 256}, {100, 0, 256}};
    const struct {
        const std::vector<VectorLong>* corners;
        uint32_t flags;
        bool drawn;
    } cases[] = {
        {&facing, 0, true},
        {&away, 0, false},
        {&facing, O1F_FlipPoly, false},
        {&away, O1F_FlipPoly, true},
        {&away, O1F_NoBackSideCull, true},
        {&away, O1F_NoBackSideCull | O1F_FlipPoly, false},  // 10000 negated
    };
    for (const auto& c : cases) {
        for (int32_t early : {0, 1}) {
            World* w = CreateWorld(30, 10, 10, 10);
            w->earlyProjection = early;
            TestMesh mesh;
            AddObject(w, Triangles(mesh, *c.corners, O1F_NoViewConeTest | O1F_SortMidPoint | c.flags));
            RecordedFills.clear();
            RenderWorld(w);
            EXPECT_EQ(RecordedFills.size(), c.drawn ? 1u : 0u) << c.flags << " early " << early;
            // The early path drops back faces before the sort.
            if (early) {
                EXPECT_EQ(RenderPolygonCount, c.drawn ? 1 : 0);
            }
            DestroyWorld(w);
        }
    }
    RecordedFills.clear();
}

TEST_F(WorldTest, EarlyProjectionPath) {
    world->earlyProjection = 1;
    SetClipType(world, 2);
    TestMesh mesh;
    mesh.points = {{0, 0, 256}, {0, -100, 256}, {100, 0, 6}, {0, 0, 5}, {256, 0, 256}};
    mesh.Triangle(0, 1, 2);  // all corners beyond z = 5
    mesh.Triangle(0, 1, 3);  // a corner at z = 5: dropped
    DefPolygon point = {};
    point.type = 1;
    point.point[0] = 4;
    mesh.polygons.push_back(point);
    mesh.materials = {RecordingMaterial()};
    AddObject(world, mesh.Finish(O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMaxPoint | OBJ_BiasBackwards));
    Render();
    ASSERT_EQ(RecordedFills.size(), 2u);
    // No bias on this path: keys are the largest z and the point's z.
    EXPECT_TRUE(RecordedFills[0].depth == 256 && RecordedFills[1].depth == 256);
    const FillRecord& p = RecordedFills[0].point ? RecordedFills[0] : RecordedFills[1];
    const FillRecord& t = RecordedFills[0].point ? RecordedFills[1] : RecordedFills[0];
    // The point polygon projects about (160, 100), triangles about the world centre.
    EXPECT_EQ(p.x[0], 160 + 256);
    EXPECT_EQ(p.y[0], 100);
    EXPECT_EQ(t.x[0], 159);
    EXPECT_EQ(t.x[2], 159 + 100 * 256 / 6);
}

TEST_F(WorldTest, RelativeMapCoordinatesAreScaledAndClamped) {
    TestMesh mesh;
    Object* o = Triangles(mesh, {{0, 0, 256}, {0, -100, 256}, {100, 0, 256}}, kPlain | O1F_RelMapCoords);
    mesh.materials[0].textureWidth = 256;
    mesh.materials[0].textureHeight = 128;
    const int32_t uv[3][2] = {{128, 0}, {0, 256}, {300, -10}};
    for (int k = 0; k < 3; k++) {
        mesh.polygons[0].uv[k][0] = uv[k][0];
        mesh.polygons[0].uv[k][1] = uv[k][1];
    }
    AddObject(world, o);
    Render();
    ASSERT_EQ(RecordedFills.size(), 1u);
    const int32_t expected[3][2] = {{128, 127}, {0, 0}, {255, 127}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(RecordedFills[0].u[k], expected[k][0]) << k;
        EXPECT_EQ(RecordedFills[0].v[k], expected[k][1]) << k;
    }
}

TEST_F(WorldTest, NearPlaneClipMakesAQuadrilateralDrawnAsTwoTriangles) {
    SetClipType(world, 2);
    TestMesh mesh;
    Object* o = Triangles(mesh, {{-50, -50, 30}, {50, -50, 80}, {0, 50, 80}}, kPlain);
    const int32_t uv[3][2] = {{0, 0}, {100, 0}, {0, 100}};
    for (int k = 0; k < 3; k++) {
        mesh.polygons[0].uv[k][0] = uv[k][0];
        mesh.polygons[0].uv[k][1] = uv[k][1];
    }
    AddObject(world, o);
    Render();
    ASSERT_EQ(RecordedFills.size(), 2u);
    EXPECT_EQ(RenderPointCount, 5);
    for (int i = 3; i < 5; i++) EXPECT_NEAR(RenderPoints[i].z, 50, 1);
    // The polygon became (crossing to corner 2, crossing to corner 1, corner 1,
    // corner 2), fanned into (0, 1, 2) and (0, 2, 3).
    const FillRecord& first = RecordedFills[0];
    const FillRecord& second = RecordedFills[1];
    EXPECT_EQ(first.z[2], 80);
    EXPECT_EQ(second.z[0], first.z[0]);
    EXPECT_EQ(second.z[1], 80);
    EXPECT_EQ(second.z[2], 80);
    // Crossing towards corner 1: t = −20 · 1024 / −50 = 409, interpolated
    // from corner 0 (the lower point index).
    EXPECT_EQ(first.u[1], (409 * 100) >> 10);
    EXPECT_EQ(first.v[1], 0);
    EXPECT_EQ(first.x[1], (((409 * 100) >> 10) - 50) * 256 / 49 + 159);
}

TEST_F(WorldTest, NearPlaneClipCases) {
    SetClipType(world, 3);
    TestMesh mesh;
    // Two triangles sharing the edge 0–1 that crosses z = 50, wound in
    // opposite directions; one triangle wholly behind the plane; one with two
    // corners behind it.
    mesh.points = {{-50, 0, 30}, {50, 0, 90}, {0, 60, 90}, {0, -60, 90},
                   {0, 0, 10},   {10, 0, 20}, {0, 10, 49}, {0, 20, 100}};
    mesh.Triangle(0, 1, 2);
    mesh.Triangle(1, 0, 3);
    mesh.Triangle(4, 5, 6);
    mesh.Triangle(4, 5, 7);
    mesh.materials = {RecordingMaterial()};
    AddObject(world, mesh.Finish(kPlain));
    Render();
    const int32_t corners[4] = {4, 4, 0, 3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(RenderPolygons[i].count, std::min(corners[i], 3)) << i;
    EXPECT_EQ(RecordedFills.size(), 2u + 2u + 1u);
    // 8 points, 2 + 2 + 2 crossings; the two crossings of the shared edge are identical.
    EXPECT_EQ(RenderPointCount, 14);
    std::vector<int> onShared;
    for (int i = 8; i < 14; i++)
        if (RenderPoints[i].y == 0 && RenderPoints[i].x > -50 && RenderPoints[i].x < 50) onShared.push_back(i);
    ASSERT_EQ(onShared.size(), 2u);
    EXPECT_EQ(RenderPoints[onShared[0]].x, RenderPoints[onShared[1]].x);
    EXPECT_EQ(RenderPoints[onShared[0]].z, RenderPoints[onShared[1]].z);
    // Only points that some clipped polygon still uses are projected.
    for (int i = 0; i < 14; i++) EXPECT_EQ(RenderPoints[i].projected, i == 0 || (i >= 4 && i <= 6) ? 0 : 1) << i;
}

TEST_F(WorldTest, WorldFromAnotherTableAndCornerNormals) {
    Material shared = RecordingMaterial();
    world->materials = &shared;
    TestMesh mesh;
    mesh.points = {{0, 0, 256}, {0, -100, 256}, {100, 0, 256}};
    mesh.cornerNormals = {{256, 0, 0}, {0, 256, 0}, {0, 0, 256}};
    mesh.normals = {{0, 0, -256}};
    mesh.Triangle(0, 1, 2, 0, 0);
    Object* o = mesh.Finish(kPlain);  // no materials of its own
    SetObjectAngleZ(o, 1024);         // x → y
    AddObject(world, o);
    Render();
    ASSERT_EQ(RecordedFills.size(), 1u);
    EXPECT_NEAR(RenderPoints[0].ny, 256, 1);
    EXPECT_NEAR(RenderPoints[1].nx, -256, 1);
    EXPECT_EQ(RenderPoints[2].nz, 256);
    EXPECT_EQ(RenderPolygons[0].faceNormal, &RenderNormals[0]);
    EXPECT_EQ(RenderNormals[0].z, -256);

    // Only z, or only x and y, of the corner normals.
    for (uint32_t flag : {O1F_ZCornerNormals, O1F_XYCornerNormals}) {
        o->flags = kPlain | flag;
        for (int i = 0; i < 3; i++) world->points[i].nx = world->points[i].ny = world->points[i].nz = 12345;
        Render();
        EXPECT_EQ(RenderPoints[2].nz, flag == O1F_ZCornerNormals ? 256 : 12345);
        EXPECT_EQ(RenderPoints[0].nx, flag == O1F_ZCornerNormals ? 12345 : RenderPoints[0].nx);
        EXPECT_NE(RenderPoints[0].ny, flag == O1F_ZCornerNormals ? 256 : 12345);
    }
}

// Some flag combinations leave words of a WorldPoint unwritten (ZCornerNormals
// writes only nz); they must read 0 in a new world, not whatever the heap held.
TEST(World, ArraysOfANewWorldStartCleared) {
    for (int round = 0; round < 2; round++) {
        for (size_t bytes : {sizeof(World), 8 * sizeof(WorldPoint), 4 * sizeof(WorldPolygon), 4 * sizeof(VectorLong),
                             4 * sizeof(SortEntry)}) {
            void* dirty = MemAlloc(bytes);  // freed blocks of the same sizes are handed out again
            std::memset(dirty, 0xA5, bytes);
            MemFree(dirty);
        }
        World* world = CreateWorld(30, 8, 4, 4);
        auto cleared = [](const void* block, size_t bytes) {
            const auto* b = static_cast<const uint8_t*>(block);
            return std::all_of(b, b + bytes, [](uint8_t v) { return v == 0; });
        };
        EXPECT_TRUE(cleared(world->points, 8 * sizeof(WorldPoint)));
        EXPECT_TRUE(cleared(world->polygons, 4 * sizeof(WorldPolygon)));
        EXPECT_TRUE(cleared(world->normals, 4 * sizeof(VectorLong)));
        EXPECT_TRUE(cleared(world->sortArray, 4 * sizeof(SortEntry)));

        TestMesh mesh;
        mesh.points = {{0, 0, 256}, {0, -100, 256}, {100, 0, 256}};
        mesh.cornerNormals = {{256, 0, 0}, {0, 256, 0}, {0, 0, 256}};
        mesh.Triangle(0, 1, 2);
        mesh.materials = {RecordingMaterial()};
        AddObject(world, mesh.Finish(kPlain | O1F_ZCornerNormals));
        RenderWorld(world);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(RenderPoints[i].nx, 0) << i;
            EXPECT_EQ(RenderPoints[i].ny, 0) << i;
        }
        DestroyWorld(world);
    }
}

TEST(WorldDeathTest, FatalErrorsOfAFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_ENGINE_EXIT(RenderWorld(nullptr), "\nError: No CurrentWorld specified!");
    const struct {
        const char* pattern;
        void (*set)(World*, Object*);
        int32_t points, polygons;
        // clang-format off
    } cases[] = {
        {"\nError: Error! Unknown sort type!", [](World* w, Object*) { SetSortType(w, 2); }, 10, 10},
        {"\nError: Unknown clip-type\n", [](World* w, Object* o) { SetClipType(w, 4); o->flags &= ~O1F_NoViewConeTest; }, 10, 10},
        {"Assertion failed: 0, file doobj.cpp", [](World* w, Object*) { w->projectionType = 0; }, 10, 10},
        {"Assertion failed: obj->CornerNormal_Collection.n == obj->Point_Collection.n, file gfx3.cpp",
         [](World*, Object* o) { o->CornerNormal_Collection.n = 2; }, 10, 10},
        {"\nError: World point capacity 3 exceeded", [](World*, Object*) {}, 3, 10},
        {"\nError: World polygon capacity 1 exceeded", [](World*, Object*) {}, 10, 1},
        {"\nError: World point capacity 6 exceeded",
         [](World* w, Object* o) {
             SetClipType(w, 2);
             SetObjectPosition(o, 0, 0, -200);  // every triangle crosses z = 50
         },
         6, 10},
    };
    // clang-format on
    for (const auto& c : cases) {
        World* w = CreateWorld(30, c.points, c.polygons, 10);
        TestMesh mesh;
        mesh.points = {{0, 0, 100}, {100, 0, 300}, {0, 100, 100}, {10, 10, 300}};
        mesh.cornerNormals = mesh.points;
        mesh.Triangle(0, 1, 2);
        mesh.Triangle(0, 3, 2);
        mesh.materials = {RecordingMaterial()};
        Object* o = mesh.Finish(kPlain);
        AddObject(w, o);
        c.set(w, o);
        EXPECT_ENGINE_EXIT(RenderWorld(w), c.pattern);
        DestroyWorld(w);
    }
}
