// Motion recordings: playback, capture, saving, and the keyboard flight of
// recording mode driven by scan codes frame by frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "command.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "show/keyboard.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder under the test output.
fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(TestOutputPath("recording")).parent_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

bool SamePose(const MotionSample& a, const MotionSample& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angleX == b.angleX && a.angleY == b.angleY &&
           a.angleZ == b.angleZ;
}

// Releases every flight key and zeroes both controllers' velocities.
void ResetFlight() {
    for (uint8_t code : {ScanCode::Up, ScanCode::Down, ScanCode::Left, ScanCode::Right, ScanCode::Semicolon,
                         ScanCode::Period, ScanCode::Comma, ScanCode::Slash})
        KeyboardHandler(code | ScanCode::Release);
    OrbitVelocityA = {};
    OrbitVelocityB = {};
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = CreateWorld(30, 100, 100, 100);
        ResetFlight();
    }
    void TearDown() override {
        ResetFlight();
        DestroyWorld(world);
    }
    // The view-space position of a world point under the world's camera.
    VectorLong InView(VectorLong p) const {
        const float* m = world->viewMatrix.m;
        double v[3];
        for (int i = 0; i < 3; i++)
            v[i] = m[i] * double(p.x) + m[3 + i] * double(p.y) + m[6 + i] * double(p.z) + m[9 + i] * 256.0;
        return {int32_t(std::lround(v[0])), int32_t(std::lround(v[1])), int32_t(std::lround(v[2]))};
    }
    World* world = nullptr;
};

}  // namespace

TEST(RecordingFile, SamplesAreTwelveLittleEndianBytes) {
    const MotionSample s = {-4949, 1, 0x1234, -13349, 9599, -1};
    uint8_t bytes[12];
    EncodeMotionSample(s, bytes);
    const uint8_t expected[12] = {0xAB, 0xEC, 0x01, 0x00, 0x34, 0x12, 0xDB, 0xCB, 0x7F, 0x25, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 12));
    EXPECT_TRUE(SamePose(s, DecodeMotionSample(bytes)));
    // A file of samples decodes to the same samples; a trailing partial
    // sample is not a sample.
    const MotionSample several[3] = {s, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}};
    std::vector<uint8_t> file = EncodeMotionSamples(several, 3);
    ASSERT_EQ(36u, file.size());
    EXPECT_EQ(0, std::memcmp(expected, file.data(), 12));
    file.resize(36 + 7, 0xAA);
    const std::vector<MotionSample> back = DecodeMotionSamples(file.data(), file.size());
    ASSERT_EQ(3u, back.size());
    for (int k = 0; k < 3; k++) EXPECT_TRUE(SamePose(several[k], back[k])) << k;
}

TEST_F(RecordingTest, PlaybackSetsTheCameraAndHoldsTheLastSample) {
    MotionSample samples[3] = {{-4949, 0, -4949, 0, 512, 0}, {10, 20, 30, 100, -200, 300}, {7, 8, 9, 1, 2, 3}};
    MotionRecording r = {0, 0, 3, samples};
    PlayMotionSample(world, &r);
    const VectorLong p = GetCameraPosition(world);
    EXPECT_EQ(-4949, p.x);
    EXPECT_EQ(0, p.y);
    EXPECT_EQ(-4949, p.z);
    const AngleTriple a = GetCameraAngles(world);
    EXPECT_EQ(0, a.x);
    EXPECT_EQ(512, a.y);
    EXPECT_EQ(0, a.z);
    // An eighth of a turn about y: the camera looks along (1, 0, 1).
    const VectorLong ahead = InView({-4949 + 1000, 0, -4949 + 1000});
    EXPECT_NEAR(0, ahead.x, 2);
    EXPECT_NEAR(1414, ahead.z, 2);

    // Frame indices past either end of the recording play its first or last sample.
    for (const auto& [frame, sample] : {std::pair{1, 1}, {2, 2}, {3, 2}, {1000, 2}, {-5, 0}}) {
        r.frameIndex = frame;
        PlayMotionSample(world, &r);
        const VectorLong q = GetCameraPosition(world);
        const AngleTriple b = GetCameraAngles(world);
        const MotionSample& s = samples[sample];
        // Turning the camera after placing it goes through a float inverse,
        // which may cost the truncated position one unit.
        EXPECT_NEAR(s.x, q.x, 1) << frame;
        EXPECT_NEAR(s.z, q.z, 1) << frame;
        EXPECT_EQ(s.angleX, b.x) << frame;
        EXPECT_EQ(s.angleY, b.y) << frame;
        EXPECT_EQ(s.angleZ, b.z) << frame;
    }
    // An empty recording leaves the camera alone.
    MotionRecording empty = {4, 0, 0, samples};
    SetCameraPosition(world, 1, 2, 3);
    PlayMotionSample(world, &empty);
    EXPECT_EQ(3, GetCameraPosition(world).z);
}

