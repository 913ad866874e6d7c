// Phong textures with their cache, and the three phong fillers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "data/memlib.h"
#include "filler_fixture.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"

namespace {

PatternTextures patterns;

// The normal component whose map coordinate is c (0..128).
int32_t NormalFor(int32_t c) { return 4 * c - 256; }

// A corner whose normal maps to (u, v).
FillerCorner NormalCorner(int32_t x, int32_t y, int32_t u, int32_t v) {
    return {x, y, 0, 0, 256, NormalFor(u), NormalFor(v), 200};
}

}  // namespace

TEST(MakePhongTexture, DiscBrightestAtTheCentre) {
    MemTrackBegin();
    const struct {
        double exponent;
        int32_t lower, upper;
        double scale;
        int32_t offset, size;
        int centre, corner;
    } cases[] = {
        {2.0, 0, 126, 127.0, 0, 128, 126, 0},    // 127 clamped to the upper bound
        {2.5, 16, 255, 256.0, 0, 256, 255, 16},  // the lower bound lifts the rim
        {2.0, 0, 31, 32.0, 100, 128, 131, 100},  // the offset adds to every value
        {0.9, 0, 127, 128.0, 0, 256, 127, 0},
    };
    for (const auto& c : cases) {
        const uint8_t* t = MakePhongTexture(c.exponent, c.lower, c.upper, c.scale, c.offset, c.size, 256);
        const int h = c.size / 2;
        EXPECT_EQ(t[h * 256 + h], c.centre) << c.exponent;
        EXPECT_EQ(t[0], c.corner) << c.exponent;
        EXPECT_LE(t[(c.size - 1) * 256 + c.size - 1], c.corner + 1) << c.exponent;  // just inside the corner
        // Falling with the distance from the centre, along a row and a diagonal.
        for (int k = h + 1; k < c.size; k++) {
            EXPECT_LE(t[h * 256 + k], t[h * 256 + k - 1]) << c.exponent << " column " << k;
            EXPECT_LE(t[k * 256 + k], t[(k - 1) * 256 + k - 1]) << c.exponent << " diagonal " << k;
        }
        EXPECT_LT(t[h * 256 + c.size - 1], c.centre);
        // The extra row (and column, where the row has room) continue the fall.
        EXPECT_LE(t[c.size * 256 + h], t[(c.size - 1) * 256 + h]) << c.exponent;
        if (c.size < 256) {
            EXPECT_LE(t[h * 256 + c.size], t[h * 256 + c.size - 1]) << c.exponent;
        }
    }
    MemTrackSweep();
}

// The fillers index 256 rows and columns (8 bits each): a coordinate just
// past the square's far edge reads that edge, one just below 0 (wrapping to
// 255) reads row or column 0.
TEST(MakePhongTexture, EveryTexelTheFillersCanAddressIsWritten) {
    void* dirty = std::malloc(70000);  // leaves garbage where the texture may be placed
    std::memset(dirty, 0xEE, 70000);
    std::free(dirty);
    const uint8_t* t = MakePhongTexture(2.0, 0, 126, 127.0, 5, 128, 256);
    auto edge = [](int k) { return k <= 128 ? k : k < 192 ? 128 : 0; };
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) ASSERT_EQ(t[v * 256 + u], t[edge(v) * 256 + edge(u)]) << u << "," << v;
    EXPECT_EQ(t[255 * 256 + 64], t[64]);
    EXPECT_EQ(t[64 * 256 + 129], t[64 * 256 + 128]);
    MemFree(const_cast<uint8_t*>(t));
}

