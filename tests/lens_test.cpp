// The lens's tables and line drawing, checked without its data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/vga.h"
#include "positions/main/lens.h"
#include "show/numeric.h"

namespace {

int Longitude(uint16_t e) { return e & 255; }
int Latitude(uint16_t e) { return e >> 8; }

class LensTables : public testing::Test {
protected:
    void SetUp() override { BuildLensTables(); }
    void TearDown() override { LensRelease(); }
    static uint16_t Sphere(int row, int column) { return LensSphereTable()[row * 256 + column]; }
    static uint16_t Turn(int latitude, int longitude) { return SphereTurnTable()[latitude * 256 + longitude]; }
};

}  // namespace

TEST_F(LensTables, SphereTableCentreRimAndOutside) {
    // Straight ahead: the equator, a quarter turn round from longitude 128.
    EXPECT_EQ(Latitude(Sphere(128, 128)), 128);
    EXPECT_EQ(Longitude(Sphere(128, 128)), 192);
    // The ball reaches 71 columns either side and 61 rows up and down (rows
    // are stretched by 1.15); beyond it every entry is (0, 0).
    struct Case {
        int row, column;
        bool ball;
    };
    const Case cases[] = {
        {128, 128 + 71, true}, {128, 128 - 71, true}, {128, 128 + 72, false}, {128, 128 - 72, false},
        {128 + 61, 128, true}, {128 - 61, 128, true}, {128 + 62, 128, false}, {128 - 62, 128, false},
        {0, 0, false},         {255, 255, false},     {28, 128, false},       {227, 128, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Sphere(c.row, c.column) != 0, c.ball) << c.row << ", " << c.column;
    // At the right rim the surface turns away at longitude 128, at the left
    // rim at the far end of the byte; down the screen the latitude grows.
    EXPECT_NEAR(Longitude(Sphere(128, 128 + 71)), 128, 12);
    EXPECT_GE(Longitude(Sphere(128, 128 - 71)), 244);
    EXPECT_GT(Latitude(Sphere(128 + 61, 128)), 200);
    EXPECT_LT(Latitude(Sphere(128 - 61, 128)), 56);

    // Inside the ball the longitude is never 0, so that 0 alone marks "no
    // ball"; and the ball stays where the drawing can move it (rows 28..227
    // are drawn, shifted by up to 24 columns and 16 rows).
    for (int row = 0; row < 256; row++)
        for (int column = 0; column < 256; column++) {
            const uint16_t e = Sphere(row, column);
            if (!e) continue;
            ASSERT_NE(Longitude(e), 0) << row << ", " << column;
            ASSERT_TRUE(row >= 28 + 16 && row < 228 - 16 && column >= 24 && column < 256 - 24) << row << ", " << column;
        }
}

TEST_F(LensTables, TurnTableWrapsToByteZero) {
    // Latitude and longitude 128 turn to the pole, latitude 256: stored as 0.
    EXPECT_EQ(Turn(128, 128), 128);
    // Points on the meridian below the equator land at longitude 256: 0.
    EXPECT_EQ(Turn(64, 128), 192 << 8);
    // The table swaps two axes of the sphere: looked up twice it brings a
    // point (away from the poles, where the longitude means little) back.
    for (int latitude : {60, 100, 128, 170, 200}) {
        for (int longitude : {10, 77, 160, 200}) {
            const uint16_t e = SphereTurnTable()[SphereTurnTable()[latitude << 8 | longitude]];
            EXPECT_NEAR(Latitude(e), latitude, 2) << latitude << ", " << longitude;
            EXPECT_NEAR(int8_t(uint8_t(Longitude(e) - longitude)), 0, 2) << latitude << ", " << longitude;
        }
    }
}

TEST_F(LensTables, ReleaseFreesTheTablesAndMayRunTwice) {
    ASSERT_NE(LensSphereTable(), nullptr);
    LensRelease();
    EXPECT_EQ(LensSphereTable(), nullptr);
    EXPECT_EQ(SphereTurnTable(), nullptr);
    LensRelease();  // the driver releases the lens even when its prepare never ran
}

TEST(Lens, ParticleProjection) {
    BuildSineTable();
    std::vector<LensProjection> table(65536);
    BuildParticleProjectionTable(table.data());
    auto at = [&](int row, int n) { return table[size_t(row) * 256 + n]; };
    // Facing the eye: the screen centre. Behind the ball: (-1, -1). The pole
    // (a quarter turn up) projects above the centre.
    EXPECT_EQ(at(128, 192).x, 160);
    EXPECT_EQ(at(128, 192).y, 100);
    EXPECT_EQ(at(128, 64).x, -1);
    EXPECT_EQ(at(128, 64).y, -1);
    EXPECT_EQ(at(0, 200).x, 160);
    EXPECT_EQ(at(0, 200).y, 40);
    // The particles take their longitude from 128..255: always the near side,
    // inside the ball's window, where their sphere-table row stays in the table.
    for (int row = 0; row < 256; row++)
        for (int n = 128; n < 256; n++) {
            const LensProjection e = at(row, n);
            ASSERT_TRUE(e.x >= 32 + 24 && e.x < 288 - 24 && e.y > 0 && e.y + 28 < 256) << row << ", " << n;
        }
}

TEST(Lens, BrighteningTablesAndTheirArithmetic) {
    BuildLensBrighteningTables();
    // A trail pixel of 1 vanishes in a frame; 63 loses a third.
    EXPECT_EQ(TrailTable[1], 0);
    EXPECT_EQ(TrailTable[63], 42);
    EXPECT_EQ(TrailTable[255], 63);
    // Five pixels of 63 stay 63.
    EXPECT_EQ(MeanTable[315], 63);
    EXPECT_EQ(RayTable[58], 63);
    EXPECT_EQ(RayTable[57], 62);
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(LensBrighter(uint8_t(k), 5), RayTable[k]) << k;
        if (k <= 251) {
            EXPECT_EQ(LensBrighter(uint8_t(k), 9), RayTable[k + 4]) << k;
        }
        EXPECT_EQ(LensTrail(uint8_t(k)), TrailTable[k]) << k;
    }
    for (int k = 0; k < 512; k++) EXPECT_EQ(LensMean(uint16_t(k)), MeanTable[k]) << k;
}

