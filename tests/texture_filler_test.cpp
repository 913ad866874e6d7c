// The affine and perspective texture fillers, called directly on triangles
// of given screen corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine_fixture.h"
#include "filler_fixture.h"
#include "raster/perspective.h"
#include "raster/texture.h"
#include "raster/walker.h"

namespace {

PatternTextures patterns;

// A triangle whose texture coordinates are a plain offset of the screen
// position: u = x + du, v = y + dv at every corner (and so everywhere).
FillerPolygon OffsetTriangle(const int32_t (&x)[3], const int32_t (&y)[3], int32_t du, int32_t dv, int32_t z,
                             FillFunction filler) {
    return FillerPolygon({{x[0], y[0], x[0] + du, y[0] + dv, z},
                          {x[1], y[1], x[1] + du, y[1] + dv, z},
                          {x[2], y[2], x[2] + du, y[2] + dv, z}},
                         filler);
}

struct OffsetCase {
    const char* what;
    int32_t x[3], y[3];
    int32_t du, dv;
};

const OffsetCase kOffsetCases[] = {
    {"long edge left", {20, 200, 90}, {10, 60, 150}, 5, -10},
    {"long edge right", {200, 20, 150}, {10, 60, 150}, 0, 0},
    {"across the left border", {-80, 100, 40}, {20, 90, 180}, 100, 0},
    {"across the right border", {250, 420, 300}, {30, 100, 190}, -200, 10},
    {"across the top", {40, 260, 120}, {-70, 40, 120}, 0, 80},
    {"across the bottom", {40, 260, 120}, {120, 170, 260}, 0, -100},
    {"wrapping past 255 in u and v", {10, 300, 100}, {5, 60, 190}, 150, 180},
};

// Draws the case with both pattern textures; every pixel must show its own
// coordinates within tolerance. Returns the pixels compared.
int CheckOffsetTexels(const OffsetCase& c, FillFunction filler, int32_t z, int tolerance) {
    int compared = 0;
    for (int axis = 0; axis < 2; axis++) {
        ClearTarget(0);
        FillerPolygon t = OffsetTriangle(c.x, c.y, c.du, c.dv, z, filler);
        static uint8_t marker[65536];
        std::memset(marker, 1, sizeof marker);
        t.material.texture = marker;
        t.Fill();
        const std::vector<uint8_t> covered = Target();
        t.material.texture = axis == 0 ? patterns.byU : patterns.byV;
        t.Fill();
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                if (!covered[y * 320 + x]) continue;
                const int expected = axis == 0 ? x + c.du : y + c.dv;
                EXPECT_LE(WrapDistance(Pixel(x, y), expected), tolerance)
                    << c.what << (axis ? " v" : " u") << " at " << x << "," << y;
                if (WrapDistance(Pixel(x, y), expected) > tolerance) return compared;
                compared++;
            }
    }
    return compared;
}

}  // namespace

TEST(TexelOffset, TakesVFromTheTopByteAndUFromTheSecond) {
    const struct {
        uint32_t c, offset;
    } kCases[] = {{0x00000000, 0x0000}, {0xFFFFFFFF, 0xFFFF}, {0x12345678, 0x1256}, {0xAB00CD00, 0xABCD},
                  {0x00FF00FF, 0x0000}, {0x80008000, 0x8080}, {0x01000100, 0x0101}, {0xFE7FFF80, 0xFEFF}};
    for (const auto& k : kCases) EXPECT_EQ(TexelOffset(k.c), k.offset) << std::hex << k.c;
    // The x86-64 form against the written-out one across the whole range.
    for (uint64_t c = 0; c < (uint64_t(1) << 32); c += 4099) {
        const uint32_t w = uint32_t(c);
        ASSERT_EQ(TexelOffset(w), ((w >> 16) & 0xFF00) | ((w >> 8) & 0xFF)) << std::hex << w;
    }
}

TEST(AffineTextureFill, EveryPixelShowsItsTexel) {
    // Gradients truncated to 1/256 texel drift by up to a texel over a long span.
    for (const OffsetCase& c : kOffsetCases) EXPECT_GT(CheckOffsetTexels(c, AffineTextureFill, 256, 2), 4000) << c.what;
}

