// The hall and its relief filler: the tables, the built objects, the relief's
// turn and texture, the facing tubes, the data as the forge makes it, and the
// scene as the show draws it headless.
#include "positions/main/hall.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "filler_fixture.h"
#include "forge/forge.h"
#include "forge_made.h"
#include "platform/platform.h"
#include "positions/main/relief_fill.h"
#include "raster/effect.h"
#include "show/keyboard.h"
#include "show/numeric.h"

namespace {

// The relief filler's buffers for one test, with a flat phong texture and a
// colour texture of one value.
struct ReliefFixture {
    std::vector<uint8_t> block = std::vector<uint8_t>(kReliefBlockBytes, 0);
    std::vector<int32_t> bump = std::vector<int32_t>(65536, 0);
    std::vector<uint8_t> heights = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> colour = std::vector<uint8_t>(65536, 32 + 16);
    std::vector<uint8_t> phong = std::vector<uint8_t>(65536, 64);
    ReliefFixture() {
        ReliefState = {bump.data(), block.data()};
        BuildHallTables();
        EffectBottomLimit = 255;
    }
    ~ReliefFixture() {
        ReliefState = {};
        EffectBottomLimit = 200;
    }
    void Use(Material& m) {
        m.texture = colour.data();
        m.secondTexture = phong.data();
        m.positionData = heights.data();
    }
    long TextureBytesSet() const {
        return std::count_if(block.begin(), block.end(), [](uint8_t b) { return b != 0; });
    }
    // One tall ridge of height 120 and colour shade 30 across the height map
    // at samples 20..23 of every row; the rest flat at shade 8.
    void Ridge() {
        for (int i = 0; i < 128; i++)
            for (int j = 0; j < 256; j++) {
                heights[size_t(i) * 256 + j] = j >= 20 && j < 24 ? 120 : 0;
                colour[size_t(i) * 256 + j] = j >= 20 && j < 24 ? 32 + 30 : 32 + 8;
            }
    }
};

// The quad's first three records: screen (60, 60), (200, 60), (60, 120) at
// depth 500, mapping u 0..64 and v 2..100 of the height map.
void RidgeQuad(EffectVertex (&records)[4]) {
    const int32_t corners[3][4] = {{60, 60, 0, 2}, {200, 60, 64, 2}, {60, 120, 0, 100}};
    for (int k = 0; k < 3; k++) {
        records[k].screenX = corners[k][0];
        records[k].screenY = corners[k][1];
        records[k].valueA = corners[k][2];
        records[k].valueB = corners[k][3];
        records[k].transformedZ = 500;
        records[k].valueC = records[k].valueD = 128;
    }
}

}  // namespace

TEST(Hall, ShadeTableKeepsGroupsAndFloorsAtFour) {
    BuildHallTables();
    const struct {
        int row, column, entry;
    } cases[] = {
        {64, 4, 4},    {64, 31, 31},  {64, 32 + 17, 32 + 17},   // row 64: the identity for shades 4..31
        {64, 2, 4},    {64, 96, 100},                           // shades below 4 rise to 4
        {0, 31, 15},   {0, 20, 4},    {0, 255, 224 + 15},       // row 0: 16 shades darker, never below 4
        {127, 20, 31}, {127, 5, 20},  {100, 64 + 10, 64 + 19},  // brighter up to the group's brightest
    };
    for (const auto& c : cases) EXPECT_EQ(c.entry, BlendTable[c.row * 256 + c.column]) << c.row << "," << c.column;
    EXPECT_EQ(0, HallLineBrightening1[63]);
    EXPECT_EQ(96, HallLineBrightening1[64]);
    EXPECT_EQ(127, HallLineBrightening1[100]);
    EXPECT_EQ(116, HallLineBrightening2[64]);
}