TEST_F(RecordingTest, CaptureFillsSkippedFramesAndSavesThemAll) {
    MotionRecording r = EmptyMotionRecording(16);
    const MotionSample old = {1, 1, 1, 1, 1, 1};
    for (int k = 0; k < 16; k++) r.samples[k] = old;
    r.recordedCount = 5;
    r.frameIndex = 8;
    SetCameraAngles(world, (-13349 & 0xFFFF) | (9599 << 16), 77);
    SetCameraPosition(world, 300, -70000, 12);  // y keeps its low 16 bits
    CaptureMotionSample(world, &r);
    EXPECT_EQ(8, r.recordedCount);
    const MotionSample pose = {300, int16_t(-70000), 12, -13349, 9599, 77};
    for (int k = 0; k < 16; k++) EXPECT_TRUE(SamePose(k >= 5 && k < 8 ? pose : old, r.samples[k])) << k;

    const fs::path file = Folder("capture") / "cl_cam1.rec";
    SaveMotionRecording(&r, file.c_str());
    const std::vector<uint8_t> bytes = FileBytes(file);
    ASSERT_EQ(96u, bytes.size());
    EXPECT_TRUE(SamePose(pose, DecodeMotionSample(&bytes[7 * 12])));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A frame index at or below the count writes nothing and sets the count back.
    SetCameraPosition(world, 0, 0, 0);
    r.frameIndex = 6;
    CaptureMotionSample(world, &r);
    EXPECT_EQ(6, r.recordedCount);
    EXPECT_TRUE(SamePose(pose, r.samples[5]));
    // Past the end of the buffer nothing is written outside it.
    r.frameIndex = 40;
    CaptureMotionSample(world, &r);
    EXPECT_EQ(0, r.samples[15].x);
    FreeMotionRecording(r);
}

TEST_F(RecordingTest, SavingReplacesTheWholeFileOrNothing) {
    const fs::path folder = Folder("save");
    const fs::path file = folder / "hy_cam.rec";
    WriteFile(file, std::vector<uint8_t>(12 * 50, 0xEE));
    MotionSample samples[4] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1}};
    MotionRecording r = {3, 3, 4, samples};
    SaveMotionRecording(&r, file.c_str());
    const std::vector<uint8_t> bytes = FileBytes(file);
    ASSERT_EQ(36u, bytes.size());
    std::vector<MotionSample> back;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile(file.string(), back, error)) << error;
    ASSERT_EQ(3u, back.size());
    for (int k = 0; k < 3; k++) EXPECT_TRUE(SamePose(samples[k], back[k])) << k;

    // Failed saves: one line naming the file, the old file and its neighbours kept.
    struct Case {
        const char* name;
        bool (*prepare)(const fs::path& folder, const fs::path& file);  // false: not possible here
    };
    const Case cases[] = {
        {"folder without write permission",
         [](const fs::path& folder, const fs::path&) {
             chmod(folder.c_str(), 0555);
             return geteuid() != 0;  // the superuser writes anyway
         }},
        {"temporary name taken by a folder",
         [](const fs::path&, const fs::path& file) {
             fs::create_directories(file.string() + ".tmp/keep");
             return true;
         }},
    };
    for (const Case& c : cases) {
        const fs::path f = Folder("save-fail");
        const fs::path target = f / "end_cam.rec";
        const std::vector<uint8_t> old(12 * 9, 0x5A);
        WriteFile(target, old);
        WriteFile(f / "other.rec", {1, 2, 3});
        if (!c.prepare(f, target)) {
            chmod(f.c_str(), 0755);
            continue;
        }
        const std::vector<uint8_t> fresh = EncodeMotionSamples(samples, 3);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(SaveWholeFile(target.c_str(), fresh.data(), fresh.size())) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        chmod(f.c_str(), 0755);
        EXPECT_EQ(0, out.find("Unable to save '" + target.string() + "': ")) << c.name << ": " << out;
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << c.name;
        EXPECT_EQ(old, FileBytes(target)) << c.name;
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), FileBytes(f / "other.rec")) << c.name;
    }
    EXPECT_FALSE(ReadMotionRecordingFile((folder / "missing.rec").string(), back, error));
    EXPECT_NE(std::string::npos, error.find("missing.rec"));
}

