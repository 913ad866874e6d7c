// The title scene: its track rules, the box and the walk, its data as the
// forge makes it, and the scene as the show draws it headless (the spider
// walking before the light, the beam after it, the box and the blood after
// the third sync point, the card flight at the end, the recording modes).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "display/blend_table.h"
#include "engine/objectfile.h"
#include "forge/forge.h"
#include "forge/manifest.h"
#include "forge/title.h"
#include "forge_made.h"
#include "positions/intro/title_scene.h"
#include "raster/phong.h"

namespace {

TitleTrack Track(std::vector<int32_t>& records, int32_t fields, bool recording, int32_t capacity = 0) {
    TitleTrack t = {};
    t.records = records.data();
    t.fields = fields;
    t.recording = recording;
    t.count = recording ? 0 : int32_t(records.size()) / fields;
    t.capacity = recording ? capacity : t.count;
    return t;
}

}  // namespace

TEST(TitleTrack, InterpolatesBetweenRecordsAndHoldsTheLast) {
    std::vector<int32_t> records = {0, 100, 160, -100, 320, 50};  // three records of two fields
    TitleTrack t = Track(records, 2, false);
    struct Case {
        int32_t step, fraction, field, value;
    } cases[] = {
        {0, 0, 0, 0},   {0, 8, 0, 80},  {0, 15, 0, 150}, {0, 8, 1, 0},
        {1, 4, 1, -63}, {2, 0, 0, 320}, {2, 8, 0, 320},  {7, 9, 1, 50},  // past the end: the last record holds
    };
    for (const Case& c : cases) {
        t.step = c.step;
        t.fraction = c.fraction;
        EXPECT_EQ(c.value, TitleTrackValue(t, c.field)) << c.step << "/" << c.fraction << "/" << c.field;
    }
    TitleTrack empty = Track(records, 2, true, 4);
    EXPECT_EQ(0, TitleTrackValue(empty, 0));
}

TEST(TitleTrack, CountsStepsAndAppendsWhileRecording) {
    std::vector<int32_t> buffer(8, -1);
    TitleTrack t = Track(buffer, 2, true, 3);
    const int32_t a[2] = {1, 2}, b[2] = {3, 4};
    // 15 frames: no step yet; one more: a step and a record.
    EXPECT_EQ(0, TitleTrackAdvance(t, 15, a));
    EXPECT_EQ(0, t.step);
    EXPECT_EQ(15, t.fraction);
    EXPECT_EQ(1, TitleTrackAdvance(t, 1, a));
    EXPECT_EQ(1, t.step);
    EXPECT_EQ(0, t.fraction);
    EXPECT_EQ(1, t.count);
    // A pass of 40 frames takes two steps and appends the pose twice.
    EXPECT_EQ(2, TitleTrackAdvance(t, 40, b));
    EXPECT_EQ(3, t.step);
    EXPECT_EQ(8, t.subStep);
    EXPECT_EQ(3, t.count);
    // The buffer is full: further records are dropped, nothing is written past it.
    EXPECT_EQ(1, TitleTrackAdvance(t, 8, b));
    EXPECT_EQ(3, t.count);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 3, 4, -1, -1}), buffer);
    // A played track counts the same and never writes.
    std::vector<int32_t> played = {5, 6};
    TitleTrack p = Track(played, 2, false);
    EXPECT_EQ(2, TitleTrackAdvance(p, 33, a));
    EXPECT_EQ(1, p.fraction);
    EXPECT_EQ((std::vector<int32_t>{5, 6}), played);
}

TEST(TitleTrack, CameraCurveRunsFromTheMiddleRecordToTheNext) {
    const CameraCurve c = BuildCameraCurve(100, 200, 500);
    EXPECT_DOUBLE_EQ(200, CameraCurveValue(c, 0));
    EXPECT_DOUBLE_EQ(500, CameraCurveValue(c, 16));
    // The slope at the start is (p2 − p0) / 2 per record.
    EXPECT_NEAR(200 + 200.0 / 16, CameraCurveValue(c, 1), 2.0);
    EXPECT_LT(CameraCurveValue(c, 8), 350 + 1e-9);
}

TEST(TitleScene, BoxFallsFor39FramesAndLandsAt100Below) {
    int32_t height = 3000, state = 0, frames = 0;
    while (state == 0) {
        TitleBoxFall(height, state, 1);
        frames++;
        ASSERT_GE(height, -100);
    }
    EXPECT_EQ(39, frames);
    EXPECT_EQ(-100, height);
    state = 2;  // once the blood is painted, landing again changes nothing
    TitleBoxFall(height, state, 3);
    EXPECT_EQ(2, state);
    EXPECT_EQ(-100, height);
}