TEST(Hall, ScanLineSavesAndRestoresWhatItCovers) {
    BuildSineTable();
    BuildHallTables();
    std::vector<uint8_t> picture(65536);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i % 97 + 30);
    const std::vector<uint8_t> before = picture;
    ResetScanLine();
    DrawScanLine(picture.data(), 0);
    // The first call writes the four zero bytes it starts with at column 0.
    for (int j = 0; j < 200; j++) EXPECT_EQ(0u, picture[320 * j] | picture[320 * j + 3]) << j;
    for (int t = 1; t < 40; t++) DrawScanLine(picture.data(), t);
    int brightened = 0;
    for (int j = 0; j < 200; j++) {
        int columns = 0;
        for (int x = 4; x < 320; x++) {
            const uint8_t p = picture[320 * j + x], was = before[320 * j + x];
            if (p != was) {
                columns++;
                EXPECT_GE(x, 146) << j;
                EXPECT_LE(x, 174) << j;
                EXPECT_EQ(was < 64 ? 0 : std::min(was + 32, 127), p) << x;
                brightened++;
                break;
            }
        }
        EXPECT_EQ(1, columns) << j;  // one line per row: the earlier ones were put back
    }
    EXPECT_EQ(200, brightened);
}

TEST(Hall, LerpAndCornerNormals) {
    BuildSineTable();
    const VectorLong p{-1201, 37, 5}, q{400, -9, 77};
    const VectorLong a = LerpVector(p, q, 0);
    EXPECT_EQ(p.x, a.x);
    EXPECT_EQ(p.y, a.y);
    EXPECT_EQ(p.z, a.z);
    const VectorLong b = LerpVector(p, q, 128);
    EXPECT_EQ((-1201 * 128 + 400 * 128) >> 8, b.x);

    // A vase's corner normals point outwards from its axis, 256 long.
    Object vase = {};
    vase.Point_Collection.n = 72;
    vase.Polygon_Collection.n = 128;
    vase.CornerNormal_Collection.n = 72;
    BuildVase(&vase);
    for (int i = 8; i < 64; i++) {
        const VectorLong n = vase.CornerNormal_Collection.v[i], at = vase.Point_Collection.v[i];
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        EXPECT_NEAR(256, length, 2) << i;
        EXPECT_GT(n.x * at.x + n.y * at.y, 0) << i;
    }
    FreeCollections(&vase);
}

TEST(Hall, TubeDoorAndIrisPoints) {
    BuildSineTable();
    Object tube = {};
    tube.Point_Collection.n = 98;
    tube.Polygon_Collection.n = 176;
    BuildHallTube(&tube);
    const VectorLong* p = tube.Point_Collection.v;
    EXPECT_EQ(p[10].x, p[96].x);
    EXPECT_EQ(p[19].y, p[97].y);
    EXPECT_EQ(-896, p[80].z);
    EXPECT_EQ(896, p[95].z);
    // The collars turn outwards by 341 / 4096 of a turn.
    const double a = 341 * 2 * M_PI / 4096;
    EXPECT_EQ(int32_t(p[0].x * std::cos(a)), p[64].x);
    EXPECT_EQ(int32_t(p[0].z - 910 - p[0].x * std::sin(a)), p[64].z);
    EXPECT_EQ(int32_t(p[56].z + 910 + p[56].x * std::sin(a)), p[72].z);
    const DefPolygon* t = tube.Polygon_Collection.p;
    // Band 1, segment 2: the door's two triangles use points 96 and 97.
    EXPECT_EQ(96, t[2 * (8 + 2)].point[0]);
    EXPECT_EQ(97, t[2 * (8 + 2) + 1].point[1]);
    // Materials: ends, wall, collars, irises.
    EXPECT_EQ(1, t[0].material);
    EXPECT_EQ(3, t[16].material);
    EXPECT_EQ(1, t[111].material);
    EXPECT_EQ(1, t[112].material);
    EXPECT_EQ(5, t[144].material);
    EXPECT_EQ(5, t[175].material);
    // Each iris triangle exists with both windings.
    EXPECT_EQ(t[144].point[1], t[145].point[2]);
    EXPECT_EQ(t[144].point[2], t[145].point[1]);
    FreeCollections(&tube);
}