// A recording mode whose save fails ends the show with exit code 1 after
// the line naming the file, and the old file stays whole: the title scene's
// own tracks and a motion recording.
TEST(RecordingMode, ASaveThatFailsEndsTheShowWithExitCodeOne) {
    struct Case {
        const char* options;
        const char* file;
    };
    const Case cases[] = {{"/s0 /q0 /r2", "light.rec"}, {"/s10 /q10 /r4", "cl_cam1.rec"}};
    struct Obstacle {
        const char* what;
        bool (*prepare)(const fs::path& folder, const fs::path& file);  // false: not possible here
    };
    const Obstacle obstacles[] = {
        // A folder in the way cannot be removed or written, not even by the superuser.
        {"temporary name taken by a folder",
         [](const fs::path&, const fs::path& file) {
             fs::create_directories(file.string() + ".tmp/keep");
             return true;
         }},
        {"folder without write permission",
         [](const fs::path& folder, const fs::path&) {
             chmod(folder.c_str(), 0555);
             return geteuid() != 0;  // the superuser writes anyway
         }},
    };
    for (const Case& c : cases)
        for (const Obstacle& o : obstacles) {
            SCOPED_TRACE(std::string(c.options) + ", " + o.what);
            const fs::path folder = Folder("mode-save-fail");
            const fs::path file = folder / c.file;
            const std::vector<uint8_t> old(12 * 7, 0x5A);
            WriteFile(file, old);
            if (!o.prepare(folder, file)) {
                chmod(folder.c_str(), 0755);
                continue;
            }
            const CommandResult run = RunCommand("cd '" + folder.string() + "' && " + HALCYONE_BINARY_DIR +
                                                 "/halcyone-tool render " + c.options + " 2>&1");
            chmod(folder.c_str(), 0755);
            EXPECT_EQ(1, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(std::string("Unable to save '") + c.file + "': "))
                << run.output;
            EXPECT_EQ(old, FileBytes(file));
        }
}

// Each coordinate is the exact sum, target and turned offset together,
// truncated toward zero. Quarter and half turns move whole units to whole
// units: their sines and cosines are exactly 0 and ±1, so no product a hair
// off a whole number truncates to its neighbour. The first case is the title scene's camera at
// a quarter turn of yaw, which once landed one unit apart on different
// platforms.
TEST(OrbitPoint, TurnsAboutXThenYAndTruncatesTheExactProducts) {
    const struct {
        VectorLong start, target;
        int32_t angleX, angleY;
        VectorLong expected;
    } cases[] = {
        {{-2351, 0, -5057}, {-2351, 0, -2902}, 378, 1024, {-4153, 1180, -2902}},
        {{10, -20, 30}, {1, 2, 3}, 0, 0, {10, -20, 30}},
        {{10, -20, 30}, {1, 2, 3}, 4096, -8192, {10, -20, 30}},
        {{0, 0, -1000}, {0, 0, 0}, 0, 2048, {0, 0, 1000}},
        {{0, 7, -1000}, {0, 0, 0}, 1024, 0, {0, 1000, 7}},
        {{0, 7, -1000}, {0, 0, 0}, -1024, 1024, {-7, -1000, 0}},
        {{0, 0, -1000}, {0, 0, 0}, 512, 0, {0, 707, -707}},  // 1000·√½ = 707.1
        // The whole coordinate is truncated, target included: 100 − 70.7 is
        // 29, not 100 − 70; −100 + 70.7 is −29, not −100 + 70.
        {{0, 0, 0}, {0, 0, 100}, 512, 0, {0, 70, 29}},
        {{0, 0, 0}, {-100, 0, 0}, 0, 512, {-29, 0, -70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angleX << " " << c.angleY);
        const VectorLong p = OrbitPoint(c.start, c.target, c.angleX, c.angleY);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.z, c.expected.z);
    }
}