TEST(TitleScene, WalkPositionWrapsIntoTheCycle) {
    struct Case {
        int32_t position, length, wrapped;
    } cases[] = {{0, 12288, 0},      {12287, 12288, 12287}, {12288, 12288, 0},
                 {-1, 12288, 12287}, {-30000, 12288, 6864}, {500, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.wrapped, TitleWalkWrap(c.position, c.length)) << c.position;
}

TEST(TitleScene, BlendTableKeepsTheRoomInItsColours) {
    TitleBlendSetup();
    auto at = [](int row, int column) { return int(BlendTable[256 * row + column]); };
    for (int k = 0; k < 256; k++) EXPECT_EQ(k < 128 ? k : k == 255 ? 255 : 128, at(0, k)) << k;  // shadows
    for (int k = 128; k < 255; k++) EXPECT_EQ(k, at(64, k)) << k;  // row 64 leaves the room as it is
    EXPECT_EQ(254, at(127, 200));
    EXPECT_EQ(128 + 70 - 64 + 10, at(70, 138));
    EXPECT_EQ(128, at(10, 140));
    EXPECT_EQ(0, at(1, 10));
    EXPECT_EQ(127, at(127, 100));
    for (int r = 0; r < 128; r++) EXPECT_EQ(255, at(r, 255)) << r;
}

TEST(TitleData, SpiderIsFiftyOneNodesWithAFourKeyframeWalk) {
    std::vector<uint8_t> bytes = Entry("spider.eob");
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* spider = nullptr;
    ASSERT_EQ(ObjectReadStatus::Ok, ParseObjectTree(&stream, &spider));
    EXPECT_EQ(bytes.size(), stream.position);
    int nodes = 0, points = 0, polygons = 0, legs = 0;
    ForEachNode(spider, [&](Object* o) {
        nodes++;
        points += o->Point_Collection.n;
        polygons += o->Polygon_Collection.n;
        int keys = 0;
        for (Keyframe* k = o->keyframes; k; k = k->Next) keys++;
        EXPECT_EQ(4, keys);
        ASSERT_EQ(1, o->DefMaterial_Collection.n);
        EXPECT_EQ(PhongMapFill, SelectFiller(o->DefMaterial_Collection.m[0], false).fill);
        EXPECT_EQ(o->Point_Collection.n, o->CornerNormal_Collection.n);
        // A leg is a chain of six segments.
        int depth = 0;
        for (Object* c = o; c->child; c = c->child) depth++;
        if (o->Polygon_Collection.n > 0 && depth == 5) legs++;
    });
    EXPECT_EQ(51, nodes);
    EXPECT_EQ(8, legs);
    // Everything at once must fit the scene's world beside the room.
    EXPECT_LE(points, 1800);
    EXPECT_LE(polygons, 2600);
    // The file keeps the points 65,536 times too large: a spider a few
    // hundred units long.
    int32_t reach = 0;
    for (int i = 0; i < spider->Point_Collection.n; i++)
        reach = std::max(reach, std::abs(spider->Point_Collection.v[i].x));
    EXPECT_GT(reach, 100 * 65536);
    EXPECT_LT(reach, 1000 * 65536);
    EXPECT_EQ(48 << 8, AnimationLength(spider));
    FreeObjectTree(spider);
}

TEST(TitleData, TracksStayInTheRoomAndEndWhereTheBoxFalls) {
    const std::vector<SpiderRecord> spider = SpiderTrack();
    const std::vector<LightRecord> light = LightTrack();
    const std::vector<CameraRecord> camera = CameraTrack();
    ASSERT_EQ(size_t(kSpiderRecords), spider.size());
    ASSERT_EQ(size_t(kLightRecords), light.size());
    ASSERT_EQ(size_t(kCameraRecords), camera.size());
    for (const SpiderRecord& r : spider) {
        EXPECT_LT(std::abs(r.x), 4800);
        EXPECT_LT(std::abs(r.z), 4800);
        EXPECT_GE(r.speed, 0);
    }
    // Until the light comes on, the lamp at (800, 1000, 500) lights the
    // spider: it walks near enough for its legs' shadows to stay short.
    for (int i = 0; 16 * i < kLightStartFrame; i++)
        EXPECT_LT(std::hypot(spider[size_t(i)].x - 800, spider[size_t(i)].z - 500), 2800) << "record " << i;
    // It walks before the light comes, and stands still once the box falls.
    EXPECT_GT(spider[5].speed, 0);
    EXPECT_NE(spider[0].x, spider[10].x);
    EXPECT_EQ(0, spider.back().speed);
    // The light spot ends on the spider (texture column x, row 228 − y).
    const SpiderRecord& end = spider.back();
    EXPECT_NEAR((end.x + 6000) * 255 / 12000, light.back().x, 2);
    EXPECT_NEAR((end.z + 6000) * 255 / 12000, 228 - light.back().y, 2);
    for (const CameraRecord& c : camera) {
        EXPECT_GT(c.pitch, 150);  // above the floor, looking down
        EXPECT_GE(c.distance, 1500);
        EXPECT_LE(c.distance, 3500);
    }
    // Each file is its records' fields as little-endian words.
    const std::vector<uint8_t> bytes = Entry("light.rec");
    ASSERT_EQ(size_t(8 * kLightRecords), bytes.size());
    EXPECT_EQ(light[3].y, int32_t(bytes[28] | bytes[29] << 8 | bytes[30] << 16 | uint32_t(bytes[31]) << 24));
}

TEST(TitleData, SharedPicturesFitBothScenes) {
    // The stone and the box are also the end scene's; the blood stamp too.
    const std::vector<uint8_t> shade = Entry("shade.raw"), box = Entry("sp_pic1.raw"), blood = Entry("sp_blod.raw");
    EXPECT_EQ(65536u, shade.size());
    EXPECT_EQ(2, *std::min_element(shade.begin(), shade.end()));
    EXPECT_EQ(67, *std::max_element(shade.begin(), shade.end()));
    EXPECT_EQ(8192u, box.size());
    EXPECT_EQ(4096u, blood.size());
    const auto red = std::count(blood.begin(), blood.end(), 255);
    EXPECT_GT(red, 400);
    EXPECT_LT(red, 2000);
    // The spot stays within the room's colours once halved and added.
    const std::vector<uint8_t> spot = Entry("sp_star.raw");
    EXPECT_LE(161 + *std::max_element(spot.begin(), spot.end()) / 2, 254);
    EXPECT_EQ(0, spot[0]);
    for (const char* name : {"shade.raw", "sp_star.raw", "sp_blod.raw", "sp_ray.raw", "sp_pic1.raw", "sp_pal.col",
                             "spider.eob", "spider.rec", "light.rec", "camera.rec"})
        EXPECT_NE(nullptr, ManifestFind(name)) << name;
}

namespace {

int Count(const uint8_t* v, int lo, int hi) {
    return int(std::count_if(v, v + 64000, [&](uint8_t p) { return p >= lo && p <= hi; }));
}

}  // namespace

TEST(TitleSceneShow, SpiderWalksThenLightThenBoxAndBloodThenCard) {
    std::map<uint32_t, uint32_t> syncFrame;
    std::map<uint32_t, std::vector<uint8_t>> frames;
    std::map<uint32_t, TitleSceneState> states;
    std::vector<uint8_t> blood;
    int bloodPaints = 0;
    ShowEvents events;
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        frames[frame].assign(video, video + 64000);
        states[frame] = TitleState;
        // The blood goes into the floor texture once.
        if (TitleFloorTexture()) {
            const uint8_t* floor = TitleFloorTexture();
            const std::vector<uint8_t> now(floor, floor + 65536);
            const int red = int(std::count(now.begin(), now.end(), 255));
            if (!blood.empty() && red != int(std::count(blood.begin(), blood.end(), 255))) bloodPaints++;
            blood = now;
        }
    };
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (!mainTable) syncFrame[index] = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s0", "/q0"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(syncFrame.count(0) && syncFrame.count(1) && syncFrame.count(2) && syncFrame.count(3) &&
                syncFrame.count(4));

    // Before the light: the spider (its colours 1..127) in the middle of the
    // picture, moving, and the texts in the corners.
    const uint32_t walkA = syncFrame[0] + 60, walkB = syncFrame[1] - 20;
    EXPECT_GT(Count(frames[walkA].data(), 1, 127), 800);
    EXPECT_GT(Count(frames[walkB].data(), 1, 127), 800);
    EXPECT_NE(states[walkA].x, states[walkB].x);
    EXPECT_NE(states[walkA].walk, states[walkB].walk);
    EXPECT_FALSE(states[walkB].lightOn);
    // Glyphs brighten the room behind them: the text rows differ from the rows below.
    auto rowsBright = [&](const std::vector<uint8_t>& v, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += v[size_t(y) * 320 + x] >= 200 && v[size_t(y) * 320 + x] < 255;
        return n;
    };
    EXPECT_GT(rowsBright(frames[walkA], 2, 60, 2, 9), 30);         // "halcyone"
    EXPECT_GT(rowsBright(frames[walkA], 225, 300, 2, 9), 30);      // "nuvo 1997"
    EXPECT_GT(rowsBright(frames[walkA], 125, 318, 190, 197), 60);  // "strain your machine"

    // After the second sync point: the light is on and its beam and spot
    // brighten the room.
    const uint32_t lit = syncFrame[1] + 200;
    EXPECT_TRUE(states[lit].lightOn);
    EXPECT_GT(Count(frames[lit].data(), 200, 254), Count(frames[walkB].data(), 200, 254) + 1000);

    // After the third: the box lands about 39 frames later and the blood is
    // painted once, the splash red on the screen.
    const uint32_t landed = syncFrame[2] + 60;
    EXPECT_EQ(-100, states[landed].boxHeight);
    EXPECT_EQ(2, states[landed].boxState);
    EXPECT_EQ(3000 - 80 * 20, states[syncFrame[2] + 20].boxHeight);
    EXPECT_EQ(1, bloodPaints);
    EXPECT_GT(Count(frames[syncFrame[3] - 5].data(), 255, 255), 100);

    // Then the card flies away: a shrinking picture on black.
    const uint32_t card = syncFrame[3] + 40;
    EXPECT_GT(Count(frames[card].data(), 0, 0), 32000);
    EXPECT_LT(Count(frames[card].data(), 0, 0), 64000);
}

