// Objects: placing, scaling, bounds, flags, materials, face normals and
// keyframe animation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/object.h"
#include "engine/world.h"
#include "engine_fixture.h"

// Each case scales twice, so that rounding down happens at each step. −3 with f = 128 gives
// floor(−1.5) = −2, then −1. 42098324 with f = 1 gives 42098324 / 65536 = 642.4, which ends at
// 642. −1 stays −1 however often it is scaled.
TEST(ObjectScaling, PointsScaleByFOver256RoundingDown) {
    const struct {
        int32_t in, f, out;
    } cases[] = {{42098324, 1, 642}, {-1, 1, -1}, {-256, 1, -1}, {-257, 256, -257}, {100, 512, 400}, {-3, 128, -1}};
    for (const auto& c : cases) {
        TestMesh mesh;
        mesh.points = {{c.in, c.in, c.in}};
        Object* o = mesh.Finish(0);
        ScaleObjectPoints(o, c.f);
        ScaleObjectPoints(o, c.f);
        EXPECT_EQ(mesh.points[0].x, c.out) << c.in << " f " << c.f;
        EXPECT_EQ(mesh.points[0].z, c.out);
    }
}

// The root's next and child links lead to the sibling, the child and the grandchild, and every
// operation must reach all four. Points go 512 × 128 / 256 = 256, and translations go 1000 × 64 /
// 256 = 250.
TEST(ObjectScaling, TreeWideOperationsReachSiblingsAndChildren) {
    TestMesh root, sibling, child, grandchild;
    for (TestMesh* m : {&root, &sibling, &child, &grandchild}) {
        m->points = {{512, -512, 1024}};
        m->Finish(0x10);
        m->object.baseMatrix.m[9] = 1000;
    }
    Keyframe second = {nullptr, 10, {}, {2.0f, 4.0f, -8.0f}, {}};
    Keyframe first = {&second, 0, {}, {1.0f, 0.5f, 3.0f}, {}};
    grandchild.object.keyframes = &first;
    root.object.next = &sibling.object;
    root.object.child = &child.object;
    child.object.child = &grandchild.object;

    ScaleObjectPoints(&root.object, 128);
    ScaleObjectTranslations(&root.object, 64);
    SetObjectFlags(&root.object, OBJ_Hidden | OBJ_BiasForwards);
    // Setting Hidden and BiasForwards, then clearing 0x10 and BiasForwards, leaves only Hidden on
    // every object.
    ClearObjectFlags(&root.object, 0x10 | OBJ_BiasForwards);
    for (TestMesh* m : {&root, &sibling, &child, &grandchild}) {
        EXPECT_EQ(m->points[0].x, 256);
        EXPECT_EQ(m->points[0].y, -256);
        EXPECT_EQ(m->object.baseMatrix.m[9], 250);
        EXPECT_EQ(m->object.flags, OBJ_Hidden);
    }
    // Translation scaling also reaches keyframe positions: 0.5 × 64 / 256 = 0.125, and −8 × 0.25 =
    // −2.
    EXPECT_EQ(first.position.y, 0.125f);
    EXPECT_EQ(second.position.z, -2.0f);
}

