// The sprite, the beam, the recording hooks, planar shadows and the light
// spot: called directly on polygons of given corners, and drawn over a flat
// scene through the whole pipeline (build/test-output/engine/sprite-*.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "data/memlib.h"
#include "display/vga.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "filler_fixture.h"
#include "raster/flat.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/sprite.h"
#include "raster/texture.h"

namespace {

// BlendTable[texel][pixel] = texel + pixel: what the fillers blended shows
// as the sum of texel and background.
void AddingBlendTable() {
    for (int t = 0; t < 256; t++)
        for (int p = 0; p < 256; p++) BlendTable[t * 256 + p] = uint8_t(std::min(t + p, 255));
}

// A 64 x 64 sprite whose texel tells its place: row i, column j -> i · 64 + j
// folded to a byte is ambiguous, so each test reads rows or columns alone.
struct Sprite {
    uint8_t byRow[4096], byColumn[4096];
    Sprite() {
        for (int i = 0; i < 64; i++)
            for (int j = 0; j < 64; j++) {
                byRow[i * 64 + j] = uint8_t(i + 1);
                byColumn[i * 64 + j] = uint8_t(j + 1);
            }
    }
};

FillerPolygon PointAt(int32_t sx, int32_t sy, int32_t z, FillFunction filler, const uint8_t* texture,
                      int32_t option = 0) {
    FillerPolygon p({{sx, sy, 0, 0, z}}, filler);
    p.material.texture = const_cast<uint8_t*>(texture);
    p.material.optionWord = option;
    return p;
}

// The bounding box of the non-zero pixels of the drawing target; empty: right < left.
struct Box {
    int left = 320, right = -1, top = 200, bottom = -1;
};
Box DrawnBox() {
    Box b;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (Pixel(x, y)) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

}  // namespace

TEST(GlowSpriteFill, SizeAndTextureFollowTheDepth) {
    AddingBlendTable();
    static Sprite sprite;
    // z = 2048: radius 32, one texel per pixel, the whole sprite once.
    for (const uint8_t* texture : {sprite.byRow, sprite.byColumn}) {
        ClearTarget();
        PointAt(100, 80, 2048, GlowSpriteFill, texture).Fill();
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                const bool inside = x >= 68 && x < 132 && y >= 48 && y < 112;
                const int expected = !inside ? 0 : texture == sprite.byRow ? y - 48 + 1 : x - 68 + 1;
                ASSERT_EQ(expected, Pixel(x, y)) << x << "," << y;
            }
    }
    // Cut at the left and the top: the texture starts at the cut-off texels.
    ClearTarget();
    PointAt(10, 5, 2048, GlowSpriteFill, sprite.byColumn).Fill();
    EXPECT_EQ(22 + 1, Pixel(0, 0));
    EXPECT_EQ(63 + 1, Pixel(41, 36));
    EXPECT_EQ(0, Pixel(42, 0));
    EXPECT_EQ(0, Pixel(0, 37));
    // z = 51, option 0: radius 1285 and a step of 6 (8.8): the screen shows
    // texels 26.. of the 64 across (1125 pixels cut at the left, 1185 at the top).
    struct Case {
        int32_t z, option;
        int x, y, row, column;
    };
    const Case cases[] = {
        {51, 0, 0, 0, 1185 * 6 >> 8, 1125 * 6 >> 8},
        {51, 0, 318, 198, (1185 + 198) * 6 >> 8, (1125 + 318) * 6 >> 8},
        // option 3: radius 160, step 51.
        {51, 3, 0, 0, 60 * 51 >> 8, 0},
        {51, 3, 318, 198, (60 + 198) * 51 >> 8, 318 * 51 >> 8},
    };
    for (const Case& c : cases) {
        for (const uint8_t* texture : {sprite.byRow, sprite.byColumn}) {
            ClearTarget();
            PointAt(160, 100, c.z, GlowSpriteFill, texture, c.option).Fill();
            EXPECT_EQ((texture == sprite.byRow ? c.row : c.column) + 1, Pixel(c.x, c.y)) << c.z << " " << c.option;
            // The last column and row of the clamped square stay undrawn.
            EXPECT_EQ(0, Pixel(319, c.y));
            EXPECT_EQ(0, Pixel(c.x, 199));
        }
    }
    // Too near, shrunk to nothing, or wholly off the screen: nothing drawn.
    const std::vector<uint8_t> empty(64000, 0);
    for (const auto& [x, y, z, option] : {std::tuple{160, 100, 50, 0},
                                          {160, 100, -300, 0},
                                          {160, 100, 70000, 0},
                                          {160, 100, 2048, 6},
                                          {-33, 100, 2048, 0},
                                          {352, 100, 2048, 0},
                                          {160, 232, 2048, 0},
                                          {160, -33, 2048, 0}}) {
        ClearTarget();
        PointAt(x, y, z, GlowSpriteFill, sprite.byRow, option).Fill();
        EXPECT_EQ(empty, Target()) << x << "," << y << " z " << z;
    }
}