TEST(Lens, ParticlesLitTwentyARowUpToTheLimit) {
    const int32_t cases[][3] = {{-1, 700, 0},   {0, 700, 0},         {3, 700, 60}, {35, 700, 700},
                                {36, 700, 700}, {1 << 30, 700, 700}, {10, 50, 50}};
    for (const auto& c : cases) EXPECT_EQ(LensParticlesLit(c[0], c[1]), c[2]) << c[0] << " rows";
}

namespace {

// The off-screen buffer filled with values the drawing area can hold
// (0..78), and what the line routines should make of them.
class LensLines : public testing::Test {
protected:
    std::vector<uint8_t> before;
    void SetUp() override {
        BuildLensBrighteningTables();
        for (int i = 0; i < kOffscreenBytes; i++) OffscreenBuffer[i] = uint8_t((i * 37 + i / 320 * 11) % 79);
        before.assign(OffscreenBuffer, OffscreenBuffer + kOffscreenBytes);
    }
    static int At(int x, int y) { return 640 + 320 * y + x; }
    int Before(int x, int y) const { return before[size_t(At(x, y))]; }
    static int Now(int x, int y) { return OffscreenBuffer[At(x, y)]; }
    // The number of bytes changed outside the listed ones.
    int ChangedElsewhere(const std::vector<int>& expected) const {
        int changed = 0;
        for (int i = 0; i < kOffscreenBytes; i++)
            changed += OffscreenBuffer[i] != before[size_t(i)] &&
                       std::find(expected.begin(), expected.end(), i) == expected.end();
        return changed;
    }
};

}  // namespace

