// Textured, perspective-textured and phong-shaded objects rendered headless
// through the whole pipeline, checked in the pixels and written as pictures
// to build/test-output/engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/memlib.h"
#include "display/vga.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "raster/perspective.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"

namespace {

constexpr uint8_t kLight = 180, kDark = 100;

// Squares of 32 texels.
uint8_t checker[65536];

void MakeChecker() {
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) checker[v * 256 + u] = ((u >> 5) ^ (v >> 5)) & 1 ? kLight : kDark;
}

Material TextureMaterial(FillFunction filler) {
    Material m = {};
    m.texture = checker;
    m.shadeTable = BlendTable;
    m.filler = filler;
    return m;
}

class FillerSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeChecker();
        world = CreateWorld(30, 1900, 2700, 2700);
        UseOffscreenBuffer();
        std::memset(DrawingTarget, 0, kOffscreenBytes);
    }
    void TearDown() override { DestroyWorld(world); }
    World* world = nullptr;
};

}  // namespace

TEST_F(FillerSceneTest, TexturedCubeShowsItsCheckerOnEveryVisibleFace) {
    // A cube of half size 60, each face two triangles mapped to the whole
    // texture (eight squares a side).
    TestMesh mesh;
    for (int axis = 0; axis < 3; axis++)
        for (int sign : {-1, 1}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int32_t base = int32_t(mesh.points.size());
            for (const auto& [i, j] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                int32_t c[3];
                c[axis] = sign * 60;
                c[u] = (2 * i - 1) * 60;
                c[v] = (2 * j - 1) * 60;
                mesh.points.push_back({c[0], c[1], c[2]});
            }
            // Outward winding: reversed on the negative faces.
            const int32_t a = base, b = sign > 0 ? base + 1 : base + 3, d = sign > 0 ? base + 3 : base + 1;
            mesh.Triangle(a, b, base + 2);
            mesh.Triangle(a, base + 2, d);
            const int32_t ub = sign > 0 ? 255 : 0, vb = sign > 0 ? 0 : 255;
            DefPolygon* p = &mesh.polygons[mesh.polygons.size() - 2];
            p[0].uv[0][0] = 0, p[0].uv[0][1] = 0, p[0].uv[1][0] = ub, p[0].uv[1][1] = vb;
            p[0].uv[2][0] = 255, p[0].uv[2][1] = 255;
            p[1].uv[0][0] = 0, p[1].uv[0][1] = 0, p[1].uv[1][0] = 255, p[1].uv[1][1] = 255;
            p[1].uv[2][0] = vb, p[1].uv[2][1] = ub;
        }
    mesh.materials = {TextureMaterial(AffineTextureFill)};
    Object* cube = mesh.Finish(O1F_SortMidPoint);
    SetObjectPosition(cube, 0, 0, 320);
    SetObjectAngles(cube, 300 | (450 << 16), 100);
    AddObject(world, cube);
    ComputeWorldBounds(world);
    RenderWorld(world);
    WriteTargetPng("textured-cube.png");

    // Every pixel is a texel (nothing else is drawn), and a good share of
    // each colour shows: the mapping is not stuck on one texel.
    int light = 0, dark = 0, other = 0;
    for (int i = 0; i < 64000; i++) {
        light += DrawingTarget[i] == kLight;
        dark += DrawingTarget[i] == kDark;
        other += DrawingTarget[i] != 0 && DrawingTarget[i] != kLight && DrawingTarget[i] != kDark;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(light + dark, 9000);
    EXPECT_GT(light, (light + dark) * 4 / 10);
    EXPECT_GT(dark, (light + dark) * 4 / 10);
    // Three faces of eight squares a side: roughly 3 · 64 uniform squares.
    // Count the squares by their colour changes along the rows.
    int changes = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 1; x < 320; x++) {
            const uint8_t a = DrawingTarget[y * 320 + x - 1], b = DrawingTarget[y * 320 + x];
            changes += a && b && a != b;
        }
    EXPECT_GT(changes, 600);
    EXPECT_LT(changes, 3000);
}