TEST(PhongTexture, EqualParametersShareOneTexture) {
    MemTrackBegin();
    ResetPhongTextureCache();
    const int32_t nodes = PhongTextureNodes, hits = PhongTextureHits;
    uint8_t* first = PhongTexture(2.0, 0, 31, 32.0, 0, 128, 256);
    EXPECT_EQ(PhongTextureNodes, nodes + 1);
    const int blocks = MemTrackCount();
    EXPECT_EQ(PhongTexture(2.0, 0, 31, 32.0, 0, 128, 256), first);
    EXPECT_EQ(PhongTextureHits, hits + 1);
    EXPECT_EQ(PhongTextureNodes, nodes + 1);
    EXPECT_EQ(MemTrackCount(), blocks);  // nothing allocated for a hit

    // Any one parameter different: a texture of its own.
    std::vector<uint8_t*> others = {
        PhongTexture(2.5, 0, 31, 32.0, 0, 128, 256), PhongTexture(2.0, 1, 31, 32.0, 0, 128, 256),
        PhongTexture(2.0, 0, 30, 32.0, 0, 128, 256), PhongTexture(2.0, 0, 31, 32.5, 0, 128, 256),
        PhongTexture(2.0, 0, 31, 32.0, 9, 128, 256), PhongTexture(2.0, 0, 31, 32.0, 0, 64, 256),
        PhongTexture(2.0, 0, 31, 32.0, 0, 128, 320),
    };
    for (size_t i = 0; i < others.size(); i++) {
        EXPECT_NE(others[i], first) << i;
        for (size_t j = 0; j < i; j++) EXPECT_NE(others[i], others[j]) << i << " " << j;
    }
    EXPECT_EQ(PhongTextureNodes, nodes + 8);
    // Still found behind the newer ones.
    EXPECT_EQ(PhongTexture(2.0, 0, 31, 32.0, 0, 128, 256), first);

    // After a reset the same parameters make a new texture.
    ResetPhongTextureCache();
    EXPECT_NE(PhongTexture(2.0, 0, 31, 32.0, 0, 128, 256), first);
    ResetPhongTextureCache();
    MemTrackSweep();
}

TEST(PhongMapFill, NormalFacingTheViewerReadsTheCentre) {
    static uint8_t phong[65536];
    std::memset(phong, 1, sizeof phong);
    phong[64 * 256 + 64] = 77;
    ClearTarget(0);
    FillerPolygon t(
        {{20, 10, 0, 0, 256, 0, 0, -256}, {250, 60, 0, 0, 256, 0, 0, -256}, {90, 170, 0, 0, 256, 0, 0, 256}},
        PhongMapFill);
    t.material.secondTexture = phong;
    t.Fill();
    int drawn = 0;
    for (int i = 0; i < 64000; i++)
        if (DrawingTarget[i]) {
            ASSERT_EQ(DrawingTarget[i], 77) << i % 320 << "," << i / 320;
            drawn++;
        }
    EXPECT_GT(drawn, 10000);
}

TEST(PhongMapFill, MapsTheNormalsAcrossTheTriangle) {
    // Normal-derived u = x − 100 + du and v = y − 20 at every corner.
    const struct {
        const char* what;
        int32_t x[3], y[3];
        int32_t shift;  // added to the screen x of the corners
    } cases[] = {
        {"long edge left", {100, 220, 140}, {20, 60, 148}, 0},
        {"long edge right", {220, 100, 200}, {20, 60, 148}, 0},
        {"across the left border", {100, 220, 140}, {20, 60, 148}, -180},
        {"across the right border, long edge right", {220, 100, 200}, {20, 60, 148}, 160},
    };
    for (const auto& c : cases) {
        for (bool v : {false, true}) {
            ClearTarget(0);
            static uint8_t marker[65536];
            std::memset(marker, 1, sizeof marker);
            auto corner = [&](int k) { return NormalCorner(c.x[k] + c.shift, c.y[k], c.x[k] - 100, c.y[k] - 20); };
            FillerPolygon t({corner(0), corner(1), corner(2)}, PhongMapFill);
            t.material.secondTexture = marker;
            t.Fill();
            const std::vector<uint8_t> covered = Target();
            t.material.secondTexture = v ? patterns.byV : patterns.byU;
            t.Fill();
            int compared = 0;
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++) {
                    if (!covered[y * 320 + x]) continue;
                    const int expected = v ? y - 20 : x - c.shift - 100;
                    ASSERT_NEAR(Pixel(x, y), expected, 2) << c.what << (v ? " v" : " u") << " at " << x << "," << y;
                    compared++;
                }
            EXPECT_GT(compared, 1000) << c.what;
        }
    }
}

