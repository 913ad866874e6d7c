// The cloth: its mass-spring net (springs, pins, long-run stability), the
// render data made from it, its data as the forge makes it, and the scene as
// the show draws it headless.
#include "positions/main/cloth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/headless_show.h"
#include "engine/object.h"
#include "engine/recording.h"
#include "forge/forge.h"
#include "forge_made.h"
#include "show/clock.h"

namespace {

// The net as the position sets it up: the pinned square, the show's parameters.
ClothSim ShowCloth() {
    ClothSim sim;
    ClothInit(&sim);
    const std::vector<uint8_t> heights = Entry("cl_heigh.raw");
    ClothPinFromHeights(&sim, heights.data());
    sim.timeStep = 0.99f;
    sim.mass = 2.0f;
    sim.drag = 0.02f;
    return sim;
}

int Node(int row, int column) { return row * kClothSize + column; }

// The cloth object with its own collections, as prepare allocates them.
struct ClothObject {
    std::vector<VectorLong> points = std::vector<VectorLong>(kClothNodes);
    std::vector<DefPolygon> polygons = std::vector<DefPolygon>(kClothTriangles);
    std::vector<VectorLong> normals = std::vector<VectorLong>(kClothTriangles);
    std::vector<VectorLong> corners = std::vector<VectorLong>(kClothNodes);
    float faceNormals[kClothTriangles][3];
    Object object = {};
    ClothObject() {
        object.Point_Collection = {kClothNodes, points.data()};
        object.Polygon_Collection = {kClothTriangles, polygons.data()};
        object.Normal_Collection = {kClothTriangles, normals.data()};
        object.CornerNormal_Collection = {kClothNodes, corners.data()};
        ClothBuildTriangles(&object);
    }
};

}  // namespace

TEST(ClothSim, StartsFlatAtRest) {
    ClothSim sim;
    ClothInit(&sim);
    EXPECT_EQ(-8.0f, sim.positions[0].x);
    EXPECT_EQ(-8.0f, sim.positions[0].y);
    EXPECT_EQ(7.0f, sim.positions[Node(15, 3)].y);
    EXPECT_EQ(-5.0f, sim.positions[Node(15, 3)].x);
    // At rest every spring has its rest length: without gravity nothing moves.
    sim.gravity = 0;
    const ClothSim before = sim;
    for (int k = 0; k < 50; k++) ClothStep(&sim);
    for (int n = 0; n < kClothNodes; n++) {
        EXPECT_FLOAT_EQ(before.positions[n].x, sim.positions[n].x) << n;
        EXPECT_FLOAT_EQ(before.positions[n].y, sim.positions[n].y) << n;
        EXPECT_EQ(0.0f, sim.positions[n].z) << n;
    }
}