TEST(Hall, FacingTubesAreTheTwoMostAlongTheCamera) {
    VectorLong ring[6];
    for (int k = 0; k < 6; k++) {
        const double a = k * M_PI / 3;
        ring[k] = VectorLong{int32_t(6144 * std::cos(a)), 0, int32_t(6144 * std::sin(a))};
    }
    const struct {
        VectorLong camera;
        int best, second;
    } cases[] = {
        {{6000, 0, 900}, 0, 1},    // inside tube 0, towards tube 1
        {{6000, 0, -900}, 0, 5},   // inside tube 0, towards tube 5
        {{-2000, 0, 5600}, 2, 1},  // tube 2, nearer 1 than 3
        {{0, 0, 0}, 0, 1},         // all equal: the lowest indexes win
    };
    for (const auto& c : cases) {
        int32_t best, second;
        HallFacingTubes(c.camera, ring, best, second);
        EXPECT_EQ(c.best, best) << c.camera.x << "," << c.camera.z;
        EXPECT_EQ(c.second, second) << c.camera.x << "," << c.camera.z;
    }
}

// The two free-flight variants keep their own rates: what one built up with
// its third key axis (variant 1 slides sideways, variant 2 rolls) does not
// carry over into the other, whose first call without keys neither rolls
// nor slides.
TEST(Hall, FreeFlightVariantsKeepTheirOwnRates) {
    const struct { int driven, other; } cases[] = {{1, 2}, {2, 1}};
    World* world = CreateWorld(30, 100, 100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.driven << " then " << c.other);
        // Both variants at rest: without keys a long step takes every rate to 0.
        for (int variant : {1, 2}) HallFreeFlight(variant, 256, world, 0, 0);
        KeyboardHandler(ScanCode::Comma);
        for (int call = 0; call < 20; call++) HallFreeFlight(c.driven, 1, world, 256, 256);
        KeyboardHandler(ScanCode::Comma | ScanCode::Release);
        SetCameraPosition(world, 0, 0, 0);
        SetCameraAngles(world, 0, 0);
        HallFreeFlight(c.other, 1, world, 256, 256);
        const VectorLong p = GetCameraPosition(world);
        const AngleTriple a = GetCameraAngles(world);
        EXPECT_EQ(0, p.x);
        EXPECT_EQ(0, p.z);
        EXPECT_EQ(0, a.z);
    }
    DestroyWorld(world);
}

TEST(Relief, BumpOffsetsFromNeighboursRightAndBelow) {
    std::vector<uint8_t> h(32768, 0);
    std::vector<int32_t> table(65536, -1);
    auto at = [&](int i, int j) -> uint8_t& { return h[size_t(i) * 256 + j]; };
    at(10, 20) = 10, at(10, 22) = 4, at(12, 20) = 7;
    at(127, 255) = 200, at(127, 1) = 3, at(1, 255) = 1;  // signed 200 is -56; right and below wrap
    BuildBumpOffsetTable(h.data(), table.data());
    EXPECT_EQ(3078, table[10 * 256 + 20]);
    EXPECT_EQ(512 * (-56 - 3) + 2 * (-56 - 1), table[127 * 256 + 255]);
    EXPECT_EQ(512 * 4 + 2 * 4, table[10 * 256 + 22]);
    EXPECT_EQ(0, table[128 * 256]);
}

TEST(Relief, PrecisionByTriangleSize) {
    const struct {
        int w, h, s, sPrime, o;
    } cases[] = {{100, 100, 10, 10, 512}, {128, 128, 10, 10, 512}, {200, 100, 11, 9, 1024},
                 {129, 10, 11, 9, 1024},  {256, 256, 11, 9, 1024}, {300, 10, 12, 8, 2048}};
    for (const auto& c : cases) {
        const ReliefPrecision r = ReliefPrecisionFor(c.w, c.h);
        EXPECT_EQ(c.s, r.s) << c.w << "x" << c.h;
        EXPECT_EQ(c.sPrime, r.sPrime) << c.w << "x" << c.h;
        EXPECT_EQ(c.o, r.o) << c.w << "x" << c.h;
    }
}