TEST_F(FillerSceneTest, PerspectiveFloorHasItsSquaresWhereTheyLieInDepth) {
    // A floor 60 below the eye from z = 100 to 1600, v = 0..1024 along the
    // depth: v = (z − 100) · 1024 / 1500, so the squares' borders v = 32k lie
    // at z = 100 + 46.875 k, on screen row 99 + 60 · 256 / z.
    TestMesh mesh;
    mesh.points = {{-400, -60, 100}, {400, -60, 100}, {400, -60, 1600}, {-400, -60, 1600}};
    mesh.Triangle(0, 3, 2);
    mesh.Triangle(0, 2, 1);
    const int32_t uv[4][2] = {{0, 0}, {256, 0}, {256, 1024}, {0, 1024}};
    for (DefPolygon& p : mesh.polygons)
        for (int k = 0; k < 3; k++) {
            p.uv[k][0] = uv[p.point[k]][0];
            p.uv[k][1] = uv[p.point[k]][1];
        }
    // Row r shows the depth 60 · 256 / (r − 99): the colour changes between
    // rows floor(y) and floor(y) + 1 of a border on y. Borders closer than
    // two rows to each other (towards the horizon) are not told apart.
    std::vector<int> predicted;
    for (int k = 1; k < 32; k++) {
        const double y = 99 + 60.0 * 256 / (100 + 46.875 * k);
        if (y < 198 && y > 115) predicted.push_back(int(y));
    }
    ASSERT_GT(predicted.size(), 10u);

    std::vector<uint8_t> pictures[2];
    for (FillFunction filler : {PerspectiveTextureFill, AffineTextureFill}) {
        mesh.materials = {TextureMaterial(filler)};
        Object* floor = mesh.Finish(O1F_SortMidPoint | O1F_NoBackSideCull);
        DestroyWorld(world);
        world = CreateWorld(30, 1900, 2700, 2700);
        std::memset(DrawingTarget, 0, kOffscreenBytes);
        AddObject(world, floor);
        SetClipType(world, 2);
        ComputeWorldBounds(world);
        RenderWorld(world);
        const bool perspective = filler == PerspectiveTextureFill;
        WriteTargetPng(perspective ? "perspective-floor.png" : "affine-floor.png");
        pictures[perspective ? 0 : 1].assign(DrawingTarget, DrawingTarget + 64000);
        // The colour changes down column 100, bottom up.
        std::vector<int> borders;
        for (int y = 198; y > 100; y--) {
            const uint8_t a = DrawingTarget[(y + 1) * 320 + 100], b = DrawingTarget[y * 320 + 100];
            if (a && b && a != b) borders.push_back(y);
        }
        for (int y : predicted) {
            int nearest = 1000;
            for (int b : borders) nearest = std::min(nearest, std::abs(b - y));
            if (perspective) {
                EXPECT_LE(nearest, 1) << "border predicted on row " << y;
            }
        }
        if (perspective) {
            // And no border where none is predicted.
            for (int b : borders) {
                int nearest = 1000;
                for (int y : predicted) nearest = std::min(nearest, std::abs(b - y));
                if (b > predicted.back() + 1) {
                    EXPECT_LE(nearest, 1) << "border on row " << b;
                }
            }
        }
    }
    // The affine filler draws a visibly different floor.
    int differing = 0;
    for (int i = 0; i < 64000; i++) differing += pictures[0][i] != pictures[1][i];
    EXPECT_GT(differing, 8000);
}

TEST_F(FillerSceneTest, PhongSphereIsBrightestFacingTheViewer) {
    MemTrackBegin();
    // A sphere of radius 60 at z = 300, its corner normals pointing outwards.
    TestMesh mesh;
    constexpr int kRings = 16, kSegments = 24;
    const double pi = 3.141592653589793;
    for (int i = 0; i <= kRings; i++)
        for (int j = 0; j < kSegments; j++) {
            const double a = pi * i / kRings, b = 2 * pi * j / kSegments;
            const double n[3] = {std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)};
            mesh.points.push_back({int32_t(60 * n[0]), int32_t(60 * n[1]), int32_t(60 * n[2])});
            mesh.cornerNormals.push_back({int32_t(256 * n[0]), int32_t(256 * n[1]), int32_t(256 * n[2])});
        }
    for (int i = 0; i < kRings; i++)
        for (int j = 0; j < kSegments; j++) {
            const int32_t a = i * kSegments + j, b = i * kSegments + (j + 1) % kSegments;
            mesh.Triangle(a, b, b + kSegments);
            mesh.Triangle(a, b + kSegments, a + kSegments);
        }
    Material m = {};
    m.secondTexture = PhongTexture(2.0, 0, 126, 127.0, 0, 128, 256);
    m.filler = PhongMapFill;
    mesh.materials = {m};
    Object* sphere = mesh.Finish(O1F_SortMidPoint | O1F_NoBackSideCull);
    SetObjectPosition(sphere, 0, 0, 300);
    AddObject(world, sphere);
    ComputeWorldBounds(world);
    RenderWorld(world);
    uint8_t greys[768];
    for (int i = 0; i < 256; i++) greys[3 * i] = greys[3 * i + 1] = greys[3 * i + 2] = uint8_t(i / 2);
    WriteTargetPng("phong-sphere.png", greys);

    // The centre of the disc is the highlight; outwards the value falls as
    // 127 · (1 − d)² with d = |normal x, y| / √2 (the normal's x, y of length
    // 256 reach 64 texels from the centre of the texture, whose corners lie
    // 64 √2 texels away). The normal seen at a screen position is that of
    // the sphere's nearest point along the pixel's line of sight; facets of
    // 15 degrees and normals rounded to whole texels keep the picture within
    // a few levels of it.
    auto normalXY = [](double sx, double sy) {
        const double d[3] = {sx / 256, sy / 256, 1}, dd = d[0] * d[0] + d[1] * d[1] + 1;
        const double t = (300 - std::sqrt(300.0 * 300 - dd * (300.0 * 300 - 60 * 60))) / dd;
        return std::hypot(t * d[0], t * d[1]) / 60;
    };
    int brightest = 0, bx = 0, by = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (DrawingTarget[y * 320 + x] > brightest) brightest = DrawingTarget[y * 320 + x], bx = x, by = y;
    EXPECT_EQ(brightest, 126);
    EXPECT_NEAR(bx, 159, 4);
    EXPECT_NEAR(by, 99, 4);
    const double radius = 60.0 * 256 / 300;
    for (int direction = 0; direction < 8; direction++) {
        const double angle = direction * pi / 4;
        int previous = 127;
        for (double s : {0.2, 0.5, 0.8}) {
            const int x = 159 + int(s * radius * std::cos(angle)), y = 99 + int(s * radius * std::sin(angle));
            const int value = DrawingTarget[y * 320 + x];
            const double n = normalXY(x - 159, y - 99);
            const double expected = std::min(126.0, 127 * std::pow(1 - n / std::sqrt(2.0), 2));
            EXPECT_NEAR(value, expected, 8) << "direction " << direction << " at " << s;
            EXPECT_LT(value, previous) << "direction " << direction << " at " << s;
            previous = value;
        }
    }
    EXPECT_EQ(DrawingTarget[99 * 320 + 159 + 60], 0);  // outside the sphere
    ResetPhongTextureCache();
    MemTrackSweep();
}