TEST(GlowSpriteFill, WritesTheOffscreenBufferWhateverTheTarget) {
    AddingBlendTable();
    static Sprite sprite;
    static uint8_t other[65536];
    std::memset(OffscreenBuffer, 0, kOffscreenBytes);
    std::memset(other, 0, sizeof other);
    DrawingTarget = other;
    PointAt(100, 80, 2048, GlowSpriteFill, sprite.byRow).Fill();
    UseOffscreenBuffer();
    EXPECT_EQ(1, Pixel(100, 48));
    EXPECT_TRUE(std::all_of(other, other + 65536, [](uint8_t p) { return p == 0; }));
}

TEST(LightBeamFill, FansFromThePointTowardsTheTarget) {
    AddingBlendTable();
    // Texels inside u, v 2..63 hold 1, the rest 100: a beam reads only the square.
    static uint8_t texture[65536];
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) texture[v * 256 + u] = u >= 2 && u <= 63 && v >= 2 && v <= 63 ? 1 : 100;

    ClearTarget();
    SetBeamTarget(250, 100, 900);
    FillerPolygon beam = PointAt(50, 100, 400, LightBeamFill, texture);
    beam.points[0].x = 11;
    beam.points[0].y = -22;
    beam.Fill();
    EXPECT_EQ(11, lightPosition.x);
    EXPECT_EQ(-22, lightPosition.y);
    EXPECT_EQ(400, lightPosition.z);
    // Corners (231, 184) and (231, 16): about 25 degrees each way of the target.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) ASSERT_LE(Pixel(x, y), 1) << x << "," << y;
    const Box b = DrawnBox();
    EXPECT_NEAR(51, b.left, 1);
    EXPECT_NEAR(230, b.right, 1);
    EXPECT_NEAR(17, b.top, 2);
    EXPECT_NEAR(183, b.bottom, 2);
    EXPECT_EQ(1, Pixel(200, 100));
    EXPECT_EQ(1, Pixel(220, 40));
    EXPECT_EQ(0, Pixel(100, 40));
    EXPECT_EQ(0, Pixel(50, 100));  // the apex itself: a span's far end

    // Option word 1, a point behind the camera, or the target on the apex:
    // nothing drawn, the light recorded all the same.
    const std::vector<uint8_t> empty(64000, 0);
    struct Case {
        int32_t option, z, targetX, targetY;
    };
    for (const Case& c : {Case{1, 400, 250, 100}, Case{0, 0, 250, 100}, Case{0, -5, 250, 100}, Case{0, 400, 50, 100}}) {
        ClearTarget();
        lightPosition = {};
        SetBeamTarget(c.targetX, c.targetY, 900);
        FillerPolygon p = PointAt(50, 100, c.z, LightBeamFill, texture, c.option);
        p.points[0].x = 7;
        p.Fill();
        EXPECT_EQ(empty, Target()) << c.option << " " << c.z;
        EXPECT_EQ(7, lightPosition.x);
        EXPECT_EQ(c.z, lightPosition.z);
    }
    // Spans leave out their far end, whichever way they run: a beam running
    // off the right border is drawn from the border leftwards and stops short
    // of its apex; one running off the left border is drawn rightwards from
    // column 0 and stops short of its apex too.
    for (const auto& [apex, target, inward] : {std::tuple{300, 600, 1}, {20, -300, -1}}) {
        ClearTarget();
        SetBeamTarget(target, 100, 900);
        PointAt(apex, 100, 400, LightBeamFill, texture).Fill();
        EXPECT_EQ(0, Pixel(apex, 100)) << apex;
        EXPECT_EQ(1, Pixel(apex + inward, 100)) << apex;
        EXPECT_EQ(1, Pixel(inward > 0 ? 319 : 0, 100)) << apex;
    }
}