TEST(Relief, TurnLaysTheNormalAlongTheRowsAndBack) {
    // A normal along +y turns by a quarter: screen offset (0, 10) goes to the
    // row of the centre, 10 columns left of it... and back to where it was.
    const ReliefTurn quarter = ReliefTurnFor(0, 65536);
    EXPECT_EQ(256, quarter.theta);
    const ReliefPrecision fine = ReliefPrecisionFor(50, 50);
    int32_t x, y;
    TurnIntoRelief(quarter, fine, 0, 10, x, y);
    EXPECT_EQ(128 - 10, x);
    EXPECT_EQ(128, y);
    EXPECT_EQ(0, ReliefTurnFor(65536, 0).theta);
    EXPECT_EQ(512, ReliefTurnFor(-65536, 0).theta);
    EXPECT_EQ(768, ReliefTurnFor(0, -5).theta);
    // Every turn and scale comes back to where it was, within the rounding of
    // the coarser scales; the way back keeps the rounding term of the way
    // there, which moves it by o >> S' (half a pixel, 2 or 8 pixels).
    for (int32_t theta : {0, 100, 256, 300, 700, 1000})
        for (int size : {50, 200, 400}) {
            const ReliefTurn t = {theta, EffectSineTable[theta], EffectSineTable[theta + 256]};
            const ReliefPrecision r = ReliefPrecisionFor(size, size);
            for (const auto& d : {std::pair{17, -40}, std::pair{-90, 33}, std::pair{0, 0}}) {
                TurnIntoRelief(t, r, d.first, d.second, x, y);
                int32_t dx, dy;
                TurnOutOfRelief(t, r, y - 128, x - 128, dx, dy);
                const int slack = size > 256 ? 3 : size > 128 ? 2 : 1, bias = r.o >> r.sPrime;
                EXPECT_NEAR(d.first + bias, dx, slack) << theta << " " << size;
                EXPECT_NEAR(d.second + bias, dy, slack) << theta << " " << size;
            }
        }
}

TEST(Relief, FacesSeenHeadOnOrOffTheScreenDrawNothing) {
    ReliefFixture fixture;
    struct Case {
        VectorLong normal;
        int dx;  // where the triangle lies
        bool drawn;
    } cases[] = {
        {{0, 0, 65536}, 0, false},
        {{16384, 0, 60000}, 0, true},
        {{0, -20000, 40000}, 0, true},
        {{16384, 0, 60000}, 400, false},  // wholly right of the screen
    };
    for (const Case& c : cases) {
        ClearTarget(7);
        std::fill(fixture.block.begin(), fixture.block.end(), 0);
        FillerPolygon p({{100 + c.dx, 60, 0, 2, 300}, {160 + c.dx, 70, 64, 2, 300}, {120 + c.dx, 120, 0, 125, 300}},
                        ReliefFill);
        fixture.Use(p.material);
        p.normal = c.normal;
        p.polygon.depth = 300;
        p.Fill();
        const std::vector<uint8_t> target = Target();
        const long changed = std::count_if(target.begin(), target.end(), [](uint8_t v) { return v != 7; });
        if (c.drawn) {
            EXPECT_GT(changed, 500) << c.normal.x << "," << c.normal.y;
            // What is drawn is the colour shaded through the table: group 1.
            const long foreign =
                std::count_if(target.begin(), target.end(), [](uint8_t v) { return v != 7 && v >> 5 != 1; });
            EXPECT_EQ(0, foreign);
        } else {
            EXPECT_EQ(0, changed) << c.normal.x << "," << c.normal.y << " at " << c.dx;
            EXPECT_EQ(0, fixture.TextureBytesSet());
        }
    }
}

TEST(Relief, RaisedSamplesHideWhatLiesBehindThemAlongTheRow) {
    // One tall ridge across the height map: with a steep slope the samples
    // before it are covered by its extrusion, so the ridge's colour runs on
    // over the columns behind it.
    ReliefFixture fixture;
    fixture.Ridge();
    EffectVertex records[4] = {};
    RidgeQuad(records);
    EXPECT_EQ(1, BuildReliefTexture(records, 60, fixture.heights.data(), fixture.colour.data(), fixture.phong.data()));
    const uint8_t* row = ReliefTexture() + 256 * 80;
    // The ridge starts about 20/64 of the way along the row and is raised by
    // 120 x 10 / 256 pixels; the low samples after it stay hidden.
    int bright = 0, dark = 0;
    for (int x = 60; x < 256; x++) {
        const int shade = row[x] & 31;
        if (row[x] >> 5 != 1) continue;
        shade > 20 ? bright++ : dark++;
    }
    EXPECT_GT(bright, 6);
    EXPECT_GT(dark, 20);
    // The quad covers the rows scanned, relative to 128.
    EXPECT_EQ(EffectFirstRow - 127, records[0].valueA);
    EXPECT_EQ(EffectEndRow - 129, records[1].valueA);
    EXPECT_EQ(records[2].valueB, records[3].valueB);
}