namespace {

std::string RunTool(const std::string& folder, const std::string& arguments, int& status) {
    const CommandResult run = RunCommand("cd '" + folder + "' && " + std::string(HALCYONE_BINARY_DIR) +
                                         "/halcyone-tool " + arguments + " 2>&1");
    status = run.exitCode;
    return run.output;
}

}  // namespace

TEST(TitleSceneShow, RecordingModeWritesTheTrackWhole) {
    struct Case {
        const char* option;
        const char* file;
        int recordBytes;
    } cases[] = {{"/r1", "spider.rec", 16}, {"/r3", "camera.rec", 16}, {"/r2", "light.rec", 8}};
    for (const Case& c : cases) {
        const std::string folder =
            testing::TempDir() + "/title-" + std::string(c.option + 1) + "-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + c.file;
        // An older, longer file is replaced, not overwritten in part.
        {
            std::vector<uint8_t> old(100000, 0xEE);
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fwrite(old.data(), 1, old.size(), f);
            std::fclose(f);
        }
        int status = -1;
        const std::string out = RunTool(
            folder,
            std::string("render /s0 /q0 ") + c.option + " --timeline --keys 400:up,460:up:up,500:left,530:left:up",
            status);
        EXPECT_EQ(0, status) << out;
        // Recording mode lengthens the scene: its third sync point moves to
        // the start of order 3.
        std::map<int, int> sync;
        int thirdOrder = -1, thirdRow = -1;
        for (size_t at = out.find("sync intro "); at != std::string::npos; at = out.find("sync intro ", at + 1)) {
            int index = 0, order = 0, row = 0, frame = 0;
            if (std::sscanf(out.c_str() + at, "sync intro %d %d %d %d", &index, &order, &row, &frame) == 4 &&
                !sync.count(index)) {
                sync[index] = frame;
                if (index == 3) thirdOrder = order, thirdRow = row;
            }
        }
        ASSERT_TRUE(sync.count(0) && sync.count(1) && sync.count(3)) << out;
        EXPECT_EQ(3, thirdOrder);
        EXPECT_EQ(0, thirdRow);
        std::error_code code;
        const auto size = std::filesystem::file_size(path, code);
        ASSERT_FALSE(code) << c.file;
        // A record every 16 frames the track ran, and the last pose once more;
        // the light's records begin when it switches on.
        const int from = c.recordBytes == 8 ? sync[1] : sync[0];
        const int records = (sync[3] - from) / 16 + 1;
        EXPECT_EQ(size_t(records * c.recordBytes), size) << c.file;
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        std::filesystem::remove_all(folder);
    }
}

