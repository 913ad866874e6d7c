// The effect triangle renderer and the shatter built on it: rotation and
// projection, the scanner's sides and clipping, and the shards' grid, textures
// and motion.
#include "raster/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/vga.h"
#include "positions/shared/shatter.h"

namespace {

EffectVertex At(int32_t x, int32_t y, int32_t a = 0, int32_t b = 0) {
    EffectVertex p{};
    p.screenX = x;
    p.screenY = y;
    p.valueA = a;
    p.valueB = b;
    return p;
}

// A texture whose texel (row, column) tells both: row in the high 4 bits, column in the low.
std::vector<uint8_t> CoordinateTexture() {
    std::vector<uint8_t> texture(65536);
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) texture[r * 256 + c] = uint8_t((r / 16) << 4 | (c / 16));
    return texture;
}

// A 320 x 200 target filled with 0xEE, the effect renderer pointed at it.
struct Canvas {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200, 0xEE);
    Canvas() {
        SetEffectTarget(320, 200, pixels.data());
        EffectTopClip = 0;
        EffectBottomLimit = 200;
    }
    uint8_t& operator()(int x, int y) { return pixels[size_t(y) * 320 + x]; }
    int Drawn() const {
        return int(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0xEE; }));
    }
};

}  // namespace

TEST(EffectRenderer, RotationAndProjection) {
    EffectVertex p[2] = {};
    p[0].baseX = 3000, p[0].baseY = -7000, p[0].baseZ = 11000;
    p[1].baseX = 1024, p[1].baseY = 0, p[1].baseZ = 0;
    RotateEffectPoints(p, 2, 0, 0, 0);
    EXPECT_EQ(3000 * 1024, p[0].transformedX);
    EXPECT_EQ(-7000 * 1024, p[0].transformedY);
    EXPECT_EQ(11000 * 1024, p[0].transformedZ);
    // A quarter turn of the third angle takes x to y.
    RotateEffectPoints(p + 1, 1, 0, 0, 256);
    EXPECT_EQ(0, p[1].transformedX);
    EXPECT_EQ(-1024 * 1024, p[1].transformedY);
    EXPECT_EQ(0, EffectSineTable[0]);
    EXPECT_EQ(1024, EffectSineTable[256]);
    EXPECT_EQ(-1024, EffectSineTable[768]);
    EXPECT_EQ(EffectSineTable[0], EffectSineTable[1024]);

    const int32_t saved = projectionDistance;
    projectionDistance = 1 << 20;
    struct Case {
        int32_t x, y, z;
        int32_t screenX, screenY;  // -1: keeps the previous position
    } cases[] = {
        {100 * 1024, -50 * 1024, 0, 160 + 100, 100 - 50},  // on the picture plane: one pixel per 1024
        {100 * 1024, 0, 1 << 20, 160 + 50, 100},           // twice as far: half the size
        {0, 3000 * 1024, 0, 160, 100 + 3000},              // far below: stays far below
        {-7 * 1024, 3 * 1024, -(1 << 20), -1, -1},         // on the viewer's plane: not projected
        {7 * 1024, 3 * 1024, -(1 << 21), -1, -1},          // behind it
    };
    for (const Case& c : cases) {
        EffectVertex v{};
        v.transformedX = c.x, v.transformedY = c.y, v.transformedZ = c.z;
        v.screenX = -1, v.screenY = -1;
        ProjectEffectPoints(&v, 1, 160, 100);
        EXPECT_EQ(c.screenX, v.screenX) << c.x << " " << c.z;
        EXPECT_EQ(c.screenY, v.screenY) << c.y << " " << c.z;
    }
    projectionDistance = saved;
}

// Both ways round (middle corner right or left of the long edge), the
// triangle's texels come from where its corners' values say.
TEST(EffectRenderer, TrianglesTakeTheirTexelsFromTheirCorners) {
    const std::vector<uint8_t> texture = CoordinateTexture();
    const struct {
        EffectVertex a, b, c;
    } triangles[] = {
        {At(40, 20, 20, 40), At(140, 80, 80, 140), At(40, 140, 140, 40)},    // middle right
        {At(140, 20, 20, 140), At(40, 80, 80, 40), At(140, 140, 140, 140)},  // middle left
    };
    for (const auto& t : triangles) {
        Canvas canvas;
        ScanEffectTriangle(t.c, t.a, t.b, TextureEdge);
        FillEffectSpans(texture.data());
        EXPECT_GT(canvas.Drawn(), 4000);
        // Inside, each pixel shows the texel at its own (row, column), within a texel's rounding.
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                if (canvas(x, y) == 0xEE) continue;
                const int expected = (y / 16) << 4 | (x / 16);
                const bool near = canvas(x, y) == expected || canvas(x, y) == texture[size_t(y) * 256 + x + 1] ||
                                  canvas(x, y) == texture[size_t(y + 1) * 256 + x] ||
                                  canvas(x, y) == texture[size_t(std::max(y - 1, 0)) * 256 + x] ||
                                  canvas(x, y) == texture[size_t(y) * 256 + std::max(x - 1, 0)];
                wrong += !near;
            }
        EXPECT_EQ(0, wrong);
        EXPECT_NE(0xEE, canvas(60, 80));  // inside
        EXPECT_EQ(0xEE, canvas(20, 80));  // left of both
        EXPECT_EQ(0xEE, canvas(160, 80));
        EXPECT_EQ(0xEE, canvas(90, 10));  // above
        EXPECT_EQ(0xEE, canvas(90, 150));
    }
}