TEST(ObjectBounds, BoxCentreAndRadius) {
    TestMesh mesh;
    mesh.points = {{-3, 10, 4}, {0, -10, 4}, {-1, 0, 100}};
    Object* o = mesh.Finish(0);
    // Bounds are stored as x min, x max, y min, y max, z min, z max.
    const int32_t expected[6] = {-3, 0, -10, 10, 4, 100};
    for (int i = 0; i < 6; i++) EXPECT_EQ(o->bounds[i], expected[i]) << i;
    // (−3 + 0) / 2 truncates toward zero.
    EXPECT_EQ(o->boundsCentre.x, -1);
    EXPECT_EQ(o->boundsCentre.y, 0);
    EXPECT_EQ(o->boundsCentre.z, 52);
    // Farthest corner (−3, ±10, 4 or 100): √(4 + 100 + 2304) = 49.07.
    EXPECT_EQ(o->boundsRadius, 49);

    // An object without points gets zero bounds and zero radius, not an inverted box.
    TestMesh empty;
    Object* e = empty.Finish(0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(e->bounds[i], 0);
    EXPECT_EQ(e->boundsRadius, 0);
}

// Finish runs before the points are set, so each collection is pointed at its vector again
// afterwards.
TEST(ObjectBounds, WorldBoundsCoverEveryObjectOfTheList) {
    World* world = CreateWorld(30, 10, 10, 10);
    TestMesh a, b, child;
    a.Finish(0);
    b.Finish(0);
    child.Finish(0);
    a.points = {{5, 6, 7}};
    b.points = {{-5, 0, 0}, {5, 0, 0}};
    child.points = {{0, 0, 9}};
    for (TestMesh* m : {&a, &b, &child}) m->object.Point_Collection = {int32_t(m->points.size()), m->points.data()};
    b.object.child = &child.object;
    AddObject(world, &a.object);
    AddObject(world, &b.object);
    // AddObject puts each new object at the front of the world list, so b comes first and links to
    // a. ComputeWorldBounds must also reach b's child.
    EXPECT_EQ(WorldObjectList.child, &b.object);
    EXPECT_EQ(b.object.next, &a.object);
    ComputeWorldBounds(world);
    EXPECT_EQ(a.object.bounds[1], 5);
    EXPECT_EQ(b.object.boundsRadius, 5);
    EXPECT_EQ(child.object.bounds[5], 9);
    DestroyWorld(world);
}

// SetTreeMaterialFiller sets the filler in every material. UseTreeMaterialTable replaces the table
// with a single shared entry and points every polygon at index 0.
TEST(ObjectMaterials, TablesAndFillers) {
    TestMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.Triangle(0, 1, 2, 0);
    mesh.Triangle(0, 2, 1, 1);
    mesh.materials = {Material{}, Material{}};
    Object* o = mesh.Finish(0);
    SetTreeMaterialFiller(o, RecordingFill);
    EXPECT_EQ(mesh.materials[0].filler, RecordingFill);
    EXPECT_EQ(mesh.materials[1].filler, RecordingFill);
    Material shared = {};
    UseTreeMaterialTable(o, &shared);
    EXPECT_EQ(o->Material_Collection.n, 1);
    EXPECT_EQ(o->Material_Collection.m, &shared);
    EXPECT_EQ(mesh.polygons[0].material, 0);
    EXPECT_EQ(mesh.polygons[1].material, 0);
}

TEST(ObjectPlacement, AnglesAndPosition) {
    Object o = {};
    SetObjectPosition(&o, 1, -2, 3);
    SetObjectPositionZ(&o, 99);
    EXPECT_EQ(GetObjectPosition(&o).y, -2);
    EXPECT_EQ(GetObjectPositionZ(&o), 99);
    // The first argument packs x in its low 16 bits and y in its high 16 bits; z comes from the
    // low 16 bits of the second argument, so 0x10005 gives 5.
    SetObjectAngles(&o, int32_t(0x0FFF0123), 0x10005);
    const AngleTriple a = GetObjectAngles(&o);
    EXPECT_EQ(a.x, 0x0123);
    EXPECT_EQ(a.y, 0x0FFF);
    EXPECT_EQ(a.z, 5);
    // Angles are stored as unsigned 16-bit values, so −1 reads back as 0xFFFF.
    SetObjectAngleY(&o, -1);
    EXPECT_EQ(o.angles[1], 0xFFFF);
}

// Only collections with a nonzero count get an array. FreeCollections must set the pointers back
// to null.
TEST(ObjectCollections, AllocateOnlyNonEmptyArrays) {
    Object o = {};
    o.Point_Collection.n = 4;
    o.Normal_Collection.n = 2;
    AllocateCollections(&o);
    ASSERT_NE(o.Point_Collection.v, nullptr);
    ASSERT_NE(o.Normal_Collection.v, nullptr);
    EXPECT_EQ(o.Polygon_Collection.p, nullptr);
    EXPECT_EQ(o.CornerNormal_Collection.v, nullptr);
    o.Point_Collection.v[3] = {1, 2, 3};  // the sanitizer build checks the size
    FreeCollections(&o);
    EXPECT_EQ(o.Point_Collection.v, nullptr);
}

// Normal slots are handed out in polygon order while they last. Triangle (0, 1, 2) faces +z. For
// (0, 3, 1), (0, 0, 100) × (100, 0, 0) gives +y. The third triangle finds no slot and keeps −1.
TEST(ObjectFaceNormals, EachPolygonGetsItsOwnNormal) {
    TestMesh mesh;
    mesh.points = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    mesh.Triangle(0, 1, 2);
    mesh.Triangle(0, 3, 1);
    mesh.Triangle(0, 2, 3);  // no normal slot: left alone
    mesh.normals.resize(2);
    Object* o = mesh.Finish(0);
    ComputeFaceNormals(o, 65536.0);
    EXPECT_EQ(mesh.polygons[0].normal, 0);
    EXPECT_EQ(mesh.polygons[1].normal, 1);
    EXPECT_EQ(mesh.polygons[2].normal, -1);
    EXPECT_EQ(mesh.normals[0].z, 65536);
    EXPECT_EQ(mesh.normals[1].y, 65536);
}

namespace {

// A three-keyframe chain on one object. Between frames 0 and 10 the x angle crosses the wrap
// point, which tests the short-way interpolation.
struct Animated {
    Keyframe k[3];
    Object object = {};
    Animated() {
        // Frames 0, 10, 30: x angle 0.1 → 6.2 → 6.2, positions along x.
        k[0] = {&k[1], 0, {}, {0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}};
        k[1] = {&k[2], 10, {}, {10.0f, 20.0f, 30.0f}, {6.2f, 0.0f, 0.0f}};
        k[2] = {nullptr, 30, {}, {-10.0f, 0.0f, 0.0f}, {6.2f, 1.0f, 0.0f}};
        object.keyframes = &k[0];
    }
};

}  // namespace

TEST(Keyframes, PoseIsInterpolatedOnTheShortWay) {
    Animated a;
    // Animation time is 8.8 fixed point, so the last keyframe at frame 30 gives 30 << 8.
    EXPECT_EQ(AnimationLength(&a.object), 30 << 8);
    Object still = {};
    EXPECT_EQ(AnimationLength(&still), 0);
    AnimateTree(&still, 12345);  // no keyframes: nothing happens

    // At t = 0.5 the position is (5, 10, 15), or 1280, 2560 and 3840 in 256ths. The 5-unit x angle
    // gives cos × 256 = 255.99, truncated to 255, and sin × 256 = 1.96, truncated to 1.
    AnimateTree(&a.object, 5 * 256);  // t = 0.5 between frames 0 and 10
    const FixedMatrix& m = a.object.baseMatrix;
    // x angle 5 units (through 0), not ≈ 3.15 rad: the y axis stays up.
    EXPECT_EQ(m.m[4], 255);
    EXPECT_EQ(m.m[5], 1);
    EXPECT_EQ(m.m[9], 1280);
    EXPECT_EQ(m.m[10], 2560);
    EXPECT_EQ(m.m[11], 3840);

    AnimateTree(&a.object, 30 * 256);  // the last keyframe's pose is valid
    EXPECT_EQ(a.object.baseMatrix.m[9], -2560);
    EXPECT_EQ(a.object.baseMatrix.m[10], 0);
    const float y = InterpolateAngle(6.2f, 1.0f, 1.0f);
    EXPECT_EQ(a.object.baseMatrix.m[0], TruncateToInt32((long double)float(std::cos((long double)y)) * 256));
}

// Times past the last keyframe or below zero stop the process with the engine's assertion message.
// The threadsafe style runs each death test in a freshly started child process.
TEST(KeyframesDeathTest, TimeOutsideTheKeyframesStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Animated a;
    EXPECT_ENGINE_EXIT(AnimateTree(&a.object, 30 * 256 + 1), "Assertion failed: keyf && keyf->Next, file object.cpp");
    EXPECT_ENGINE_EXIT(AnimateTree(&a.object, -1), "Assertion failed: keyf && keyf->Next");
}

TEST(StoredRecords, ObjectAndKeyframeFieldsComeFromTheirOffsets) {
    uint8_t record[kObjectRecordBytes] = {};
    // Writes a 32-bit little-endian value at the given byte offset of the record.
    auto put = [&record](int offset, uint32_t value) {
        for (int i = 0; i < 4; i++) record[offset + i] = uint8_t(value >> (8 * i));
    };
    put(4, 0x1234);  // child follows
    put(8, 332);
    put(16, 331);
    put(24, 63);
    put(32, 332);
    for (int i = 0; i < 12; i++) put(40 + 4 * i, uint32_t(i * 100 - 300));
    put(88, uint32_t(-5));
    put(96, 70000);
    record[100] = 0x34, record[101] = 0x12, record[104] = 0xFF, record[105] = 0xFF;
    put(132, 0x246);
    put(152, 2);
    put(160, 2);
    // The decoder reports link presence from the record and leaves the arrays unallocated. Here
    // only offset 4 is nonzero, so only child is set.
    StoredObjectLinks links = {};
    Object o;
    links = DecodeObjectRecord(record, o);
    EXPECT_FALSE(links.next);
    EXPECT_TRUE(links.child);
    EXPECT_FALSE(links.keyframes);
    EXPECT_EQ(o.Point_Collection.n, 332);
    EXPECT_EQ(o.Polygon_Collection.n, 331);
    EXPECT_EQ(o.Normal_Collection.n, 63);
    EXPECT_EQ(o.CornerNormal_Collection.n, 332);
    EXPECT_EQ(o.Point_Collection.v, nullptr);
    // The twelve matrix words at offsets 40 to 84 hold −300 to 800 in steps of 100. The 16-bit
    // angles at 100 and 104 give 0x1234 and 0xFFFF.
    EXPECT_EQ(o.baseMatrix.m[0], -300);
    EXPECT_EQ(o.baseMatrix.m[11], 800);
    EXPECT_EQ(o.position.x, -5);
    EXPECT_EQ(o.position.z, 70000);
    EXPECT_EQ(o.angles[0], 0x1234);
    EXPECT_EQ(o.angles[2], 0xFFFF);
    EXPECT_EQ(o.flags, 0x246u);
    EXPECT_EQ(o.DefMaterial_Collection.n, 2);
    EXPECT_EQ(o.Material_Collection.n, 2);

    uint8_t stored[kKeyframeRecordBytes] = {};
    const float values[3] = {1.5f, -2.0f, 6.2f};
    std::memcpy(stored + 44, values, 12);
    std::memcpy(stored + 56, values, 12);
    // Byte 4 gives the frame. The floats at 44 and 56 give position and angles. Byte 0 decides the
    // return value, and Next is left null either way.
    stored[4] = 30;
    stored[0] = 1;
    Keyframe k;
    EXPECT_TRUE(DecodeKeyframeRecord(stored, k));
    EXPECT_EQ(k.frame, 30);
    EXPECT_EQ(k.position.y, -2.0f);
    EXPECT_EQ(k.angles.z, 6.2f);
    EXPECT_EQ(k.Next, nullptr);
    stored[0] = 0;
    EXPECT_FALSE(DecodeKeyframeRecord(stored, k));
}
