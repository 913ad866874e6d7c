// The mirror: its tables and tower, its sculpture as the forge makes it, and
// the scene as the show draws it headless (the TV one frame behind, the
// mirror its own picture, the blocks closing after the second sync point),
// and the recording mode writing its camera path.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "display/blend_table.h"
#include "engine/objectfile.h"
#include "engine/recording.h"
#include "forge/camera_path.h"
#include "forge/forge.h"
#include "forge_made.h"
#include "positions/main/mirror.h"

namespace {

// The screens show columns 34..285 and rows 2..197 of their pictures.
bool ScreenAreasDiffer(const uint8_t* a, const uint8_t* b) {
    for (int y = 2; y <= 197; y++)
        if (std::memcmp(a + y * 320 + 34, b + y * 320 + 34, 252) != 0) return true;
    return false;
}

}  // namespace

TEST(MirrorTables, CaptionsSaturateAndBlockTexelsRemap) {
    BlendTable[5 * 256 + 200] = 77;
    BuildCaptionTable();
    struct Case {
        int row, column, value;
    } cases[] = {{0, 0, 0}, {0, 127, 127}, {31, 100, 127}, {31, 64, 126}, {10, 50, 70}, {3, 121, 127}};
    for (const Case& c : cases) EXPECT_EQ(c.value, BlendTable[c.row * 256 + c.column]) << c.row << "," << c.column;
    EXPECT_EQ(77, BlendTable[5 * 256 + 200]);  // columns 128..255 are left alone

    const int remap[][2] = {{200, 9}, {100, 25}, {0, 0}, {127, 31}, {128, 0}, {255, 15}, {4, 1}};
    for (const auto& r : remap) EXPECT_EQ(r[1], RemapBlockTexel(uint8_t(r[0]))) << r[0];
}

TEST(MirrorTower, OctagonsNarrowAtBothEndsWithTwoOpenings) {
    VectorLong points[32] = {};
    DefPolygon polygons[44] = {};
    Object tower = {};
    tower.Point_Collection = {0, points};
    tower.Polygon_Collection = {0, polygons};
    BuildTower(&tower);
    ASSERT_EQ(32, tower.Point_Collection.n);
    ASSERT_EQ(44, tower.Polygon_Collection.n);
    EXPECT_EQ(500, points[0].x);
    EXPECT_EQ(1500, points[0].y);
    EXPECT_EQ(-1000, points[0].z);
    EXPECT_EQ(6000, points[9].x);
    EXPECT_EQ(2000, points[9].y);
    EXPECT_EQ(2000, points[9].z);
    EXPECT_EQ(-500, points[28].x);  // ring 3, arithmetic shifts of -2000 and -6000
    EXPECT_EQ(-1500, points[28].y);
    EXPECT_EQ(9000, points[28].z);
    // Band 0, segment 7 wraps round to point 0.
    const DefPolygon& wrap = polygons[14];
    EXPECT_EQ(7, wrap.point[0]);
    EXPECT_EQ(0, wrap.point[1]);
    EXPECT_EQ(8, wrap.point[2]);
    EXPECT_EQ(224, wrap.uv[0][0]);
    EXPECT_EQ(127, wrap.uv[0][1]);
    EXPECT_EQ(255, wrap.uv[1][0]);
    EXPECT_EQ(85, wrap.uv[2][1]);
    // Band 1 starts at segment 1: the openings at segments 0 and 4 stay open.
    EXPECT_EQ(9, polygons[16].point[0]);
    EXPECT_EQ(85, polygons[16].uv[0][1]);
    for (const DefPolygon& p : polygons) {
        EXPECT_EQ(-1, p.normal);
        const bool opening = p.point[0] == 8 || p.point[0] == 12;
        EXPECT_FALSE(opening && p.point[1] == p.point[0] + 1 && p.point[2] >= 16) << p.point[0];
    }
}