TEST(TitleSceneShow, LightRecordedWithoutAMouseStaysAtTheCorner) {
    // Recording mode writes its file into the current folder.
    const std::filesystem::path here = std::filesystem::current_path();
    const std::string folder = testing::TempDir() + "/title-nomouse-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    bool running = false, sawLight = false, moved = false;
    ShowEvents events;
    events.position = [&](int position, bool ended, uint32_t) { running = position == 0 && !ended; };
    events.frame = [&](uint32_t, const uint8_t*, const uint8_t*) {
        if (!running || !TitleState.lightOn) return;
        sawLight = true;
        moved |= TitleState.lightX != 0 || TitleState.lightY != 0;
    };
    const int code = RunShowHeadless({"/s0", "/q0", "/r2"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events);
    std::filesystem::current_path(here);
    EXPECT_EQ(0, code);
    EXPECT_TRUE(sawLight);
    EXPECT_FALSE(moved);
    // Every record of the new file is (0, 0).
    std::error_code error;
    EXPECT_GT(std::filesystem::file_size(folder + "/light.rec", error), 0u);
    std::vector<uint8_t> bytes(std::filesystem::file_size(folder + "/light.rec", error));
    if (FILE* f = std::fopen((folder + "/light.rec").c_str(), "rb")) {
        EXPECT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
    std::filesystem::remove_all(folder);
}