TEST(LightBeamFill, ReadsOnlyTheTexturesSixtyFourRows) {
    // The beam texture has 64 rows of 256 bytes. The walker's rounded steps
    // carry v a little past the corners' 63 on some long spans; whatever row
    // it forms must lie inside the texture. Rows 64 and up hold 100 here.
    AddingBlendTable();
    static uint8_t texture[65536];
    std::memset(texture, 1, 64 * 256);
    std::memset(texture + 64 * 256, 100, 192 * 256);
    struct Case {
        int32_t apexX, apexY, targetX, targetY;
    };
    // Beams from an apex left of the screen towards the lower right, where
    // spans cut at column 0 start far along their rows.
    for (const Case& c :
         {Case{-27, -1, 279, 164}, Case{-93, -4, 239, 167}, Case{-73, 11, 262, 197}, Case{-86, 55, 221, 235}}) {
        ClearTarget();
        SetBeamTarget(c.targetX, c.targetY, 900);
        PointAt(c.apexX, c.apexY, 400, LightBeamFill, texture).Fill();
        EXPECT_GT(std::count(DrawingTarget, DrawingTarget + 64000, uint8_t(1)), 10000) << c.apexX << "," << c.apexY;
        EXPECT_EQ(0, std::count(DrawingTarget, DrawingTarget + 64000, uint8_t(100))) << c.apexX << "," << c.apexY;
    }
}

TEST(RecordingHooks, RecordTheLightTheTargetAndThePlane) {
    ClearTarget();
    FillerPolygon p({{10, 20, 0, 0, 300}, {0, 0, 0, 0, 300}, {0, 0, 0, 0, 300}}, RecordLightFill);
    const int32_t view[3][3] = {{100, 50, 300}, {200, 50, 320}, {100, 150, 340}};
    for (int k = 0; k < 3; k++) p.points[k].x = view[k][0], p.points[k].y = view[k][1], p.points[k].z = view[k][2];
    p.Fill();
    EXPECT_EQ(100, lightPosition.x);
    EXPECT_EQ(50, lightPosition.y);
    EXPECT_EQ(300, lightPosition.z);
    p.material.filler = RecordBeamTargetFill;
    p.Fill();
    EXPECT_EQ(10, beamTarget.x);
    EXPECT_EQ(20, beamTarget.y);
    EXPECT_EQ(300, beamTarget.z);
    p.material.filler = RecordPlaneFill;
    p.Fill();
    // A = (100, 0, 20), B = (0, 100, 40): the normal A x B, through P1.
    EXPECT_DOUBLE_EQ(0 * 40 - 20 * 100, shadowPlane.pa);
    EXPECT_DOUBLE_EQ(20 * 0 - 100 * 40, shadowPlane.pb);
    EXPECT_DOUBLE_EQ(100 * 100 - 0 * 0, shadowPlane.pc);
    for (int k = 0; k < 3; k++)
        EXPECT_DOUBLE_EQ(0, shadowPlane.pa * view[k][0] + shadowPlane.pb * view[k][1] + shadowPlane.pc * view[k][2] +
                                shadowPlane.pd);
    EXPECT_EQ(std::vector<uint8_t>(64000, 0), Target());
}