TEST(FlightVelocity, GrowsDecaysAndStopsAtZeroAndTheLimit) {
    struct Case {
        int32_t v;
        int k, step, decay, limit;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1, 1, 2, 128, 1},  {127, 1, 3, 6, 128, 128}, {-128, -1, 1, 2, 128, -128},
        {5, 0, 1, 2, 128, 3},  {1, 0, 1, 2, 128, 0},     {-1, 0, 1, 2, 128, 0},
        {-7, 0, 4, 8, 400, 0}, {10, -1, 4, 8, 400, 6},   {390, 1, 40, 80, 400, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, StepFlightVelocity(c.v, c.k, c.step, c.decay, c.limit)) << c.v << " " << c.k;
}

TEST_F(RecordingTest, ControllerAYawGrowsByDtAndDecaysByTwiceDt) {
    OrbitStateA state = {0, 0, 0, 1000};
    KeyboardHandler(ScanCode::Left);
    int32_t expected = 0;
    for (int call = 0; call < 50; call++) {
        FlyOrbitA(&state, 3, 0, 0, 0, world, 256, 256);
        expected = std::min(expected + 3, 128);
        ASSERT_EQ(expected, OrbitVelocityA.yaw) << call;
    }
    EXPECT_EQ(128, OrbitVelocityA.yaw);
    KeyboardHandler(ScanCode::Left | ScanCode::Release);
    while (expected > 0) {
        const int32_t angle = state.angleY;
        FlyOrbitA(&state, 3, 0, 0, 0, world, 256, 256);
        expected = std::max(expected - 6, 0);
        ASSERT_EQ(expected, OrbitVelocityA.yaw);
        EXPECT_EQ(angle + ((256 * expected * 3) >> 8), state.angleY);
    }
    FlyOrbitA(&state, 3, 0, 0, 0, world, 256, 256);
    EXPECT_EQ(0, OrbitVelocityA.yaw);
    // Right arrow turns the other way; "." zooms out (axis 2 negated), ";" in.
    KeyboardHandler(ScanCode::Right);
    KeyboardHandler(ScanCode::Period);
    FlyOrbitA(&state, 1, 0, 0, 0, world, 256, 512);
    EXPECT_EQ(-1, OrbitVelocityA.yaw);
    EXPECT_EQ(1, OrbitVelocityA.zoom);
    EXPECT_EQ(1000 + 2, state.distance);
}

TEST_F(RecordingTest, ControllerBBanksByTwiceItsYawVelocity) {
    OrbitStateB state = {0, 0, 0, 1000};
    KeyboardHandler(ScanCode::Left);
    for (int call = 0; call < 100; call++) FlyOrbitB(&state, 1, 0, 0, 0, world, 256);
    EXPECT_EQ(64, OrbitVelocityB.yaw);
    EXPECT_EQ(128, GetCameraAngles(world).z);
    // Side and zoom velocities step by 4·dt up to 400.
    KeyboardHandler(ScanCode::Comma);
    KeyboardHandler(ScanCode::Semicolon);
    FlyOrbitB(&state, 2, 0, 0, 0, world, 256);
    EXPECT_EQ(8, OrbitVelocityB.side);
    EXPECT_EQ(-8, OrbitVelocityB.zoom);
    for (int call = 0; call < 100; call++) FlyOrbitB(&state, 2, 0, 0, 0, world, 256);
    EXPECT_EQ(400, OrbitVelocityB.side);
    EXPECT_EQ(-400, OrbitVelocityB.zoom);
}