TEST(EffectRenderer, FlatOffScreenAndClippedTriangles) {
    const std::vector<uint8_t> texture = CoordinateTexture();
    {
        // All corners on one row: nothing, not even the previous triangle's rows.
        Canvas canvas;
        ScanEffectTriangle(At(10, 10), At(10, 60), At(60, 60), TextureEdge);
        ScanEffectTriangle(At(10, 50), At(100, 50), At(200, 50), TextureEdge);
        FillEffectSpans(texture.data());
        EXPECT_EQ(0, canvas.Drawn());
        // Every corner off the screen in x and in y: the same.
        ScanEffectTriangle(At(10, 10), At(10, 60), At(60, 60), TextureEdge);
        ScanEffectTriangle(At(-50, -50), At(400, -10), At(-20, 300), TextureEdge);
        FillEffectSpans(texture.data());
        EXPECT_EQ(0, canvas.Drawn());
    }
    {
        // A span reaching past column 319 is cut there, its texels continuing
        // exactly from the right edge's values: the visible part equals the
        // same triangle drawn on a wider target.
        Canvas canvas;
        std::vector<uint8_t> wide(640 * 200, 0xEE);
        const EffectVertex a = At(200, 10, 0, 0), b = At(500, 60, 50, 255), c = At(220, 150, 150, 20);
        ScanEffectTriangle(a, b, c, TextureEdge);
        FillEffectSpans(texture.data());
        // The wide target has room: draw there from the same row tables.
        int drawnRight = 0;
        for (int y = 0; y < 200; y++) drawnRight += canvas(319, y) != 0xEE;
        EXPECT_GT(drawnRight, 50);
        for (int y = 0; y < 200; y++) {
            const EffectRow& left = EffectRows.left[y];
            const EffectRow& right = EffectRows.right[y];
            if (right.x <= left.x || right.x < 320) continue;
            const int32_t n = right.x - left.x;
            const int32_t dA = int16_t((left.value[0] - right.value[0]) / n);
            const int32_t dB = int16_t((left.value[1] - right.value[1]) / n);
            const int32_t steps = right.x - 319;
            const int32_t va = right.value[0] + dA * steps, vb = right.value[1] + dB * steps;
            EXPECT_EQ(texture[size_t(va >> 8) * 256 + ((vb >> 8) & 255)], canvas(319, y)) << y;
        }
    }
    {
        // Rows above the screen are skipped arithmetically: the visible part
        // of a triangle starting above row 0 is the shifted triangle's.
        Canvas canvas;
        ScanEffectTriangle(At(50, -40, 0, 0), At(150, 60, 100, 100), At(60, 100, 140, 10), TextureEdge);
        FillEffectSpans(texture.data());
        EXPECT_EQ(0, EffectFirstRow);
        EXPECT_EQ(100, EffectEndRow);
        EXPECT_NE(0xEE, canvas(60, 0));
    }
    SetEffectTarget(320, 200, OffscreenBuffer);
}