TEST(MirrorData, TheSculptureLoopsAndHasTheNodesTheScenesTurn) {
    std::vector<uint8_t> bytes = Entry("en_obj.eob");
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    ASSERT_EQ(ObjectReadStatus::Ok, ParseObjectTree(&stream, &root));
    int nodes = 0, points = 0, polygons = 0;
    ForEachNode(root, [&](Object* o) {
        nodes++;
        points += o->Point_Collection.n;
        polygons += o->Polygon_Collection.n;
        EXPECT_EQ(o->Point_Collection.n, o->CornerNormal_Collection.n);
        // Seven keyframes, frames 0..60 by 10, the last pose the first.
        int count = 0;
        const Keyframe* first = o->keyframes;
        const Keyframe* last = first;
        for (const Keyframe* k = first; k; k = k->Next, count++) {
            EXPECT_EQ(10 * count, k->frame);
            last = k;
        }
        ASSERT_EQ(7, count);
        EXPECT_EQ(first->position.x, last->position.x);
        EXPECT_EQ(first->position.z, last->position.z);
        EXPECT_NEAR(first->angles.z, last->angles.z, 1e-6);
    });
    EXPECT_EQ(33, nodes);
    // The mirror draws the whole tree but the root with the tower and blocks
    // (1,900 points, 2,700 polygons in its world).
    EXPECT_LE(points - root->Point_Collection.n + 32 + 8 + 16, 1900);
    EXPECT_LE(polygons - root->Polygon_Collection.n + 44 + 4 + 24, 2700);
    // The root's second material names the tower's texture.
    ASSERT_GE(root->DefMaterial_Collection.n, 2);
    EXPECT_EQ("pattrn2.raw", TextureEntryName(root->DefMaterial_Collection.m[1]));
    // Five first-child links down: the node both scenes hide, with siblings
    // (its moons) that go with it.
    Object* node = root;
    for (int i = 0; i < 5; i++) {
        ASSERT_NE(nullptr, node->child) << i;
        node = node->child;
    }
    EXPECT_NE(nullptr, node->next);
    EXPECT_EQ(7680 * 2, AnimationLength(root));
    FreeObjectTree(root);
}

// The camera dollies in to each screen in turn: for a stretch of its path a
// screen's middle lies in the picture and the screen spans most of the
// picture's width, near enough for its caption and the TV's picture in
// picture to be read.
TEST(MirrorData, TheCameraPathDolliesInToEachScreen) {
    const std::vector<uint8_t> bytes = Entry("cy_cam1.rec");
    const std::vector<MotionSample> samples = DecodeMotionSamples(bytes.data(), bytes.size());
    ASSERT_EQ(size_t(RecordingTargetSamples("cy_cam1.rec")), samples.size());
    World* world = CreateWorld(30, 16, 16, 16);
    // A world point on the picture, relative to its middle (false behind the camera).
    auto project = [world](double x, double y, double z, double& sx, double& sy) {
        const float* m = world->viewMatrix.m;
        x /= 256, y /= 256, z /= 256;
        const double vx = m[0] * x + m[3] * y + m[6] * z + m[9], vy = m[1] * x + m[4] * y + m[7] * z + m[10],
                     vz = m[2] * x + m[5] * y + m[8] * z + m[11];
        if (vz <= 0) return false;
        sx = vx * 256 / vz, sy = vy * 256 / vz;
        return true;
    };
    // Each screen's ends at its middle height (x, z).
    struct Screen {
        const char* name;
        double x0, z0, x1, z1;
        int near = 0;
    } screens[] = {{"mirror", 2000, -6000, 6000, -2000}, {"tv", -2000, 6000, -6000, 2000}};
    for (const MotionSample& sample : samples) {
        SetCameraPosition(world, sample.x, sample.y, sample.z);
        SetCameraAngles(world, int32_t(uint16_t(sample.angleX)) | int32_t(uint16_t(sample.angleY)) << 16,
                        sample.angleZ);
        for (Screen& s : screens) {
            double ax, ay, bx, by, mx, my;
            if (!project(s.x0, 4000, s.z0, ax, ay) || !project(s.x1, 4000, s.z1, bx, by) ||
                !project((s.x0 + s.x1) / 2, 4000, (s.z0 + s.z1) / 2, mx, my))
                continue;
            s.near += std::abs(mx) < 160 && std::abs(my) < 100 && std::abs(bx - ax) > 220;
        }
    }
    DestroyWorld(world);
    for (const Screen& s : screens) EXPECT_GT(s.near, 200) << s.name;
}