TEST(PhongMapFill, SpansStopBeforeTheRightEdgeColumn) {
    static uint8_t marker[65536];
    std::memset(marker, 1, sizeof marker);
    for (const bool longOnRight : {true, false}) {
        // Right edge vertical on column 200: the long edge, or the two short ones.
        ClearTarget(0);
        FillerPolygon t = longOnRight ? FillerPolygon({NormalCorner(200, 20, 100, 0), NormalCorner(80, 80, 0, 0),
                                                       NormalCorner(200, 150, 100, 0)},
                                                      PhongMapFill)
                                      : FillerPolygon({NormalCorner(80, 20, 0, 0), NormalCorner(200, 80, 100, 0),
                                                       NormalCorner(80, 150, 0, 0)},
                                                      PhongMapFill);
        t.material.secondTexture = patterns.byU;
        t.Fill();
        for (int y = 30; y < 140; y++) {
            EXPECT_EQ(Pixel(200, y), 0) << longOnRight << " row " << y;
            // The last column takes the long edge's u exactly.
            if (longOnRight) {
                EXPECT_EQ(Pixel(199, y), 100) << "row " << y;
            }
        }
        if (!longOnRight) {
            EXPECT_NE(Pixel(199, 80), 0);
        }
    }
    // Past the right border the span starts at 319 with u advanced to x = 320.
    ClearTarget(0);
    FillerPolygon cut({NormalCorner(400, 20, 100, 0), NormalCorner(200, 80, 0, 0), NormalCorner(400, 150, 100, 0)},
                      PhongMapFill);
    cut.material.secondTexture = patterns.byU;
    cut.Fill();
    for (int y = 50; y < 115; y++) EXPECT_NEAR(Pixel(319, y), 60, 1) << y;  // 100 − 80 / 2
    for (int y = 0; y < 200; y++) EXPECT_EQ(Pixel(0, y), 0) << y;
}

TEST(PhongTextureFill, FaceRowAndPhongValueChooseTheTableRow) {
    // Table entry (row, column 9) = row; other columns 0.
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) BlendTable[r * 256 + c] = c == 9 ? uint8_t(r) : 0;
    static uint8_t texture[65536], phong[65536];
    std::memset(texture, 9, sizeof texture);
    const struct {
        int32_t z, brightness;
        uint8_t phong;
        int row;
    } cases[] = {
        {256, 127, 0, 127},  {256, 128, 0, 0},     // 32,768 masks to row 0
        {-256, 127, 0, 127}, {100, 200, 0, 78},    // 20,000 & 0x7F00
        {256, 127, 5, 132},  {256, 127, 200, 71},  // past row 255 the table wraps
    };
    for (const auto& c : cases) {
        std::memset(phong, c.phong, sizeof phong);
        ClearTarget(0);
        FillerPolygon t({{20, 10}, {250, 60}, {90, 170}}, PhongTextureFill);
        t.normal.z = c.z;
        t.material.brightnessScale = c.brightness;
        t.material.texture = texture;
        t.material.secondTexture = phong;
        t.Fill();
        EXPECT_EQ(Pixel(100, 60), c.row) << c.z << " · " << c.brightness << " + " << int(c.phong);
    }
}

TEST(PhongTextureFill, TextureAndPhongCoordinatesRunTogether) {
    // Row 0 of the table passes the texel through; the rows above add 100.
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) BlendTable[r * 256 + c] = uint8_t(r == 0 ? c : 100 + r);
    static uint8_t zero[65536];
    auto corner = [](int32_t x, int32_t y) {
        FillerCorner k = NormalCorner(x, y, x - 100, y - 20);
        k.u = x - 100;  // texture u follows the screen too
        k.v = 3;
        return k;
    };
    for (int32_t shift : {0, -150}) {
        ClearTarget(0);
        FillerPolygon t({corner(100, 20), corner(220, 60), corner(140, 148)}, PhongTextureFill);
        for (auto& p : t.points) p.sx += shift;
        t.normal.z = 0;
        t.material.texture = patterns.byU;
        t.material.secondTexture = zero;
        t.Fill();
        EXPECT_NEAR(Pixel(150 + shift, 70), 50, 1);
        EXPECT_NEAR(Pixel(std::max(0, 115 + shift), 40), 15 - std::min(0, 115 + shift), 1);
        // The phong coordinate: texture 0, phong value u ≥ 1 → row 100 + u.
        t.material.texture = zero;
        t.material.secondTexture = patterns.byU;
        t.Fill();
        EXPECT_NEAR(Pixel(150 + shift, 70), 150, 1);
    }
}