namespace {

// BlendTable row 0: every pixel darkened to its half.
void HalvingRowZero() {
    for (int p = 0; p < 256; p++) BlendTable[p] = uint8_t(p / 2);
}

// The plane z = 1000 recorded from three of its points.
void RecordPlaneZ1000() {
    FillerPolygon plane({{0, 0}, {0, 0}, {0, 0}}, RecordPlaneFill);
    const int32_t view[3][3] = {{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}};
    for (int k = 0; k < 3; k++)
        plane.points[k].x = view[k][0], plane.points[k].y = view[k][1], plane.points[k].z = view[k][2];
    plane.Fill();
}

}  // namespace

TEST(PlanarShadow, ATriangleOnThePlaneShadowsItsOwnProjection) {
    HalvingRowZero();
    RecordPlaneZ1000();
    SetLightPosition(0, 0, 500);  // between the camera and the plane, on its normal
    const int32_t view[3][3] = {{-200, -100, 1000}, {300, -50, 1000}, {0, 250, 1000}};
    FillerPolygon caster({{0, 0}, {0, 0}, {0, 0}}, ShadowPhongFill);
    for (int k = 0; k < 3; k++)
        caster.points[k].x = view[k][0], caster.points[k].y = view[k][1], caster.points[k].z = view[k][2];
    ClearTarget(200);
    RenderPoints = caster.points;
    DrawPlanarShadow(caster.polygon);
    // The same triangle projected (focal 256, centre 160, 100) and filled by
    // the reference walker.
    std::vector<uint8_t> shadow = Target();
    ClearTarget(0);
    static uint8_t ones[65536];
    std::memset(ones, 1, sizeof ones);
    FillerPolygon projected({{160 - 51, 100 + 26}, {160 + 77, 100 + 13}, {160, 100 - 64}}, AffineTextureFill);
    projected.material.texture = ones;
    projected.Fill();
    int darkened = 0;
    for (int i = 0; i < 64000; i++) {
        ASSERT_EQ(DrawingTarget[i] ? 100 : 200, shadow[i]) << i % 320 << "," << i / 320;
        darkened += DrawingTarget[i];
    }
    EXPECT_GT(darkened, 5000);

    // The light on the plane's level at depth 0: a zero denominator, no shadow.
    SetLightPosition(0, 0, 0);
    shadowPlane = {0, 0, 1, 0};
    ClearTarget(200);
    RenderPoints = caster.points;
    DrawPlanarShadow(caster.polygon);
    EXPECT_EQ(std::vector<uint8_t>(64000, 200), Target());
}

TEST(PlanarShadow, ACornerWhoseShadowFallsBehindTheCameraCastsNone) {
    HalvingRowZero();
    // Each triangle has corner 0's shadow point behind the camera or in front
    // of it but nearer than the near plane (depth 50); its other two shadow
    // points lie well in front. Moving corner 0 to `inFront` puts all three
    // shadow points in front, and the same light and plane cast a shadow.
    struct Case {
        const char* what;
        VectorLong light;
        ShadowPlane plane;
        int32_t corner[3][3];
        int32_t inFront[3];
    };
    const Case cases[] = {
        // Floor y = −100, light above it: corner 0 near the camera sends its
        // shadow to depth −350.
        {"floor, behind", {0, 200, 1000}, {0, 1, 0, 100}, {{0, 0, 100}, {100, 0, 1200}, {-100, 0, 1200}}, {0, 0, 900}},
        // The same floor, corner 0's shadow at depth 10.
        {"floor, nearer than the near plane",
         {0, 200, 1000},
         {0, 1, 0, 100},
         {{0, 0, 340}, {100, 0, 1200}, {-100, 0, 1200}},
         {0, 0, 900}},
        // Corner 0 level with the light: its shadow lies at infinity behind the camera.
        {"floor, level with the light",
         {0, 200, 1000},
         {0, 1, 0, 100},
         {{0, 200, 100}, {100, 0, 1200}, {-100, 0, 1200}},
         {0, 0, 900}},
        // Wall x = 200, light left of it: corner 0's shadow at depth −600.
        {"wall, behind", {0, 0, 800}, {1, 0, 0, -200}, {{100, 0, 100}, {100, 50, 900}, {100, -50, 900}}, {100, 0, 700}},
    };
    for (const Case& c : cases) {
        for (const bool moved : {false, true}) {
            FillerPolygon caster({{0, 0}, {0, 0}, {0, 0}}, ShadowPhongFill);
            for (int k = 0; k < 3; k++) {
                const int32_t* p = moved && k == 0 ? c.inFront : c.corner[k];
                caster.points[k].x = p[0], caster.points[k].y = p[1], caster.points[k].z = p[2];
            }
            SetLightPosition(c.light.x, c.light.y, c.light.z);
            shadowPlane = c.plane;
            ClearTarget(200);
            RenderPoints = caster.points;
            DrawPlanarShadow(caster.polygon);
            const auto darkened = std::count(DrawingTarget, DrawingTarget + 64000, uint8_t(100));
            if (moved) {
                EXPECT_GT(darkened, 200) << c.what;
            } else {
                EXPECT_EQ(std::vector<uint8_t>(64000, 200), Target()) << c.what;
            }
        }
    }
}