TEST(Shatter, GridShardsAndTextures) {
    std::vector<uint8_t> picture(64000);
    for (int i = 0; i < 64000; i++) picture[i] = uint8_t(1 + (i % 320) / 2 % 200 + (i / 320) % 7);
    std::memcpy(VideoMemory(), picture.data(), 64000);
    ShatterPrepare(140, 0);
    ASSERT_EQ(kShardCount, Shatter.shardCount);
    EXPECT_EQ(1 << 20, projectionDistance);
    // The outline stays straight, the inner points are jittered a little.
    for (int k = 0; k < 20; k++) {
        EXPECT_EQ(0, Shatter.gridY[k]);
        EXPECT_EQ(200, Shatter.gridY[14 * 20 + k]);
    }
    int moved = 0;
    for (int row = 0; row < 15; row++) {
        EXPECT_EQ(0, Shatter.gridX[row * 20]);
        EXPECT_EQ(320, Shatter.gridX[row * 20 + 19]);
        for (int column = 1; column < 19; column++) {
            const int j = row * 20 + column;
            EXPECT_LE(std::abs(Shatter.gridX[j] - column * 320 / 19), 6);
            if (row > 0 && row < 14) {
                EXPECT_LE(std::abs(Shatter.gridY[j] - row * 200 / 14), 5);
            }
            moved += Shatter.gridX[j] != column * 320 / 19;
        }
    }
    EXPECT_GT(moved, 150);
    // Two shards per cell, A (top-left, top-right, bottom-right) before B
    // (top-left, bottom-left, bottom-right); the right texture from x 129 on.
    int shard = 0;
    for (int j = 0; j < 280; j++) {
        if (j % 20 == 19) continue;
        const int corners[2][3] = {{j, j + 1, j + 21}, {j, j + 20, j + 21}};
        const int side = Shatter.gridX[j] > 128;
        for (const auto& cell : corners) {
            const Shard& s = Shatter.shards[shard];
            EXPECT_EQ(side ? Shatter.rightTexture : Shatter.leftTexture, s.texture) << shard;
            for (int k = 0; k < 3; k++) {
                const EffectVertex& p = Shatter.points[3 * shard + k];
                EXPECT_EQ(3 * shard + k, s.point[k]);
                EXPECT_EQ((Shatter.gridX[cell[k]] - 160) * 1024, p.baseX) << shard;
                EXPECT_EQ((Shatter.gridY[cell[k]] - 100) * 1024, p.baseY) << shard;
                EXPECT_EQ(Shatter.gridY[cell[k]], p.valueA);
                EXPECT_EQ(Shatter.gridX[cell[k]] - 64 * side, p.valueB);
            }
            shard++;
        }
    }
    // The textures hold the screen's columns 0..255 and 64..319.
    for (int r : {0, 99, 199})
        for (int c : {0, 128, 255}) {
            EXPECT_EQ(picture[r * 320 + c], Shatter.leftTexture[r * 256 + c]);
            EXPECT_EQ(picture[r * 320 + 64 + c], Shatter.rightTexture[r * 256 + c]);
        }
    // The first frame puts every shard back where it was: the picture again,
    // but for the seams.
    ClearBytes(OffscreenBuffer, kOffscreenBytes);
    ShatterDrawFrame();
    int same = 0;
    for (int i = 0; i < 64000; i++) same += OffscreenBuffer[i] == picture[i];
    EXPECT_GT(same, 60000);
    ShatterRelease();
    EXPECT_EQ(nullptr, Shatter.leftTexture);
}

TEST(Shatter, FallingAndBurstMotion) {
    ClearBytes(VideoMemory(), 64000);
    ShatterPrepare(140, 0);
    const std::vector<Shard> falling(Shatter.shards, Shatter.shards + kShardCount);
    ShatterRelease();
    ShatterPrepare(140, 0);
    // The same shards at every run.
    for (int i = 0; i < kShardCount; i++) {
        EXPECT_EQ(0, std::memcmp(falling[i].velocity, Shatter.shards[i].velocity, sizeof falling[i].velocity));
        EXPECT_EQ(0, std::memcmp(falling[i].spin, Shatter.shards[i].spin, sizeof falling[i].spin));
    }
    ShatterRelease();
    for (int i = 0; i < kShardCount; i++) {
        const Shard& s = falling[i];
        EXPECT_TRUE(s.velocity[0] >= 0 && s.velocity[0] < 32);
        EXPECT_TRUE(s.velocity[2] >= 0 && s.velocity[2] < 64);
        // About 3 pixels per frame at the top to 16 at the bottom.
        EXPECT_GE(s.velocity[1], 3 * 1024);
        EXPECT_LE(s.velocity[1], 16 * 1024);
        for (int k = 0; k < 3; k++) EXPECT_LE(std::abs(s.spin[k]), 7);
    }
    EXPECT_LT(falling[0].velocity[1] + 1000, falling[kShardCount - 1].velocity[1]);

    ShatterPrepare(140, 1);
    for (int i = 0; i < kShardCount; i++) {
        const Shard& s = Shatter.shards[i];
        // Away from the point behind the picture: towards the viewer, outwards.
        EXPECT_LT(s.velocity[2], -130);
        const EffectVertex& p = Shatter.points[3 * i];
        if (p.baseX > 20 * 1024) {
            EXPECT_GT(s.velocity[0], 0) << i;
        } else if (p.baseX < -20 * 1024) {
            EXPECT_LT(s.velocity[0], 0) << i;
        }
        EXPECT_LE(std::abs(s.spin[1]), 6);
    }
    ShatterRelease();
}

TEST(Shatter, ShardsReachingTheViewersPlaneAreNotDrawn) {
    // A shard with a corner at or behind the projection plane has no picture
    // of that corner (the projection leaves its screen position as it was):
    // it is left out, whichever corner it is.
    for (const int32_t z : {-(1 << 20), -(1 << 20) - 5000}) {
        for (int k = 0; k < 3; k++) {
            std::memset(VideoMemory(), 7, 64000);
            ShatterPrepare(140, 1);
            for (int i = 0; i < kShardCount; i++) Shatter.points[3 * i + k].baseZ = z;
            ClearBytes(OffscreenBuffer, kOffscreenBytes);
            ShatterDrawFrame();
            EXPECT_TRUE(std::all_of(OffscreenBuffer, OffscreenBuffer + 64000, [](uint8_t p) { return p == 0; }))
                << "z " << z << ", corner " << k;
            ShatterRelease();
        }
    }
    ClearBytes(VideoMemory(), 64000);
}
