// The end scene: its shade and flash tables, the cylinder mapping, the flash
// of a word, and the scene as the show draws it headless.
#include "positions/main/end_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "engine/object.h"
#include "engine/recording.h"
#include "forge/forge.h"
#include "forge_made.h"

TEST(EndScene, ShadeAndFlashTables) {
    std::vector<uint8_t> blend(65536, 0xAA), flash(8192, 0xAA);
    BuildEndShadeTables(blend.data(), flash.data());
    struct Case {
        const std::vector<uint8_t>& table;
        int row, colour, expected;
    } cases[] = {
        {blend, 64, 77, 77},         // the identity row
        {blend, 0, 40, 32},          // 8 - 16 clamps at the group's darkest
        {blend, 127, 200, 215},      // 8 + 31 - 16 = 23
        {blend, 100, 10, 19},        // 10 + 25 - 16
        {flash, 0, 123, 123},        // no brightening
        {flash, 31, 100, 100 + 15},  // 4 + 15
        {flash, 31, 60, 63},         // capped at the group's brightest
        {flash, 5, 255, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.table[c.row * 256 + c.colour]) << c.row << " " << c.colour;
    EXPECT_EQ(0xAA, blend[128 * 256]);
}

TEST(EndScene, FlashRisesAndFallsAndIsCappedBySource) {
    // Timer 95 at the start, 0 at the end: the cap climbs to 31 and back.
    EXPECT_EQ(0, FlashLevel(0));
    EXPECT_EQ(1, FlashLevel(94));   // 2 · 94 / 3 = 62 → 63 − 62
    EXPECT_EQ(31, FlashLevel(47));  // 31
    EXPECT_EQ(31, FlashLevel(48));  // 32 → 31
    std::vector<uint8_t> flash(8192), blend(65536);
    BuildEndShadeTables(blend.data(), flash.data());
    std::vector<uint8_t> source(64000, 0), target(64000, 160);
    source[5] = 31;
    source[6] = 8;
    FlashPicture(20, flash.data(), source.data(), target.data());
    EXPECT_EQ(160, target[0]);       // no word: unchanged
    EXPECT_EQ(160 + 10, target[5]);  // capped at row 20: 10 shades
    EXPECT_EQ(160 + 4, target[6]);
}

TEST(EndScene, CylinderMapping) {
    VectorLong points[3] = {{1000, 32, 0}, {0, 4096 + 48, 1000}, {-1000, -16, 0}};
    DefPolygon polygon = {};
    polygon.point[0] = 0, polygon.point[1] = 1, polygon.point[2] = 2;
    Object object = {};
    object.Point_Collection = {3, points};
    object.Polygon_Collection = {1, &polygon};
    CylinderMapObject(&object);
    EXPECT_EQ(2, polygon.uv[0][1]);  // 32 >> 4
    EXPECT_EQ((4144 >> 4) & 255, polygon.uv[1][1]);
    EXPECT_EQ((-16 >> 4) & 255, polygon.uv[2][1]);
    // u follows the angle about the y axis: the three corners lie a quarter turn apart.
    for (int c = 0; c < 3; c++) {
        EXPECT_GE(polygon.uv[c][0], 0);
        EXPECT_LE(polygon.uv[c][0], 256);
    }
    EXPECT_NE(polygon.uv[0][0], polygon.uv[1][0]);
    EXPECT_NE(polygon.uv[1][0], polygon.uv[2][0]);
}

// The end scene on its own (/s14): main entries 27..31.
TEST(Scene, EndSceneShowsItsObjectsAndFlashesItsWords) {
    std::map<uint32_t, uint32_t> reached;
    std::map<uint32_t, std::vector<uint8_t>> frames;  // by frames since entry 27
    std::map<int, long> groups;
    long sampled = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        if (!reached.count(27) || reached.count(31)) return;
        const uint32_t e = frame - reached[27];
        frames[e] = std::vector<uint8_t>(video, video + 64000);
        if (e % 100 == 50) {
            for (int i = 0; i < 64000; i++) groups[video[i] >> 5]++;
            sampled++;
        }
    };
    ASSERT_EQ(0, RunShowHeadless({"/s14", "/q14"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    for (uint32_t k = 27; k <= 31; k++) ASSERT_TRUE(reached.count(k)) << k;
    ASSERT_GT(sampled, 20);
    // The floor's stone (group 5), the skull's bone (6), the box's wood (1)
    // and the blood (7) all show over the run.
    EXPECT_GT(groups[5], sampled * 64000 / 4);
    EXPECT_GT(groups[6], sampled * 200);
    EXPECT_GT(groups[1], sampled * 200);
    EXPECT_GT(groups[7], sampled * 50);

    // Each word is brightest about 47 frames after its entry, over where its
    // letters are; nothing flashes just before the entry.
    const char* const words[3] = {"nuvo.raw", "strained.raw", "halcyone.raw"};
    for (int k = 0; k < 3; k++) {
        const std::vector<uint8_t> word = Entry(words[k]);
        const uint32_t at = reached[28 + k] - reached[27];
        ASSERT_TRUE(frames.count(at - 2) && frames.count(at + 46)) << k;
        auto shade = [&](const std::vector<uint8_t>& frame) {
            double sum = 0;
            long n = 0;
            for (int i = 0; i < 64000; i++)
                if (word[i] >= 28) sum += frame[i] & 31, n++;
            return sum / n;
        };
        EXPECT_GT(shade(frames[at + 46]), shade(frames[at - 2]) + 8) << k;
    }
}

TEST(Scene, EndSceneRecordingModeWritesOneSamplePerFrame) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "end-recording";
    std::filesystem::create_directories(folder);
    const CommandResult run = RunCommand("cd " + folder.string() + " && " + HALCYONE_BINARY_DIR +
                                         "/halcyone-tool render /s14 /q14 /r7 --timeline "
                                         "--keys 400:left,600:left:up,700:up,800:up:up 2>&1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // Samples count from the frame entry 27 is reached to the run's end.
    uint32_t start = 0, end = 0, order = 0, row = 0, first = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "sync main 27 %u %u %u", &order, &row, &first);
        if (std::sscanf(line.c_str(), "position 14 end_scene %u %u", &start, &end) == 2) break;
    }
    ASSERT_GT(first, start) << run.output;
    ASSERT_GT(end, first) << run.output;
    const std::filesystem::path recording = folder / "end_cam.rec";
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile(recording.string(), path, error)) << error;
    EXPECT_EQ(0u, std::filesystem::file_size(recording) % 12);
    EXPECT_NEAR(double(end - first), double(path.size()), 2.0);
    // The keys turned the flight: the camera ends elsewhere than it began.
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.front().angleY, path.back().angleY);
    std::filesystem::remove_all(folder);
}