TEST(PlanarShadow, ShadowComesFirstThenThePhongTriangle) {
    HalvingRowZero();
    RecordPlaneZ1000();
    // The light up and to the left: the shadow falls down and to the right
    // of the triangle, which floats at z = 700.
    SetLightPosition(-300, 300, 100);
    static uint8_t phong[65536];
    std::memset(phong, 77, sizeof phong);
    const int32_t view[3][3] = {{-100, 60, 700}, {60, 60, 700}, {-20, -60, 700}};
    FillerPolygon caster(
        {{160 - 37, 100 - 22, 0, 0, 700}, {160 + 22, 100 - 22, 0, 0, 700}, {160 - 7, 100 + 22, 0, 0, 700}},
        ShadowPhongFill);
    for (int k = 0; k < 3; k++) caster.points[k].x = view[k][0], caster.points[k].y = view[k][1];
    caster.material.secondTexture = phong;
    ClearTarget(200);
    caster.Fill();
    int lit = 0, shaded = 0;
    for (int i = 0; i < 64000; i++) {
        ASSERT_TRUE(DrawingTarget[i] == 200 || DrawingTarget[i] == 100 || DrawingTarget[i] == 77)
            << int(DrawingTarget[i]);
        lit += DrawingTarget[i] == 77;
        shaded += DrawingTarget[i] == 100;
    }
    EXPECT_GT(lit, 500);
    EXPECT_GT(shaded, 500);
    // The triangle's own centre is drawn over the shadow; the shadow lies right of and below it.
    EXPECT_EQ(77, Pixel(152, 92));
    EXPECT_EQ(100, Pixel(200, 120));
}

TEST(LightSpot, MovingRestoresTheOldCellsAndPaintingSetsFullOnes) {
    std::vector<uint8_t> stamp(4096);
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++)
            stamp[i * 64 + j] = uint8_t(std::max(0, 255 - 8 * (std::abs(i - 32) + std::abs(j - 32))));
    std::vector<uint8_t> target(65536), original(65536);
    for (int i = 0; i < 65536; i++) original[i] = uint8_t(i * 37 + 11);
    target = original;
    lightSpotPreviousX = lightSpotPreviousY = kNoLightSpot;

    MoveLightSpot(stamp.data(), target.data(), 100, 120);
    MoveLightSpot(stamp.data(), target.data(), 100, 120);
    // Held once: the second call took away what the first added.
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
            const int cell = (120 - 32 + i) * 256 + 100 - 32 + j;
            ASSERT_EQ(uint8_t(original[cell] + stamp[i * 64 + j]), target[cell]);
        }
    EXPECT_EQ(original[10], target[10]);
    // Moved across the corner of the target: the old place is as it was,
    // the cells off the target are skipped.
    MoveLightSpot(stamp.data(), target.data(), 5, 250);
    EXPECT_EQ(5, lightSpotPreviousX);
    EXPECT_EQ(250, lightSpotPreviousY);
    for (int i = 0; i < 65536; i++) {
        const int row = i / 256, column = i % 256;
        const int si = row - (250 - 32), sj = column - (5 - 32);
        const uint8_t add = si >= 0 && si < 64 && sj >= 0 && sj < 64 ? stamp[si * 64 + sj] : 0;
        ASSERT_EQ(uint8_t(original[i] + add), target[i]) << row << "," << column;
    }

    target = original;
    PaintLightSpot(stamp.data(), target.data(), 0, 0);
    for (int i = 0; i < 65536; i++) {
        const int si = i / 256 + 32, sj = i % 256 + 32;
        const bool full = si < 64 && sj < 64 && stamp[si * 64 + sj] == 255;
        ASSERT_EQ(full ? 255 : original[i], target[i]) << i;
    }
    lightSpotPreviousX = lightSpotPreviousY = kNoLightSpot;
}