TEST(AffineTextureFill, LongEdgeOnTheRightStartsEachSpan) {
    // The long edge is vertical on the right with u = 100 all along it, the
    // middle corner has u = 0 on the left: u falls by 1/2 per pixel leftwards.
    ClearTarget(0);
    FillerPolygon inside({{200, 20, 100, 0}, {0, 80, 0, 0}, {200, 150, 100, 0}}, AffineTextureFill);
    inside.material.texture = patterns.byU;
    inside.Fill();
    for (int y = 21; y < 150; y++) EXPECT_EQ(Pixel(200, y), 100) << y;
    for (int y = 30; y < 140; y++) EXPECT_NEAR(Pixel(180, y), 90, 1) << y;
    // Moved right by 200, past column 319: the span starts at 319 with the
    // long edge's u advanced by 81 pixels, 100 − 40.5.
    ClearTarget(0);
    FillerPolygon cut({{400, 20, 100, 0}, {200, 80, 0, 0}, {400, 150, 100, 0}}, AffineTextureFill);
    cut.material.texture = patterns.byU;
    cut.Fill();
    for (int y = 50; y < 115; y++) EXPECT_NEAR(Pixel(319, y), 59, 1) << y;  // rows reaching column 319
    // Nothing spills into the next row's first columns.
    for (int y = 0; y < 200; y++) EXPECT_EQ(Pixel(0, y), 0) << y;
}

TEST(TransparentTextureTriangle, TexelZeroKeepsTheBackground) {
    // Stripes of 16 columns, texel 0 and texel u in turn; v stays 7, and a
    // texture read with u and v exchanged would be all background.
    static uint8_t stripes[65536];
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) stripes[v * 256 + u] = ((u >> 4) & 1) ? uint8_t(u) : 0;
    ClearTarget(99);
    TransparentTextureTriangle({10, 10, 7, 0}, {250, 10, 7, 240}, {10, 190, 7, 0}, stripes);
    int background = 0, texels = 0;
    for (int y = 12; y < 180; y++)
        for (int x = 12; x < 250 - (y - 10) * 240 / 180 - 2; x++) {
            const int u = x - 10;
            if ((u & 15) == 0 || (u & 15) == 15) continue;  // stripe borders
            if ((u >> 4) & 1) {
                EXPECT_NEAR(Pixel(x, y), u, 1) << x << "," << y;
                texels++;
            } else {
                EXPECT_EQ(Pixel(x, y), 99) << x << "," << y;
                background++;
            }
        }
    EXPECT_GT(background, 5000);
    EXPECT_GT(texels, 5000);
    EXPECT_EQ(Pixel(5, 5), 99);
}

TEST(PictureBlendFillers, ReadBothPicturesThroughTheRowTable) {
    BuildRowOffsetTable();
    // First picture: its column number; second: its row number, 222 on the
    // row after the picture. The table mixes both with distinct weights.
    std::vector<uint8_t> first(kBlendPictureBytes), second(kBlendPictureBytes);
    for (size_t i = 0; i < first.size(); i++) {
        first[i] = uint8_t(i % 320);
        second[i] = i / 320 < 200 ? uint8_t(i / 320) : 222;
    }
    for (int s = 0; s < 256; s++)
        for (int f = 0; f < 256; f++) BlendTable[s * 256 + f] = uint8_t(f * 7 + s * 13);
    const struct {
        int32_t u, v;
        int column, row;  // of the pictures
    } cases[] = {{0, 0, 32, 0}, {255, 199, 287, 199}, {10, 200, 42, 222}, {10, 255, 42, 222}, {100, 77, 132, 77}};
    for (FillFunction filler : {PictureBlendFill, PerspectivePictureBlendFill}) {
        for (const auto& c : cases) {
            ClearTarget(0);
            FillerPolygon t({{30, 20, c.u, c.v, 300}, {200, 40, c.u, c.v, 900}, {60, 170, c.u, c.v, 500}}, filler);
            SetBlendPictures(t.material, first, second);
            t.Fill();
            EXPECT_EQ(Pixel(80, 70), uint8_t(c.column * 7 + c.row * 13)) << c.u << "," << c.v;
        }
    }
}

TEST(PictureBlendFillers, PicturesTooSmallForRow200AreRefused) {
    std::vector<uint8_t> enough(kBlendPictureBytes), short_(kBlendPictureBytes - 1);
    Material m = {};
    SetBlendPictures(m, enough, enough);
    EXPECT_EQ(m.texture, enough.data());
    EXPECT_EQ(m.secondTexture, enough.data());
    EXPECT_ENGINE_EXIT(SetBlendPictures(m, enough, short_), "GUError: blend picture of 64287 bytes, needs 64288");
    EXPECT_ENGINE_EXIT(SetBlendPictures(m, short_, enough), "GUError: blend picture of 64287 bytes");
}