TEST(MirrorScene, TvLagsAFrameMirrorDiffersBlocksClose) {
    std::map<uint32_t, uint32_t> syncFrame;  // main sync index -> frame
    std::vector<uint8_t> previous(64000), video(64000);
    uint32_t frames = 0, tvChecked = 0, differing = 0, closedFrames = 0;
    uint32_t firstClosed = 0;
    bool inRun = false;
    ShowEvents events;
    events.position = [&](int position, bool ended, uint32_t) { inRun = position == 9 && !ended; };
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) syncFrame[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* screen, const uint8_t*) {
        const MirrorState& m = MirrorView();
        if (!inRun || !m.tvPicture) return;
        frames++;
        // Each pass copies the frame it drew to the TV: during the next
        // frame's render the TV shows this one.
        if (std::memcmp(m.tvPicture, screen, 64000) == 0) tvChecked++;
        if (ScreenAreasDiffer(m.mirrorPicture, m.tvPicture)) differing++;
        // Node Q is hidden exactly from the frame the blocks touch.
        const bool closed = m.halfGap == 1400;
        EXPECT_EQ(closed, (m.nodeQ->flags & OBJ_Hidden) != 0) << frame;
        if (closed) {
            if (!closedFrames) firstClosed = frame;
            closedFrames++;
            EXPECT_EQ(0, GetObjectPosition(m.blocks[0]).x);
            EXPECT_EQ(-2800, GetObjectPosition(m.blocks[1]).x);
        }
        EXPECT_LT(m.animation, AnimationLength(m.tree));
        EXPECT_GE(m.animation, 0);
        if (!syncFrame.count(10)) {
            EXPECT_EQ(3500, m.halfGap) << frame;
        }
        previous.assign(screen, screen + 64000);
    };
    ASSERT_EQ(0, RunShowHeadless({"/s9", "/q9"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(syncFrame.count(9) && syncFrame.count(10) && syncFrame.count(11));
    EXPECT_GT(frames, 1000u);
    EXPECT_EQ(frames, tvChecked);
    EXPECT_GT(differing, frames * 9 / 10);
    // (3500 − 1400) / 64: the blocks meet within 33 frames of entry 10.
    EXPECT_GT(closedFrames, 0u);
    EXPECT_GE(firstClosed, syncFrame[10]);
    EXPECT_LE(firstClosed, syncFrame[10] + 34);
}

TEST(MirrorScene, RecordingModeWritesOneSamplePerFrame) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("mirror-recording-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string command = "cd " + folder.string() + " && " + HALCYONE_BINARY_DIR +
                                "/halcyone-tool render /s9 /q9 /r6 --timeline --keys 300:left,420:left:up,500:up 2>&1";
    const CommandResult run = RunCommand(command);
    const std::string& output = run.output;
    EXPECT_EQ(0, run.exitCode) << output;
    uint32_t start = 0, end = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (std::sscanf(line.c_str(), "position 9 mirror %u %u", &start, &end) == 2) break;
    ASSERT_GT(end, start) << output;
    const std::filesystem::path recording = folder / "cy_cam1.rec";
    ASSERT_TRUE(std::filesystem::exists(recording)) << output;
    const auto samples = std::filesystem::file_size(recording) / 12;
    EXPECT_EQ(0u, std::filesystem::file_size(recording) % 12);
    EXPECT_NEAR(double(end - start), double(samples), 1.0);
    // The keys turned the flight: the camera ends elsewhere than it began.
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile(recording.string(), path, error)) << error;
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.front().angleY, path.back().angleY);
    std::filesystem::remove_all(folder);
}

TEST(MirrorScene, PreparedAndReleasedWhenTheShowStartsLater) {
    // Started at position 10, the show still prepares and releases the
    // mirror: the shading rows it leaves in the BlendTable are the group
    // shades (row 64 the identity), and nothing of it stays allocated.
    ShowEvents events;
    bool mirrorRan = false;
    events.position = [&](int position, bool, uint32_t) { mirrorRan |= position == 9; };
    std::memset(BlendTable, 0, 128 * 256);
    ASSERT_EQ(0, RunShowHeadless({"/s10", "/q10"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    EXPECT_FALSE(mirrorRan);
    for (int k = 0; k < 256; k++) ASSERT_EQ(k, BlendTable[64 * 256 + k]) << k;
    EXPECT_EQ(32 + 17, BlendTable[100 * 256 + 40]);  // group 1, shade 8, brightened by 100 / 4 - 16
    EXPECT_EQ(96 + 31, BlendTable[127 * 256 + 127]);
    EXPECT_EQ(nullptr, MirrorView().world);
    EXPECT_EQ(nullptr, MirrorView().tvPicture);
}