// One node raised by h out of the flat net: its springs pull it back, each
// by (its length - its rest length) times its stiffness. The expected force
// is summed here from the neighbours that node has: a corner two direct, two
// two-apart and one diagonal, an edge node three, three and two, an inner
// node four of each.
TEST(ClothSim, SpringsOfCornerEdgeAndInnerNodes) {
    struct Neighbour {
        int dq, dp;
        float rest, stiffness;
    };
    const float s = 1.0f, b = 0.1f, d = 0.1f, r2 = std::sqrt(2.0f);
    const struct {
        int row, column;
        std::vector<Neighbour> springs;
        // clang-format off
    } cases[] = {
        {0, 0, {{1, 0, 1, s}, {0, 1, 1, s}, {2, 0, 2, b}, {0, 2, 2, b}, {1, 1, r2, d}}},
        {0, 6, {{1, 0, 1, s}, {0, -1, 1, s}, {0, 1, 1, s}, {2, 0, 2, b}, {0, -2, 2, b}, {0, 2, 2, b},
                {1, -1, r2, d}, {1, 1, r2, d}}},
        {15, 1, {{-1, 0, 1, s}, {0, -1, 1, s}, {0, 1, 1, s}, {-2, 0, 2, b}, {0, 2, 2, b},
                 {-1, -1, r2, d}, {-1, 1, r2, d}}},
        {7, 9, {{-1, 0, 1, s}, {1, 0, 1, s}, {0, -1, 1, s}, {0, 1, 1, s}, {-2, 0, 2, b}, {2, 0, 2, b},
                {0, -2, 2, b}, {0, 2, 2, b}, {-1, -1, r2, d}, {1, -1, r2, d}, {-1, 1, r2, d}, {1, 1, r2, d}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        ClothSim sim;
        ClothInit(&sim);
        const float h = 0.75f;
        ClothSetPosition(&sim, c.column, c.row, {float(c.column - 8), float(c.row - 8), h});
        ClothSetForce(&sim, c.column, c.row, {0.01f, 0, 0});
        double fx = 0.01, fz = 0;
        for (const Neighbour& n : c.springs) {
            const double dx = n.dp, dy = n.dq, dz = -h, len = std::sqrt(dx * dx + dy * dy + dz * dz);
            fx += dx / len * (len - n.rest) * n.stiffness;
            fz += dz / len * (len - n.rest) * n.stiffness;
        }
        ClothStep(&sim);
        const ClothVector v = sim.velocities[Node(c.row, c.column)];
        EXPECT_NEAR((fx / sim.mass) * sim.timeStep, v.x, 1e-6) << c.row << "," << c.column;
        EXPECT_NEAR((fz / sim.mass + sim.gravity) * sim.timeStep, v.z, 1e-6) << c.row << "," << c.column;
        EXPECT_NEAR(h + v.z * sim.timeStep, sim.positions[Node(c.row, c.column)].z, 1e-6);
        // The step read only the old positions: a neighbour moved only by gravity.
        const int other = c.row == 0 ? Node(1, c.column) : Node(c.row - 1, c.column);
        EXPECT_GT(sim.velocities[other].z, 0.0f);
        EXPECT_NEAR(double(sim.gravity) / sim.mass * sim.timeStep, 0.0, 1e-3);
    }
}

TEST(ClothSim, PinnedNodesNeverMove) {
    ClothSim sim = ShowCloth();
    // The square of rows and columns 4..11 at height (32 - 31) / 20.
    for (int row = 0; row < 16; row++)
        for (int column = 0; column < 16; column++) {
            const bool inside = row >= 4 && row <= 11 && column >= 4 && column <= 11;
            EXPECT_EQ(inside ? 1 : 0, sim.pinned[Node(row, column)]) << row << "," << column;
        }
    EXPECT_FLOAT_EQ(0.05f, sim.positions[Node(4, 4)].z);
    const ClothSim before = sim;
    for (int row = 4; row <= 11; row++) ClothSetForce(&sim, 4, row, {5, -7, 100});
    for (int k = 0; k < 500; k++) ClothStep(&sim);
    for (int n = 0; n < kClothNodes; n++)
        if (sim.pinned[n]) {
            EXPECT_EQ(before.positions[n].x, sim.positions[n].x) << n;
            EXPECT_EQ(before.positions[n].y, sim.positions[n].y) << n;
            EXPECT_EQ(before.positions[n].z, sim.positions[n].z) << n;
            EXPECT_EQ(0.0f, sim.velocities[n].z) << n;
        }
}

// The position steps the net about 1,200 times; forty times as long, in the
// show's wind, it stays finite and in one piece, hanging from its support.
TEST(ClothSim, StaysStableInTheWindFarLongerThanTheShow) {
    ClothSim sim = ShowCloth();
    float maxStretch = 0;
    for (int step = 0; step < 50000; step++) {
        const float t = float(2 * step) * 0.02f;
        ClothSetForce(&sim, 0, 0, {0, 0, 0.06f * std::sin(1.4f * t)});
        ClothSetForce(&sim, 15, 0, {0, 0, 0.04f * std::sin(1.3f * t)});
        ClothSetForce(&sim, 0, 15, {0, 0, 0.04f * std::sin(1.9f * t)});
        ClothSetForce(&sim, 15, 15, {0, 0, 0.06f * std::sin(t)});
        ClothStep(&sim);
        if (step % 97 != 0 && step != 49999) continue;
        for (int n = 0; n < kClothNodes; n++) {
            const ClothVector p = sim.positions[n];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << step << " " << n;
            ASSERT_LT(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 16.0f) << step << " " << n;
            if (n % 16 < 15) {
                const ClothVector q = sim.positions[n + 1];
                maxStretch = std::max(maxStretch, std::hypot(q.x - p.x, q.y - p.y, q.z - p.z));
            }
        }
    }
    EXPECT_LT(maxStretch, 1.3f);
    for (int corner : {Node(0, 0), Node(0, 15), Node(15, 0), Node(15, 15)})
        EXPECT_GT(sim.positions[corner].z, 2.0f) << corner;
}

TEST(ClothMesh, TrianglesRowByRowFirstBeforeSecond) {
    ClothObject cloth;
    const struct {
        int index;
        int points[3];
        int uv[3][2];
    } cases[] = {
        {0, {0, 1, 16}, {{0, 0}, {15, 0}, {0, 15}}},
        {1, {1, 17, 16}, {{15, 0}, {15, 15}, {0, 15}}},
        {2, {1, 2, 17}, {{15, 0}, {31, 0}, {15, 15}}},
        {30, {16, 17, 32}, {{0, 15}, {15, 15}, {0, 31}}},
        {449, {239, 255, 254}, {{239, 223}, {239, 239}, {223, 239}}},
    };
    for (const auto& c : cases) {
        const DefPolygon& p = cloth.polygons[size_t(c.index)];
        EXPECT_EQ(0, p.type);
        EXPECT_EQ(0, p.material);
        EXPECT_EQ(-1, p.normal);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(c.points[k], p.point[k]) << c.index << " corner " << k;
            EXPECT_EQ(c.uv[k][0], p.uv[k][0]) << c.index << " corner " << k;
            EXPECT_EQ(c.uv[k][1], p.uv[k][1]) << c.index << " corner " << k;
        }
    }
}

TEST(ClothMesh, PointsAndNormalsFromTheNet) {
    ClothObject cloth;
    ClothSim sim;
    ClothInit(&sim);
    // One node pulled up along -z, one pushed sideways by half a unit.
    ClothSetPosition(&sim, 5, 5, {-3.0f, -3.0f, -1.0f});
    ClothSetPosition(&sim, 12, 2, {4.52f, -6.0f, 0.0f});
    ClothUpdateMesh(&sim, &cloth.object, cloth.faceNormals);
    EXPECT_EQ(-256, cloth.points[0].x);
    EXPECT_EQ(224, cloth.points[255].y);
    EXPECT_EQ(-32, cloth.points[Node(5, 5)].z);
    EXPECT_EQ(145, cloth.points[Node(2, 12)].x);  // 4.52 x 32 = 144.64
    // The flat first triangle: (32, 0, 0) x (0, 32, 0), as float and times 255.
    EXPECT_FLOAT_EQ(1024.0f, cloth.faceNormals[0][2]);
    EXPECT_EQ(0, cloth.normals[0].x);
    EXPECT_EQ(255 * 1024, cloth.normals[0].z);
    EXPECT_EQ(255, cloth.corners[0].z);
    // Around the raised node the corner normals lean, still of length 255.
    for (int n : {Node(5, 4), Node(4, 5), Node(5, 5), Node(6, 6)}) {
        const VectorLong c = cloth.corners[size_t(n)];
        EXPECT_NEAR(255.0, std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z), 1.0) << n;
    }
    EXPECT_GT(cloth.corners[Node(5, 4)].x, 20);   // faces away from the raised node
    EXPECT_EQ(255, cloth.corners[Node(5, 5)].z);  // the tip itself points straight up its axis
    // The bounds follow the points.
    EXPECT_EQ(-32, cloth.object.bounds[4]);
    EXPECT_EQ(0, cloth.object.bounds[5]);
}