TEST(PerspectiveTextureFill, AtEqualDepthItDrawsTheAffineTexels) {
    // Steps are exact only every 16 pixels and truncated to 1/256 texel in
    // between, so a texel may differ by one or two.
    for (const OffsetCase& c : kOffsetCases) {
        EXPECT_GT(CheckOffsetTexels(c, PerspectiveTextureFill, 700, 2), 4000) << c.what;
        // Coverage: the same pixels as the affine filler up to the edges'
        // precision.
        static uint8_t marker[65536];
        std::memset(marker, 1, sizeof marker);
        ClearTarget(0);
        FillerPolygon a = OffsetTriangle(c.x, c.y, 0, 0, 700, AffineTextureFill);
        a.material.texture = marker;
        a.Fill();
        const std::vector<uint8_t> affine = Target();
        ClearTarget(0);
        FillerPolygon p = OffsetTriangle(c.x, c.y, 0, 0, 700, PerspectiveTextureFill);
        p.material.texture = marker;
        p.Fill();
        int differing = 0, drawn = 0;
        for (int i = 0; i < 64000; i++) {
            differing += affine[i] != DrawingTarget[i];
            drawn += affine[i];
        }
        EXPECT_LT(differing, drawn / 100 + 20) << c.what;
    }
}

namespace {

// The texture coordinate at a screen point of a triangle, exact in
// perspective: coordinates over depth interpolated linearly on the screen.
double ProjectiveCoordinate(const FillerCorner (&k)[3], double x, double y, bool v) {
    const double d = double(k[1].y - k[2].y) * (k[0].x - k[2].x) + double(k[2].x - k[1].x) * (k[0].y - k[2].y);
    const double a = (double(k[1].y - k[2].y) * (x - k[2].x) + double(k[2].x - k[1].x) * (y - k[2].y)) / d;
    const double b = (double(k[2].y - k[0].y) * (x - k[2].x) + double(k[0].x - k[2].x) * (y - k[2].y)) / d;
    const double w[3] = {a, b, 1 - a - b};
    double q = 0, r = 0;
    for (int i = 0; i < 3; i++) {
        q += w[i] * (v ? k[i].v : k[i].u) / k[i].z;
        r += w[i] / double(k[i].z);
    }
    return q / r;
}

}  // namespace

TEST(PerspectiveTextureFill, CoordinatesAreDividedByDepth) {
    const struct {
        const char* what;
        FillerCorner k[3];
    } cases[] = {
        {"long edge right", {{20, 10, 0, 0, 100}, {300, 30, 250, 40, 400}, {60, 190, 30, 250, 150}}},
        {"long edge left", {{300, 10, 0, 0, 400}, {20, 80, 250, 40, 100}, {260, 190, 30, 250, 150}}},
        // Spans start at column 0 with the coordinates of column 0.
        {"across the left border", {{-200, 10, 0, 0, 100}, {300, 30, 250, 40, 400}, {-100, 190, 30, 250, 150}}},
        {"across the top and right", {{20, -90, 0, 0, 100}, {500, 30, 250, 40, 400}, {60, 190, 30, 250, 150}}},
    };
    for (const auto& c : cases) {
        int compared = 0, affineOff = 0;
        for (bool v : {false, true}) {
            ClearTarget(0);
            FillerPolygon p({c.k[0], c.k[1], c.k[2]}, PerspectiveTextureFill);
            p.material.texture = v ? patterns.byV : patterns.byU;
            p.Fill();
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++) {
                    const double expected = ProjectiveCoordinate(c.k, x, y, v);
                    // Only pixels well inside the triangle: the edges start at
                    // whole pixels.
                    if (!Pixel(x, y) || expected < 3 || expected > 247) continue;
                    const double deeper = ProjectiveCoordinate(c.k, x + 2, y + 2, v);
                    const double shallower = ProjectiveCoordinate(c.k, x - 2, y - 2, v);
                    if (std::abs(deeper - shallower) > 12) continue;
                    // Within a block of 16 pixels the map is linear between
                    // two exact ends: a few texels off where u runs fast.
                    EXPECT_NEAR(Pixel(x, y), expected, 4) << c.what << (v ? " v" : " u") << " at " << x << "," << y;
                    compared++;
                }
            ClearTarget(0);
            FillerPolygon a({c.k[0], c.k[1], c.k[2]}, AffineTextureFill);
            a.material.texture = v ? patterns.byV : patterns.byU;
            a.Fill();
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++)
                    if (Pixel(x, y) && std::abs(Pixel(x, y) - ProjectiveCoordinate(c.k, x, y, v)) > 20) affineOff++;
        }
        EXPECT_GT(compared, 10000) << c.what;
        // The depths are far enough apart that an affine map is visibly off.
        EXPECT_GT(affineOff, 1000) << c.what;
    }
}