TEST_F(LensLines, ThinLineBrightensEachPixelOnceAndStopsShort) {
    ThinLine(10, 20, 14, 22);  // x steps: y 20, 20.5, 21, 21.5
    const int pixels[][2] = {{10, 20}, {11, 20}, {12, 21}, {13, 21}};
    std::vector<int> touched;
    for (const auto& p : pixels) {
        EXPECT_EQ(Now(p[0], p[1]), RayTable[Before(p[0], p[1])]) << p[0] << ", " << p[1];
        touched.push_back(At(p[0], p[1]));
    }
    EXPECT_EQ(ChangedElsewhere(touched), 0);
    ThinLine(30, 30, 30, 30);
    EXPECT_EQ(ChangedElsewhere(touched), 0);
}

TEST_F(LensLines, BroadRayBandsAcrossTheLine) {
    // Along x: rows r - 1 .. r + 2 of each column, +5 +9 +9 +5.
    BroadRay(100, 50, 103, 50);
    std::vector<int> touched;
    for (int x = 100; x < 103; x++)
        for (int i = 0; i < 4; i++) {
            const int y = 49 + i;
            EXPECT_EQ(Now(x, y), RayTable[Before(x, y) + (i == 1 || i == 2 ? 4 : 0)]) << x << ", " << y;
            touched.push_back(At(x, y));
        }
    EXPECT_EQ(ChangedElsewhere(touched), 0);

    // Along y: columns m .. m + 3 take the brightened values of m - 1 .. m + 2.
    SetUp();
    BroadRay(200, 150, 201, 146);  // y steps up; x grows by a quarter a row, so m stays 200
    touched.clear();
    int x8 = 200 * 256;
    for (int y = 150; y > 146; y--, x8 += 64) {
        const int m = x8 >> 8;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Now(m + i, y), RayTable[Before(m + i - 1, y) + (i == 1 || i == 2 ? 4 : 0)]) << m + i << ", " << y;
            touched.push_back(At(m + i, y));
        }
    }
    EXPECT_EQ(ChangedElsewhere(touched), 0);
}

TEST_F(LensLines, RayToEdgeRunsAwayFromTheLightToTheEdge) {
    LensLight = {160, 100};
    struct Case {
        int x, y;
        int lastX, lastY;  // the last step drawn
    };
    const Case cases[] = {
        {200, 100, 317, 100},  // right, to x 318
        {120, 100, 1, 100},    // left, to x 0
        {160, 60, 160, 1},     // up, to y 0
        {160, 140, 160, 198},  // down, to y 199
    };
    for (const Case& c : cases) {
        SetUp();
        LensLight = {160, 100};
        RayToEdge(c.x, c.y);
        const bool alongX = c.y == 100;
        // The band is drawn at the start and at the last step, not beyond.
        auto drawn = [&](int x, int y) {
            return alongX ? Now(x, y) == RayTable[Before(x, y) + 4] : Now(x + 1, y) == RayTable[Before(x, y) + 4];
        };
        EXPECT_TRUE(drawn(c.x, c.y)) << c.x << ", " << c.y;
        EXPECT_TRUE(drawn(c.lastX, c.lastY)) << c.x << ", " << c.y;
        const int beyondX = c.lastX + (c.x > 160) - (c.x < 160), beyondY = c.lastY + (c.y > 100) - (c.y < 100);
        EXPECT_EQ(Now(beyondX + (alongX ? 0 : 1), beyondY), Before(beyondX + (alongX ? 0 : 1), beyondY))
            << c.x << ", " << c.y;
        // Nothing is written before the buffer's row 1 or past its row 203.
        for (int i = 0; i < 320; i++) ASSERT_EQ(OffscreenBuffer[i], before[size_t(i)]);
        for (int i = 640 + 320 * 202; i < kOffscreenBytes; i++) ASSERT_EQ(OffscreenBuffer[i], before[size_t(i)]);
    }
    // From the light itself there is no direction: nothing.
    SetUp();
    RayToEdge(160, 100);
    EXPECT_EQ(ChangedElsewhere({}), 0);
}