TEST(ClothData, PinnedSquareFloorColoursAndBoldFlashes) {
    const std::vector<uint8_t> heights = Entry("cl_heigh.raw");
    EXPECT_EQ(64, std::count(heights.begin(), heights.end(), 31));
    EXPECT_EQ(192, std::count(heights.begin(), heights.end(), ' '));
    // The shadow darkens colours 64..127 only: the floor is all of them, the
    // cloth and walls none.
    const std::vector<uint8_t> floor = Entry("cl_floor.raw");
    EXPECT_TRUE(std::all_of(floor.begin() + 768, floor.end(), [](uint8_t v) { return v >= 64 && v < 128; }));
    for (const char* name : {"cl_cloth.raw", "cl_walls.raw"}) {
        const std::vector<uint8_t> t = Entry(name);
        EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](uint8_t v) { return v >= 64 && v < 128; }));
    }
    // The cloth's texels leave the phong highlight room to brighten them.
    const std::vector<uint8_t> cloth = Entry("cl_cloth.raw");
    EXPECT_LE(*std::max_element(cloth.begin(), cloth.end()) & 31, 20);
    // Each flash lights a good part of the screen strongly, and leaves parts dark.
    for (const char* name : {"vectors.raw", "burns.raw", "flesh.raw"}) {
        const std::vector<uint8_t> f = Entry(name);
        const long bright = std::count_if(f.begin() + 768, f.end(), [](uint8_t v) { return v >= 24; });
        const long dark = std::count_if(f.begin() + 768, f.end(), [](uint8_t v) { return v <= 4; });
        EXPECT_GT(bright, 64000 / 20);
        EXPECT_GT(dark, 64000 / 5);
    }
}