TEST(Relief, ALongRaisedRunFillsEveryColumnAndLeavesTheTexturePastTheQuadAlone) {
    // The ridge of four samples raised by 120 x 100 / 256 (about 47 columns)
    // with the slope 600: one run much longer than the short ones of a
    // gentle relief. Texture bytes right of the quad, and the rows below
    // it, keep what they held.
    ReliefFixture fixture;
    fixture.Ridge();
    std::fill(fixture.block.begin(), fixture.block.end(), 0xAA);
    EffectVertex records[4] = {};
    RidgeQuad(records);
    ASSERT_EQ(1, BuildReliefTexture(records, 600, fixture.heights.data(), fixture.colour.data(), fixture.phong.data()));
    const int32_t stop = records[2].valueB + 128, end = EffectEndRow;
    const uint8_t* texture = ReliefTexture();
    const uint8_t* row = texture + 256 * 62;
    int longest = 0;
    for (int x = 0, run = 0; x < 256; x++) {
        run = row[x] >> 5 == 1 && (row[x] & 31) > 20 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 40);
    EXPECT_LE(longest, 56);  // the raise and the ridge's own four samples
    for (int32_t b = EffectFirstRow; b < end; b++)
        for (int32_t x = stop + 1; x < 256; x++) ASSERT_EQ(0xAA, texture[256 * b + x]) << b << "," << x;
    for (int32_t i = 256 * end; i < 65536; i++) ASSERT_EQ(0xAA, texture[i]) << i;
}

TEST(HallData, GroupsOfTheSceneAndAFriezeThatReadsAsRelief) {
    const std::vector<uint8_t> heights = Entry("hy_bukt.raw");
    // Rosettes: the middle row rises to a boss four times round the band.
    int rises = 0;
    for (int x = 0; x < 256; x++) rises += heights[64 * 256 + x] < 95 && heights[64 * 256 + (x + 1) % 256] >= 95;
    EXPECT_EQ(4, rises);
    const std::vector<uint8_t> wall = Entry("hy_txt3.raw");
    std::map<int, int> shades;
    for (uint8_t v : wall) shades[v]++;
    EXPECT_GE(shades.begin()->first, 97);
    EXPECT_GE(shades.size(), 16u);
    const std::vector<uint8_t> door = Entry("hy_door.raw");
    EXPECT_LE(*std::max_element(door.begin(), door.end()), 123);
    EXPECT_NE(door[32 * 64 + 20], door[32 * 64 + 44]);  // the blades differ round the centre
    std::vector<uint8_t> path = Entry("hy_cam.rec");
    const std::vector<MotionSample> samples = DecodeMotionSamples(path.data(), path.size());
    ASSERT_EQ(5604u, samples.size());
    // It ends inside the first tube, near the sculpture.
    const MotionSample& last = samples.back();
    EXPECT_LT(std::hypot(last.x - 6144, last.z), 1600);
}

