// The overlay and environment-map fillers of the span buffer, and the
// environment lookup table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "filler_fixture.h"
#include "raster/environment.h"
#include "raster/overlay.h"

namespace {

PatternTextures patterns;

uint8_t Background(int x, int y) { return uint8_t(x * 3 + y); }

void PaintBackground() {
    UseOffscreenBuffer();
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) DrawingTarget[y * 320 + x] = Background(x, y);
}

// The environment entry (u, v) of a normal, front or back by its z.
std::pair<int, int> Environment(int32_t nx, int32_t ny, int32_t nz) {
    BuildEnvironmentTable();
    auto entry = [](int32_t n) { return std::min((n >> 1) + 128, 255); };
    const uint8_t* e = EnvironmentTable + entry(ny) * 1024 + entry(nx) * 4;
    return nz >= 0 ? std::pair<int, int>{e[0], e[2]} : std::pair<int, int>{e[1], e[3]};
}

}  // namespace

TEST(TextureOverlayFill, RemapsWhatIsThereByTheCornersV) {
    // Row r of the table adds 1 + 2r to the pixel.
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) BlendTable[r * 256 + c] = uint8_t(c + 1 + 2 * r);
    // v = 0 at every corner: row 0 everywhere inside, nothing outside.
    PaintBackground();
    FillerPolygon flat({{20, 10, 0, 0}, {250, 50, 0, 0}, {60, 180, 0, 0}}, TextureOverlayFill);
    flat.Fill();
    for (const auto& [x, y, inside] : {std::tuple{60, 50, true}, {100, 100, true}, {10, 10, false}, {300, 190, false}})
        EXPECT_EQ(Pixel(x, y), uint8_t(Background(x, y) + (inside ? 1 : 0))) << x << "," << y;

    // v from 0 at the top to 248 at the bottom, across both side borders:
    // row v >> 3 grows by one every eight rows.
    PaintBackground();
    FillerPolygon ramp({{-100, 0, 0, 0}, {420, 0, 0, 0}, {160, 186, 0, 248}}, TextureOverlayFill);
    ramp.Fill();
    for (int y = 0; y < 180; y += 7) {
        const int row = y * 248 / 186 / 8;
        for (int x : {0, 160, 319}) {
            const int left = -100 + 260 * y / 186, right = 420 - 260 * y / 186;
            if (x < left + 2 || x > right - 2) continue;  // outside the triangle
            const int added = uint8_t(Pixel(x, y) - Background(x, y) - 1) / 2;
            EXPECT_NEAR(added, row, 1) << x << "," << y;
        }
    }
}

TEST(NormalOverlayFill, NormalsChooseRowsZeroTo32OfTheShadeTable) {
    // A table of exactly 33 rows (the sanitizer build catches a read past
    // it); row r sets the pixel to r.
    std::vector<uint8_t> shades(33 * 256);
    for (int r = 0; r < 33; r++)
        for (int c = 0; c < 256; c++) shades[r * 256 + c] = uint8_t(r);
    // ny from −256 on the left to 256 on the right, across both borders:
    // v = (ny + 256) >> 2 runs 0..128 and the row v >> 2 runs 0..32.
    PaintBackground();
    FillerPolygon t({{-100, 10, 0, 0, 256, 0, -256}, {420, 100, 0, 0, 256, 0, 256}, {-100, 190, 0, 0, 256, 0, -256}},
                    NormalOverlayFill);
    t.material.shadeTable = shades.data();
    t.Fill();
    for (int x = 0; x < 320; x += 9) {
        const double v = (x + 100) * 128.0 / 520;
        EXPECT_NEAR(Pixel(x, 100), v / 4 - 0.5, 1) << x;  // v >> 2 truncates
    }
    EXPECT_EQ(Pixel(5, 5), Background(5, 5));
}