TEST(PhongBrightFill, ClockwisePolygonsOnlyAndNeverColumn319) {
    static uint8_t phong[65536];
    std::memset(phong, 10, sizeof phong);
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> corners;
        int firstRow, lastRow, firstColumn, lastColumn;  // drawn; lastRow < firstRow: nothing
    } cases[] = {
        {"clockwise square", {{10, 10}, {100, 10}, {100, 60}, {10, 60}}, 10, 60, 10, 99},
        {"counter-clockwise square", {{10, 10}, {10, 60}, {100, 60}, {100, 10}}, 0, -1, 0, -1},
        {"past the right border", {{200, 10}, {400, 10}, {400, 60}, {200, 60}}, 10, 60, 200, 318},
        {"past the left border", {{-50, 10}, {40, 10}, {40, 60}, {-50, 60}}, 10, 60, 0, 39},
        {"past top and bottom", {{10, -20}, {100, -20}, {100, 250}, {10, 250}}, 0, 199, 10, 99},
        {"one row high", {{10, 10}, {100, 10}, {100, 10}}, 0, -1, 0, -1},
        // The apex row has no width: its left and right x are both column 10.
        {"clockwise triangle", {{10, 10}, {100, 60}, {10, 60}}, 11, 60, 10, 99},
    };
    for (const auto& c : cases) {
        ClearTarget(0);
        std::initializer_list<FillerCorner> none = {};
        FillerPolygon p(none, PhongBrightFill);
        p.polygon.count = int32_t(c.corners.size());
        for (size_t k = 0; k < c.corners.size(); k++) {
            p.points[k] = {0, 0, 256, 0, 0, 256, c.corners[k].first, c.corners[k].second, 1};
            p.polygon.corner[k].point = int32_t(k);
        }
        p.material.secondTexture = phong;
        p.material.brightnessScale = 100;
        p.normal.z = -256;  // brightness byte 100
        p.Fill();
        int first = 200, last = -1, left = 320, right = -1;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                if (Pixel(x, y)) {
                    ASSERT_EQ(Pixel(x, y), 110) << c.what << " at " << x << "," << y;
                    first = std::min(first, y), last = std::max(last, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        if (c.lastRow < c.firstRow) {
            EXPECT_EQ(last, -1) << c.what;
            continue;
        }
        EXPECT_EQ(first, c.firstRow) << c.what;
        EXPECT_EQ(last, c.lastRow) << c.what;
        EXPECT_EQ(left, c.firstColumn) << c.what;
        EXPECT_EQ(right, c.lastColumn) << c.what;
    }
}

// Near-plane clipping makes quadrilaterals, which the draw loop fans into
// (0, 1, 2) and (0, 2, 3) from the same record: the filler must leave the
// slot behind the last corner alone, or the second triangle draws nothing.
TEST(PhongBrightFill, FannedQuadrilateralDrawsBothTriangles) {
    static uint8_t phong[65536];
    std::memset(phong, 10, sizeof phong);
    World* world = CreateWorld(30, 8, 8, 8);
    Object object = {};
    object.flags = O1F_NoBackSideCull;
    Material material = {};
    material.secondTexture = phong;
    material.filler = PhongBrightFill;
    VectorLong normal = {0, 0, 256};
    const int32_t corners[4][2] = {{10, 10}, {100, 10}, {100, 60}, {10, 60}};  // clockwise
    for (int k = 0; k < 4; k++) world->points[k] = {0, 0, 256, 0, 0, 256, corners[k][0], corners[k][1], 1};
    WorldPolygon quad = {};
    quad.count = 4;
    for (int k = 0; k < 4; k++) quad.corner[k].point = k;
    quad.corner[4].point = 7;  // a slot the fan moves down but never draws
    quad.material = &material;
    quad.faceNormal = &normal;
    quad.object = &object;
    world->polygons[0] = quad;
    ClearTarget(0);
    CurrentWorld = world;
    RenderPoints = world->points;
    RenderPolygons = world->polygons;
    const SortEntry entry = {0, 0};
    DrawPolygons(&entry, 1);
    CurrentWorld = nullptr;
    int drawn = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) drawn += Pixel(x, y) != 0;
    EXPECT_EQ(drawn, 51 * 90);  // rows 10..60, columns 10..99: the whole square
    DestroyWorld(world);
}

TEST(PhongBrightFill, MapsTheNormalsAndAddsTheBrightness) {
    for (int32_t shift : {0, -150}) {
        auto corner = [&](int32_t x, int32_t y) { return NormalCorner(x + shift, y, x - 100, y - 20); };
        for (bool v : {false, true}) {
            ClearTarget(0);
            // Clockwise on the screen; five corners.
            FillerPolygon t({corner(100, 20), corner(220, 30), corner(225, 120), corner(160, 148), corner(105, 100)},
                            PhongBrightFill);
            t.material.secondTexture = v ? patterns.byV : patterns.byU;
            t.material.brightnessScale = 20;
            t.normal.z = 256;  // brightness byte 20
            t.Fill();
            int compared = 0;
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++)
                    if (Pixel(x, y)) {
                        const int expected = 20 + (v ? y - 20 : x - shift - 100);
                        ASSERT_NEAR(Pixel(x, y), expected, 2) << shift << (v ? " v" : " u") << " at " << x << "," << y;
                        compared++;
                    }
            EXPECT_GT(compared, shift ? 1000 : 9000);
        }
    }
}