TEST(PerspectiveFillers, TextureFillDrawsTheRightEndColumnAndPictureBlendStopsBeforeIt) {
    BuildRowOffsetTable();
    std::memset(BlendTable, 1, sizeof BlendTable);
    static uint8_t marker[65536];
    std::memset(marker, 1, sizeof marker);
    std::vector<uint8_t> picture(kBlendPictureBytes, 1);
    // Right edge on column 200, then past the screen's right border.
    for (int32_t right : {200, 400}) {
        for (FillFunction filler : {PerspectiveTextureFill, PerspectivePictureBlendFill}) {
            ClearTarget(0);
            FillerPolygon t({{50, 10, 0, 0, 300}, {right, 10, 255, 0, 500}, {right, 150, 255, 255, 800}}, filler);
            t.material.texture = marker;
            if (filler == PerspectivePictureBlendFill) SetBlendPictures(t.material, picture, picture);
            t.Fill();
            const int last = filler == PerspectiveTextureFill ? std::min(right, 319) : std::min(right - 1, 319);
            // Rows 20..100 reach the right edge or the screen's border.
            for (int y = 20; y < 100; y++) {
                EXPECT_EQ(Pixel(last, y), 1) << right << " row " << y;
                if (last < 319) {
                    EXPECT_EQ(Pixel(last + 1, y), 0) << right << " row " << y;
                }
                EXPECT_EQ(Pixel(0, y + 1), 0) << right << " row " << y;
            }
        }
    }
}

TEST(PerspectiveFogTextureFill, TableRowFallsWithDepth) {
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) BlendTable[r * 256 + c] = c == 3 ? uint8_t(r) : 0;
    static uint8_t texture[65536];
    std::memset(texture, 3, sizeof texture);
    const struct {
        int32_t z, option, row;
    } cases[] = {
        {100, 0, 127},
        {255, 0, 127},
        {256, 0, 126},
        {1000, 0, 124},
        {300, 2, 123},                   // depth 1200
        {300, 0x22, 123},                // only the low five bits count
        {5000, 3, (-7233 >> 8) & 0xFF},  // depth 40,000: past the rows of light
    };
    for (const auto& c : cases) {
        ClearTarget(0);
        FillerPolygon t({{20, 20, 0, 0, c.z}, {250, 40, 0, 0, c.z}, {60, 180, 0, 0, c.z}}, PerspectiveFogTextureFill);
        t.material.texture = texture;
        t.material.optionWord = c.option;
        t.Fill();
        EXPECT_EQ(Pixel(80, 80), c.row) << c.z << " << " << c.option;
    }

    // Depth growing from left to right along every row: the row falls.
    ClearTarget(0);
    FillerPolygon ramp({{10, 20, 0, 0, 256}, {300, 20, 0, 0, 2560}, {10, 180, 0, 0, 256}}, PerspectiveFogTextureFill);
    ramp.material.texture = texture;
    ramp.Fill();
    for (int y = 25; y < 170; y += 5) {
        EXPECT_NEAR(Pixel(10, y), 126, 1) << y;
        for (int x = 11; x < 300 - (y - 20) * 290 / 160 - 1; x++)
            ASSERT_LE(Pixel(x, y), Pixel(x - 1, y)) << x << "," << y;
    }
    // There 1 / z is 0.966 of the way from 1 / 256 to 1 / 2560: z = 1956.
    EXPECT_NEAR(Pixel(290, 22), (32767 - 1956) >> 8, 1);

    // It draws into the off-screen buffer even when the target is elsewhere.
    ClearTarget(0);
    std::vector<uint8_t> elsewhere(64000, 0);
    DrawingTarget = elsewhere.data();
    FillerPolygon t({{20, 20, 0, 0, 100}, {250, 40, 0, 0, 100}, {60, 180, 0, 0, 100}}, PerspectiveFogTextureFill);
    t.material.texture = texture;
    t.Fill();
    UseOffscreenBuffer();
    EXPECT_EQ(elsewhere, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(OffscreenBuffer[80 * 320 + 80], 127);
}