// Both controllers keep the target straight ahead of the camera, at the
// distance (controller A) whatever the angles.
TEST_F(RecordingTest, ControllersKeepTheTargetAhead) {
    const VectorLong target = {500, -300, 2000};
    for (const auto& [ax, ay, az] :
         {std::tuple{0, 0, 0}, {0, 1024, 0}, {300, 0, 0}, {-700, 1500, 200}, {4096 + 100, -9000, 0}}) {
        OrbitStateA state = {ax, ay, az, 1500};
        FlyOrbitA(&state, 1, target.x, target.y, target.z, world, 256, 256);
        const VectorLong v = InView(target);
        EXPECT_NEAR(0, v.x, 3) << ax << "," << ay;
        EXPECT_NEAR(0, v.y, 3) << ax << "," << ay;
        EXPECT_NEAR(1500, v.z, 3) << ax << "," << ay;
    }
    // Angles zero: controller A sits at the distance straight behind the target.
    OrbitStateA a = {0, 0, 0, 1500};
    FlyOrbitA(&a, 1, target.x, target.y, target.z, world, 256, 256);
    const VectorLong p = GetCameraPosition(world);
    EXPECT_EQ(500, p.x);
    EXPECT_EQ(-300, p.y);
    EXPECT_EQ(500, p.z);
    // Controller B with an offset looks past the target, which stays at the
    // scaled distance in depth.
    OrbitStateB b = {0, 256, 200, 1000};
    FlyOrbitB(&b, 1, target.x, target.y, target.z, world, 512);
    const VectorLong q = InView(target);
    EXPECT_NEAR(400, q.x, 3);
    EXPECT_NEAR(2000, q.z, 3);
}

// Recording mode as a scene runs it: each frame the keys of that frame reach
// the keyboard handler, the controller flies, the pose is captured, and at
// the end the recording is saved; the file's samples follow the keys.
TEST_F(RecordingTest, AFlightDrivenByKeysIsSavedAsItWasFlown) {
    struct KeyAt {
        int frame;
        uint8_t code;
    };
    const KeyAt keys[] = {{10, ScanCode::Left},
                          {60, ScanCode::Left | ScanCode::Release},
                          {140, ScanCode::Up},
                          {170, ScanCode::Up | ScanCode::Release}};
    constexpr int kFrames = 240;
    MotionRecording r = EmptyMotionRecording(kFrames);
    OrbitStateA state = {0, 0, 0, 2000};
    size_t next = 0;
    int previous = 0;
    for (int frame = 1; frame <= kFrames; frame++) {
        while (next < std::size(keys) && keys[next].frame <= frame) KeyboardHandler(keys[next++].code);
        if (frame % 7 == 0) continue;  // a slow frame: the clock runs on without a pass
        r.frameIndex = frame;
        FlyOrbitA(&state, frame - previous, 0, 0, 0, world, 64, 256);
        CaptureMotionSample(world, &r);
        previous = frame;
    }
    const fs::path file = Folder("flight") / "cy_cam1.rec";
    SaveMotionRecording(&r, file.c_str());
    std::vector<MotionSample> s;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile(file.string(), s, error)) << error;
    ASSERT_EQ(size_t(kFrames), s.size());  // one sample per frame, the skipped ones too
    // Still until the left arrow, then turning (angle y up), then coming to rest.
    for (int k = 0; k < 10; k++) EXPECT_TRUE(SamePose(s[0], s[k])) << k;
    EXPECT_EQ(-2000, s[0].z);
    EXPECT_GT(s[60].angleY, s[30].angleY);
    EXPECT_GT(s[30].angleY, s[12].angleY);
    EXPECT_EQ(s[130].angleY, s[100].angleY);
    EXPECT_GT(s[130].angleY, 0);
    EXPECT_EQ(0, s[130].angleX);
    // The up arrow pitches: angle x grows, angle y stays.
    EXPECT_GT(s[200].angleX, s[150].angleX);
    EXPECT_EQ(s[130].angleY, s[239].angleY);
    // Every pose sits on the orbit of radius 2000 about the target.
    for (size_t k = 0; k < s.size(); k++) {
        const double radius = std::sqrt(double(s[k].x) * s[k].x + double(s[k].y) * s[k].y + double(s[k].z) * s[k].z);
        EXPECT_NEAR(2000, radius, 2) << k;
    }
    FreeMotionRecording(r);
}