TEST(EnvironmentTable, SphereMapOfBothHemispheres) {
    // Facing the viewer: the texture's centre; facing away: its left border.
    EXPECT_EQ(Environment(0, 0, 256), std::make_pair(128, 128));
    EXPECT_EQ(Environment(0, 0, -256).first, 0);
    EXPECT_EQ(Environment(0, 0, -256).second, 128);
    // u by the angle about the vertical axis: nx = 0.5 is 30 degrees from
    // the viewer on the front, 150 on the back; edge-on, a quarter turn.
    EXPECT_EQ(Environment(128, 0, 100).first, 149);
    EXPECT_EQ(Environment(128, 0, -100).first, 235);
    EXPECT_EQ(Environment(-128, 0, 100).first, 107);
    EXPECT_EQ(Environment(-256, 0, 0).first, 64);
    // v by the angle above or below: ny = 0.5 is 30 degrees down.
    EXPECT_EQ(Environment(0, 128, 100).second, 171);
    EXPECT_EQ(Environment(0, -256, 0).second, 0);
    for (int row = 0; row < 256; row++) {
        for (int column = 0; column < 256; column++) {
            const uint8_t* e = EnvironmentTable + row * 1024 + column * 4;
            const int dx = column - 128, dy = row - 128;
            // v is the same for both hemispheres and, inside the disc,
            // depends on the row only.
            ASSERT_EQ(e[2], e[3]) << row << "," << column;
            if (dx * dx + dy * dy < 128 * 128) {
                ASSERT_EQ(e[2], EnvironmentTable[row * 1024 + 128 * 4 + 2]) << row << "," << column;
            }
            // On and outside the silhouette both hemispheres meet.
            if (dx * dx + dy * dy >= 128 * 128) {
                ASSERT_EQ(e[0], e[1]) << row << "," << column;
            }
            // On the front u grows with x; on the back it runs the other way.
            if (column > 0 && dx * dx + dy * dy < 120 * 120 && dx * dx + (dy + 1) * (dy + 1) < 120 * 120) {
                ASSERT_GE(e[0], e[-4]) << row << "," << column;
                ASSERT_TRUE(uint8_t(e[-3] - e[1]) < 128) << row << "," << column;
            }
        }
        if (row > 0) {
            ASSERT_GE(EnvironmentTable[row * 1024 + 128 * 4 + 2], EnvironmentTable[(row - 1) * 1024 + 128 * 4 + 2]);
        }
    }
}

TEST(EnvironmentMapFill, ReadsTheTextureByTheNormalsInEitherDirection) {
    // nx falls from left to right, so u falls across every span, which is
    // then drawn from its right end; the picture must not depend on the
    // corner order. A normal of exactly 256 on an axis stays inside the table.
    const FillerCorner corners[] = {
        {30, 20, 0, 0, 256, 200, -60, 150},
        {290, 40, 0, 0, 256, -256, 0, 0},
        {260, 180, 0, 0, 256, -100, 120, 200},
        {50, 170, 0, 0, 256, 256, 90, 0},
    };
    std::vector<uint8_t> pictures[2];
    for (int order = 0; order < 2; order++) {
        ClearTarget(0);
        FillerPolygon p = order == 0
                              ? FillerPolygon({corners[0], corners[1], corners[2], corners[3]}, EnvironmentMapFill)
                              : FillerPolygon({corners[3], corners[2], corners[1], corners[0]}, EnvironmentMapFill);
        p.material.texture = patterns.byU;
        p.Fill();
        pictures[order] = Target();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // u falls monotonically along a row, from about the left corner's u to
    // about the right corner's.
    const int uLeft = Environment(256, 90, 0).first, uRight = Environment(-256, 0, 0).first;
    EXPECT_GT(uLeft, uRight + 60);
    for (int y = 60; y < 150; y += 10) {
        int first = -1, last = -1;
        for (int x = 0; x < 320; x++)
            if (Pixel(x, y)) {
                if (first >= 0) {
                    ASSERT_LE(Pixel(x, y), Pixel(last, y) + 1) << x << "," << y;
                } else {
                    first = x;
                }
                last = x;
            }
        ASSERT_GE(first, 0) << y;
        EXPECT_GT(Pixel(first, y), Pixel(last, y) + 40) << y;
        EXPECT_LE(Pixel(first, y), uLeft + 1) << y;
        EXPECT_GE(Pixel(last, y), uRight - 1) << y;
    }
}

TEST(EnvironmentPhongFill, LightsTheEnvironmentTexelByThePhongValue) {
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) BlendTable[r * 256 + c] = uint8_t(r + c);
    static uint8_t texture[65536], phong[65536];
    std::memset(texture, 0, sizeof texture);
    std::memset(phong, 0, sizeof phong);
    texture[128 * 256 + 128] = 40;  // the environment texel of a normal facing the viewer
    phong[64 * 256 + 64] = 7;       // its phong value
    // Five corners, all with the normal facing the viewer, one across the
    // left border.
    auto corner = [](int32_t x, int32_t y) { return FillerCorner{x, y, 0, 0, 256, 0, 0, 256}; };
    ClearTarget(0);
    FillerPolygon p({corner(-30, 20), corner(200, 10), corner(280, 100), corner(150, 190), corner(20, 150)},
                    EnvironmentPhongFill);
    p.material.texture = texture;
    p.material.secondTexture = phong;
    p.material.brightnessScale = 100;
    p.normal.z = -256;
    p.Fill();
    EXPECT_EQ(FaceBrightness, 100);
    // Row (100 / 2 + 7), column 40.
    int drawn = 0;
    for (int i = 0; i < 64000; i++)
        if (DrawingTarget[i]) {
            ASSERT_EQ(DrawingTarget[i], 97) << i % 320 << "," << i / 320;
            drawn++;
        }
    EXPECT_GT(drawn, 30000);
    EXPECT_EQ(Pixel(0, 60), 97);

    // Fewer than three corners draw nothing.
    ClearTarget(0);
    p.polygon.count = 2;
    p.Fill();
    EXPECT_EQ(Target(), std::vector<uint8_t>(64000, 0));
}