// The hall on its own (/s12): the ring from outside, the wall door at entry
// 19, the sculpture inside, the barrel after entry 20 and the card at the end.
TEST(Scene, HallRingDoorSculptureReliefAndCard) {
    std::map<uint32_t, uint32_t> reached;
    std::map<std::string, std::vector<uint8_t>> frames;
    std::map<std::string, HallView> views;
    // The objects' hidden bits as they were when the frame was kept.
    std::map<std::string, bool> vaseHidden, barrelHidden;
    std::map<std::string, int> tubesShown;
    int doorOpenFrames = 0;
    uint32_t ended = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        if (!reached.count(18)) return;
        const HallView& h = HallState();
        auto keep = [&](const char* name) {
            frames[name].assign(video, video + 64000);
            views[name] = h;
            if (h.vase) {
                vaseHidden[name] = h.vase->flags & OBJ_Hidden;
                barrelHidden[name] = h.barrel->flags & OBJ_Hidden;
            }
            for (Object* o : h.ring) tubesShown[name] += o && !(o->flags & OBJ_Hidden);
        };
        const uint32_t e = frame - reached[18];
        if (e == 400) keep("ring");
        if (h.wallDoor > 0 && h.wallDoor < 200) doorOpenFrames++;
        if (reached.count(19) && frame == reached[19] + 120) keep("door");
        if (h.phase == 2 && !reached.count(20) && e == 3000) keep("sculpture");
        if (reached.count(20) && frame == reached[20] + 900) keep("barrel");
        if (h.phase == 3 && reached.count(22) && frame == reached[22] + 60) keep("card");
    };
    events.position = [&](int, bool end, uint32_t frame) {
        if (end) ended = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s12", "/q12"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    for (const char* name : {"ring", "door", "sculpture", "barrel", "card"}) ASSERT_TRUE(frames.count(name)) << name;
    ASSERT_GE(ended + 1, reached[23]);  // the run ends in the pass that sees entry 23

    auto groups = [](const std::vector<uint8_t>& f) {
        std::map<int, long> g;
        for (uint8_t p : f) g[p ? p >> 5 : -1]++;
        return g;
    };
    // The ring: steel and verdigris tubes over black.
    auto ring = groups(frames["ring"]);
    EXPECT_GT(ring[-1], 64000 / 5);
    EXPECT_GT(ring[3], 3000);
    EXPECT_GT(ring[2], 500);
    EXPECT_EQ(1, views["ring"].phase);
    // The door opens at entry 19: counting down, while phase one lasts.
    EXPECT_EQ(1, views["door"].phase);
    EXPECT_GT(views["door"].wallDoor, 0);
    EXPECT_GT(doorOpenFrames, 60);
    // Inside: the cones in gold, the tube walls, no black; only two tubes drawn.
    auto inside = groups(frames["sculpture"]);
    EXPECT_LT(inside[-1], 64000 / 50);
    EXPECT_GT(inside[0], 300);
    EXPECT_EQ(1, views["sculpture"].viewFlag);
    EXPECT_EQ(6, tubesShown["ring"]);
    EXPECT_EQ(2, tubesShown["sculpture"]);
    EXPECT_FALSE(vaseHidden["sculpture"]);
    EXPECT_TRUE(barrelHidden["sculpture"]);
    // After entry 20 the vase hides and the barrel shows its sandstone relief.
    EXPECT_EQ(0, views["barrel"].viewFlag);
    EXPECT_TRUE(vaseHidden["barrel"]);
    EXPECT_FALSE(barrelHidden["barrel"]);
    EXPECT_GT(groups(frames["barrel"])[1], 500);
    // The card: the picture flies off and leaves black behind.
    auto card = groups(frames["card"]);
    EXPECT_GT(card[-1], 64000 / 10);
    EXPECT_LT(card[-1], 64000);
}

// Recording mode (/r5): the keys fly the camera and the run writes one
// sample per frame of its two phases.
TEST(Scene, HallRecordingModeWritesOneSamplePerFrame) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hall_recording_test-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const CommandResult run = RunCommand("cd " + folder.string() + " && " + std::string(HALCYONE_BINARY_DIR) +
                                         "/halcyone-tool render /s12 /q12 /r5 --timeline --keys "
                                         "500:up,700:up:up,900:semicolon,1000:semicolon:up 2>&1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    uint32_t from = 0, to = 0;
    for (size_t at = 0; (at = run.output.find("sync main ", at)) != std::string::npos; at++) {
        unsigned index, order, row, frame;
        if (std::sscanf(run.output.c_str() + at, "sync main %u %u %u %u", &index, &order, &row, &frame) != 4) continue;
        if (index == 18) from = frame;
        if (index == 22) to = frame;
    }
    ASSERT_GT(to, from);
    std::vector<MotionSample> samples;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile((folder / "hy_cam.rec").string(), samples, error)) << error;
    // The last pass sees entry 22 reached; its frame is the recording's length.
    EXPECT_NEAR(double(to - from), double(samples.size()), 2.0);
    // The keys moved the camera: the poses are not all the first one.
    int moved = 0;
    for (const MotionSample& s : samples) moved += s.x != samples[0].x || s.angleX != samples[0].angleX;
    EXPECT_GT(moved, 100);
    std::filesystem::remove_all(folder);
}