// The cloth on its own (/s10): the title card flips in during prepare, the
// cloth runs from main entry 12 to 13, then the screen flies away until 14.
TEST(Scene, ClothDrapesFlapsCastsAShadowAndFlashes) {
    std::map<uint32_t, uint32_t> reached;
    uint32_t runStart = 0, runEnd = 0;
    long cardFrames = 0, flyFrames = 0;
    std::vector<uint8_t> last;
    std::vector<std::pair<uint32_t, double>> shades;  // RowClock and mean shade of every run frame
    long shadowFrames = 0, glowFrames = 0, runFrames = 0;
    std::vector<float> cornerZ, firstSecondsZ;
    float centreZ = 0;
    bool finite = true;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.position = [&](int, bool end, uint32_t frame) { (end ? runEnd : runStart) = frame; };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        last.assign(video, video + 64000);
        const long lit = std::count_if(video, video + 64000, [](uint8_t v) { return v != 0; });
        if (runStart == 0) {
            // The card: the screen partly covered, before the run begins.
            if (lit > 500 && lit < 60000) cardFrames++;
            return;
        }
        if (reached.count(13)) {
            if (lit > 500 && lit < 56000) flyFrames++;
            return;
        }
        const ClothView view = ClothCurrent();
        if (!view.sim) return;
        runFrames++;
        const uint32_t e = frame - runStart;
        for (const ClothVector& p : view.sim->positions)
            finite &= std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        if (e < 85) firstSecondsZ.push_back(view.sim->positions[0].z);
        centreZ = view.sim->positions[Node(8, 8)].z;
        if (e > 300)
            for (int corner : {Node(0, 0), Node(0, 15), Node(15, 0), Node(15, 15)})
                cornerZ.push_back(view.sim->positions[corner].z);
        // Shadow: black pixels among the floor's colours in the lower half.
        long black = 0, floor = 0, glow = 0;
        double shade = 0;
        for (int i = 0; i < 64000; i++) {
            const uint8_t v = video[i];
            if (i >= 32000) black += v == 0, floor += v >= 64 && v < 128;
            glow += v >= 128 && v < 192 && (v & 31) >= 27;
            shade += v & 31;
        }
        if (black > 1000 && floor > 5000) shadowFrames++;
        const uint32_t row = RowClock;
        shades.push_back({row, shade / 64000});
        if ((row < 48 || row >= 96) && glow > 20) glowFrames++;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s10", "/q10"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(reached.count(12) && reached.count(13) && reached.count(14));
    ASSERT_GT(runFrames, 1000);
    EXPECT_TRUE(finite);

    // The title card tumbles in before the run, the screen flies away after it.
    EXPECT_GT(cardFrames, 100);
    EXPECT_GT(flyFrames, 20);
    EXPECT_EQ(64000, std::count(last.begin(), last.end(), 0));

    // The cloth rests during its first 90 frames, then hangs below its centre and flaps.
    ASSERT_FALSE(firstSecondsZ.empty());
    EXPECT_TRUE(
        std::all_of(firstSecondsZ.begin(), firstSecondsZ.end(), [&](float z) { return z == firstSecondsZ.front(); }));
    // The wind at the corners is twenty times their weight: now and then a
    // corner flaps up past the support, but mostly the corners hang well below it.
    ASSERT_GT(cornerZ.size(), 400u);
    int moving = 0, below = 0;
    double mean = 0;
    for (size_t k = 0; k < cornerZ.size(); k++) {
        below += cornerZ[k] > centreZ + 0.2f;
        mean += cornerZ[k];
        if (k >= 4) moving += cornerZ[k] != cornerZ[k - 4];
    }
    mean /= double(cornerZ.size());
    EXPECT_GT(below, int(cornerZ.size()) * 9 / 10);
    EXPECT_GT(mean, centreZ + 2.0);
    EXPECT_GT(moving, int(cornerZ.size()) * 9 / 10);

    // The shadow on the floor in most frames, the lamps' glow on the walls in some.
    EXPECT_GT(shadowFrames, runFrames / 2);
    EXPECT_GT(glowFrames, 20);

    // The three flashes brighten the scene at once when rows 48, 64 and 80
    // begin (the frame before shows none, or the last one faded out); at row
    // 96 nothing flashes.
    for (uint32_t row : {48u, 64u, 80u, 96u}) {
        const auto at = std::find_if(shades.begin(), shades.end(), [&](const auto& s) { return s.first >= row; });
        // The clock read after a frame is shown may already be a row on.
        ASSERT_TRUE(at != shades.begin() && at + 1 < shades.end()) << row;
        const double rise = (at + 1)->second - (at - 1)->second;
        if (row < 96)
            EXPECT_GT(rise, 1.0) << "row " << row;
        else
            EXPECT_LT(std::abs(rise), 0.5) << "row " << row;
    }
}