// Recording mode without keys: the camera glides from the start pose into
// the orbit round the target (the origin) at 9000 x 80 / 256 units, tilted
// by 200, without a jump anywhere, and stays there.
TEST(Scene, EndSceneRecordingModeGlidesIntoTheOrbit) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "end-glide";
    std::filesystem::create_directories(folder);
    const CommandResult run =
        RunCommand("cd " + folder.string() + " && " + HALCYONE_BINARY_DIR + "/halcyone-tool render /s14 /q14 /r7 2>&1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile((folder / "end_cam.rec").string(), path, error)) << error;
    std::filesystem::remove_all(folder);
    ASSERT_GT(path.size(), 300u);
    const MotionSample& first = path.front();
    EXPECT_NEAR(3000, first.x, 100);
    EXPECT_NEAR(8000, first.y, 100);
    EXPECT_NEAR(-10000, first.z, 100);
    for (size_t k = 1; k < path.size(); k++) {
        const MotionSample &a = path[k - 1], &b = path[k];
        ASSERT_LE(std::abs(b.x - a.x) + std::abs(b.y - a.y) + std::abs(b.z - a.z), 200) << "frame " << k;
    }
    const MotionSample& last = path.back();
    EXPECT_NEAR(9000 * 80 / 256, std::sqrt(double(last.x * last.x + last.y * last.y + last.z * last.z)), 2);
    EXPECT_EQ(200, last.angleX);
    EXPECT_EQ(0, last.angleY);
    EXPECT_EQ(0, last.angleZ);
}