namespace {

// Palette of the scene: 0..63 grey, 64..127 blue, 128..191 orange.
const uint8_t* SceneColours() {
    static uint8_t table[768];
    for (int i = 0; i < 256; i++) {
        const int level = i & 63, hue = i >> 6;
        const int rgb[4][3] = {
            {level, level, level}, {level / 4, level / 2, level}, {level, level * 3 / 4, level / 3}, {level, 0, level}};
        for (int c = 0; c < 3; c++) table[3 * i + c] = uint8_t(rgb[hue][c]);
    }
    return table;
}

// BlendTable of the scene: row 0 darkens the lit levels (24..63) of each
// ramp to the shadow levels (below 24), which it keeps, so that overlapping
// shadows darken once; row 1 leaves the pixel, rows t >= 2 light it in
// orange by t.
void SceneBlendTable() {
    for (int p = 0; p < 256; p++) {
        BlendTable[p] = uint8_t((p & 63) < 24 ? p : (p & 0xC0) | ((p & 63) * 2 / 5));
        BlendTable[256 + p] = uint8_t(p);
        for (int t = 2; t < 256; t++) BlendTable[t * 256 + p] = uint8_t(128 + std::min((p & 63) + t, 63));
    }
}

DefPolygon PointPolygon(int32_t point, int32_t material) {
    DefPolygon d = {};
    d.type = 1;
    d.material = material;
    d.normal = -1;
    d.point[0] = point;
    return d;
}

}  // namespace