// Recording mode (/r4): the camera is flown from the keyboard around the
// cloth, which does not move at all, and the whole flight is written to
// "cl_cam1.rec" in the current folder when the run ends.
TEST(Scene, ClothRecordingModeSavesTheWholeFlight) {
    char folder[] = "/tmp/halcyone-cloth-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    uint32_t runStart = 0, lastElapsed = 0;
    bool reachedEnd = false, still = true;
    std::vector<ClothVector> first;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t) {
        reachedEnd |= mainTable && index == 13;
    };
    events.position = [&](int, bool end, uint32_t frame) {
        if (!end) runStart = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t*, const uint8_t*) {
        const ClothView view = ClothCurrent();
        if (runStart == 0 || reachedEnd || !view.sim) return;
        lastElapsed = frame - runStart;
        if (first.empty()) first.assign(view.sim->positions, view.sim->positions + kClothNodes);
        for (int n = 0; n < kClothNodes; n++) still &= view.sim->positions[n].z == first[size_t(n)].z;
    };
    const int code = RunShowHeadless({"/s10", "/q10", "/r4"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events);
    std::vector<MotionSample> samples;
    std::string error;
    const bool read = ReadMotionRecordingFile("cl_cam1.rec", samples, error);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);

    ASSERT_EQ(0, code);
    ASSERT_TRUE(read) << error;
    EXPECT_TRUE(still);
    // One sample per frame of the run (over 1,500 frames from /s10), up to
    // the last frame drawn (the clock read after a frame is shown may be one
    // frame on).
    EXPECT_GT(lastElapsed, 1500u);
    EXPECT_GE(samples.size() + 1, size_t(lastElapsed));
    EXPECT_LE(samples.size(), size_t(lastElapsed) + 3);
    // No key was pressed: the orbit holds its pose, 370 units from the cloth.
    for (const MotionSample& s : samples) {
        EXPECT_EQ(samples[0].x, s.x);
        EXPECT_EQ(samples[0].angleY, s.angleY);
    }
    EXPECT_GT(std::abs(samples[0].x) + std::abs(samples[0].y) + std::abs(samples[0].z), 100);
}