// A checkered wall, a phong-shaded octahedron before it casting its shadow
// on the wall, and the light as a glowing sprite with a beam towards a point
// on the wall; the light, the beam's target and the wall's plane are
// recorded by hooks drawn before everything else.
TEST(SpriteScene, GlowBeamAndShadowOverAFlatScene) {
    SceneBlendTable();
    World* world = CreateWorld(30, 1900, 2700, 2700);
    UseOffscreenBuffer();
    std::memset(OffscreenBuffer, 0, kOffscreenBytes);

    static uint8_t checker[65536], glow[4096], beam[65536];
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) checker[v * 256 + u] = uint8_t(((u / 32 + v / 32) % 2) ? 30 : 40);
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
            const double d = std::hypot(i - 31.5, j - 31.5) / 32;
            glow[i * 64 + j] = uint8_t(d >= 1 ? 1 : 1 + 62 * std::pow(1 - d, 2.2));
        }
    // The beam's texture: bright along its axis (the diagonal u = v) and at
    // its apex, fading outwards.
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) {
            const double across = std::abs(u - v) / 61.0, along = (u + v - 4) / 122.0;
            beam[v * 256 + u] = uint8_t(1 + std::max(0.0, 30 * (1 - across) * (1 - 0.6 * along)));
        }
    uint8_t* phong = MakePhongTexture(3.0, 0, 63, 60.0, 64, 128, 256);

    // The hooks, drawn first: light point, beam target, a triangle of the wall's plane.
    TestMesh hooks;
    const VectorLong light = {-160, 90, 380};
    hooks.points = {light, {-600, -500, 1500}, {-1000, 700, 1500}, {1000, 700, 1500}, {-1000, -700, 1500}};
    hooks.polygons = {PointPolygon(0, 0), PointPolygon(1, 1)};
    hooks.Triangle(2, 3, 4, 2);
    hooks.materials.resize(3);
    hooks.materials[0].filler = RecordLightFill;
    hooks.materials[1].filler = RecordBeamTargetFill;
    hooks.materials[2].filler = RecordPlaneFill;
    AddObject(world, hooks.Finish(O1F_NoViewConeTest | O1F_NoBackSideCull | OBJ_BiasBackwards));

    TestMesh wall;
    wall.points = {{-1000, 700, 1500}, {1000, 700, 1500}, {-1000, -700, 1500}, {1000, -700, 1500}};
    wall.Triangle(0, 1, 2);
    wall.Triangle(1, 3, 2);
    const int32_t uv[2][3][2] = {{{0, 0}, {255, 0}, {0, 178}}, {{255, 0}, {255, 178}, {0, 178}}};
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++) wall.polygons[t].uv[k][0] = uv[t][k][0], wall.polygons[t].uv[k][1] = uv[t][k][1];
    Material wallMaterial = {};
    wallMaterial.texture = checker;
    wallMaterial.filler = AffineTextureFill;
    wall.materials = {wallMaterial};
    AddObject(world, wall.Finish(O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMaxPoint));

    // An octahedron of radius 120 at (40, −20, 900), its corner normals pointing outwards.
    TestMesh caster;
    const int32_t r = 120;
    caster.points = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    for (const VectorLong& p : caster.points)
        caster.cornerNormals.push_back({p.x * 255 / r, p.y * 255 / r, p.z * 255 / r});
    for (int a : {0, 1})
        for (int b : {2, 3})
            for (int c : {4, 5}) caster.Triangle(a, b, c);
    Material phongMaterial = {};
    phongMaterial.secondTexture = phong;
    phongMaterial.filler = ShadowPhongFill;
    caster.materials = {phongMaterial};
    Object* octahedron = caster.Finish(O1F_NoViewConeTest | O1F_NoBackSideCull);
    SetObjectPosition(octahedron, 40, -20, 900);
    SetObjectAngles(octahedron, 300 | (500 << 16), 200);
    AddObject(world, octahedron);

    // The light itself, drawn last: the sprite and the beam.
    TestMesh lamp;
    lamp.points = {light, light};
    lamp.polygons = {PointPolygon(0, 0), PointPolygon(1, 1)};
    Material spriteMaterial = {}, beamMaterial = {};
    spriteMaterial.texture = glow;
    spriteMaterial.optionWord = 2;  // radius (65536 / 380) >> 2 = 43
    spriteMaterial.filler = GlowSpriteFill;
    beamMaterial.texture = beam;
    beamMaterial.filler = LightBeamFill;
    lamp.materials = {beamMaterial, spriteMaterial};
    AddObject(world, lamp.Finish(O1F_NoViewConeTest | O1F_NoBackSideCull | OBJ_BiasForwards));

    ComputeWorldBounds(world);
    lightPosition = {};
    RenderWorld(world);
    WriteTargetPng("sprite-scene.png", SceneColours());

    // The hooks saw the light and the wall: the shadow lies on the wall, down
    // and to the right of the octahedron, away from the light.
    EXPECT_EQ(light.z, lightPosition.z);
    EXPECT_DOUBLE_EQ(-1500, shadowPlane.pd / shadowPlane.pc);
    int shaded = 0, glowing = 0, phongPixels = 0;
    int64_t shadedX = 0, shadedY = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t p = Pixel(x, y);
            if (p == 12 || p == 16) shaded++, shadedX += x, shadedY += y;
            glowing += p >= 128;
            phongPixels += p >= 64 && p < 128;
        }
    EXPECT_GT(shaded, 1000);
    EXPECT_GT(glowing, 1000);
    EXPECT_GT(phongPixels, 1000);
    // The light projects up and to the left of the octahedron (about 170, 105),
    // so its shadow's centre lies down and to the right of it.
    EXPECT_GT(shadedX / std::max(shaded, 1), 180);
    EXPECT_GT(shadedY / std::max(shaded, 1), 110);
    // The sprite's centre is the brightest orange.
    const int lx = 159 + light.x * 256 / light.z, ly = 99 - light.y * 256 / light.z;
    EXPECT_GE(Pixel(lx, ly), 128 + 60);
    DestroyWorld(world);
    MemFree(phong);
}
