// The shadow scene: the projector pass's rasteriser and shadow buffer, the
// projector filler, the scene's tables, its data, and both parts as the show
// draws them headless.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "engine/objectfile.h"
#include "engine/projector.h"
#include "engine/recording.h"
#include "engine_fixture.h"
#include "filler_fixture.h"
#include "forge/forge.h"
#include "forge_made.h"
#include "positions/intro/shadow_scene.h"
#include "raster/projector_fill.h"
#include "raster/texture.h"

namespace {

// A shadow buffer of its own for each test, with the frame stamp given.
struct ShadowFixture : testing::Test {
    std::vector<uint32_t> buffer = std::vector<uint32_t>(65536, 0);
    void SetUp() override {
        ShadowBuffer = buffer.data();
        FrameStamp = 0;
    }
    void TearDown() override { ShadowBuffer = nullptr; }
    int Written() const {
        return int(std::count_if(buffer.begin(), buffer.end(), [](uint32_t v) { return v != 0; }));
    }
};

using ShadowRaster = ShadowFixture;

}  // namespace

TEST_F(ShadowRaster, RejectsTrianglesOffTheBufferOrWithoutHeightOrWidth) {
    struct Case {
        int32_t x[3], y[3];
        int32_t expected;
    };
    const Case cases[] = {
        {{10, 50, 30}, {199, 230, 260}, 0},  // top on row 199
        {{10, 50, 30}, {40, 40, 40}, 0},     // one row
        {{-90, -10, -50}, {10, 60, 90}, 0},  // left of column 0
        {{20, 40, 30}, {10, 50, 30}, 3},     // the middle corner on the long edge: zero width
    };
    for (const Case& c : cases) {
        const int32_t w[3] = {1000, 1000, 1000};
        EXPECT_EQ(c.expected, RasteriseShadowTriangle(c.x, c.y, w)) << c.x[0] << "," << c.y[0];
    }
    EXPECT_EQ(0, Written());
}

TEST_F(ShadowRaster, KeepsTheNearestSurfaceAndLetsANewStampWin) {
    const int32_t x[3] = {100, 200, 120}, y[3] = {50, 60, 150};
    const int32_t far[3] = {500, 500, 500}, near[3] = {900, 900, 900};
    EXPECT_EQ(1, RasteriseShadowTriangle(x, y, far));
    const uint32_t farWord = buffer[100 * 320 + 140];
    EXPECT_EQ(500u * 4096, farWord);
    EXPECT_EQ(1, RasteriseShadowTriangle(x, y, near));
    EXPECT_EQ(900u * 4096, buffer[100 * 320 + 140]);
    EXPECT_EQ(1, RasteriseShadowTriangle(x, y, far));  // behind: the nearer stays
    EXPECT_EQ(900u * 4096, buffer[100 * 320 + 140]);
    // Any word of the next frame beats every word of the frame before.
    FrameStamp = 1;
    const int32_t farther[3] = {10, 10, 10};
    RasteriseShadowTriangle(x, y, farther);
    EXPECT_EQ((1u << 24) + 10u * 4096, buffer[100 * 320 + 140]);
    // Row 199 is never written; a triangle over the border says so.
    const int32_t bx[3] = {-20, 340, 150}, by[3] = {-10, 100, 260};
    EXPECT_EQ(3, RasteriseShadowTriangle(bx, by, near));
    for (int c = 0; c < 320; c++) EXPECT_EQ(0u, buffer[199 * 320 + c]) << c;
}

TEST(ProjectorPoint, ProjectsAboutTheImagePlanesCentre) {
    WorldPoint p = {512, 256, 1024, 0, 0, 0, 0, 0, 0};
    ProjectorProjectPoint(p);
    EXPECT_EQ(1024, p.z);
    EXPECT_EQ(384, p.sx);
    EXPECT_EQ(-48, p.sy);
    EXPECT_EQ(1, p.projected);
    WorldPoint q = {7, 9, 0, 0, 0, 0, 0, 0, 0};
    ProjectorProjectPoint(q);
    EXPECT_EQ(1048576, q.z);
    EXPECT_EQ(7, q.sx);
    EXPECT_EQ(9, q.sy);
}

// The projector pass takes the face normals whole and rotated, whatever
// variant the object asks of the world (only their z, or translated): their
// x and y go into the status. The camera pass takes only z or rotation,
// never the translation. One triangle at (−100, −100, 1000), in front of
// the projector and the camera, both at the origin looking along z.
TEST_F(ShadowRaster, PassesTakeNormalsRotatedWithoutTranslation) {
    struct Case {
        uint32_t flags;
        VectorLong normal;
        int32_t status;  // bits 0 (seen by the projector), 2 (normal x <= 0) and 3 (y <= 0)
        bool drawn;      // by the camera pass
    };
    const Case cases[] = {
        {0, {60, 80, 200}, 1, true},
        {0, {-60, -80, 200}, 13, true},
        {O1F_ZNormals, {60, 80, 200}, 1, true},
        {OBJ_NormalsAsPoints, {60, 80, 200}, 1, true},
        {OBJ_NormalsAsPoints, {60, 80, -200}, 0, false},  // facing away, whatever the translation
        {O1F_ZNormals, {60, 80, -200}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", normal z " << c.normal.z);
        World* camera = CreateWorld(30, 100, 100, 100);
        World* projector = CreateWorld(30, 100, 100, 100);
        TestMesh mesh;
        mesh.points = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};
        mesh.normals = {c.normal};
        mesh.Triangle(0, 1, 2, 0, 0);
        mesh.materials = {RecordingMaterial()};
        Object* object = mesh.Finish(c.flags | O1F_NoViewConeTest | O1F_NoBackSideCull | O1F_SortMidPoint);
        SetObjectPosition(object, -100, -100, 1000);
        AddObject(camera, object);
        RecordedFills.clear();
        FrameStamp++;
        RenderWithProjector(camera, projector);
        EXPECT_EQ(c.status, mesh.polygons[0].type & 13);
        EXPECT_EQ(c.drawn, RecordedFills.size() == 1);
        DestroyWorld(camera);
        DestroyWorld(projector);
    }
}

TEST(ShadowTables, IndexBlendTeethAndNibbles) {
    std::vector<int32_t> index(65536, -1);
    FillProjectedIndexTable(index.data());
    EXPECT_EQ(10239, index[199 * 320 + 319]);
    EXPECT_EQ(0, index[2 * 320 + 2]);
    EXPECT_EQ(129, index[3 * 320 + 3]);
    EXPECT_EQ(0, index[64000]);
    EXPECT_EQ(0, index[65535]);

    ShadowBlendSetup();
    for (int k = 0; k < 255; k++) EXPECT_EQ(k, BlendTable[k]) << k;
    EXPECT_EQ(55, BlendTable[15 * 256 + 10]);
    EXPECT_EQ(222, BlendTable[15 * 256 + 200]);
    for (int r = 0; r < 16; r++) EXPECT_EQ(254, BlendTable[r * 256 + 255]) << r;

    const std::map<int32_t, int32_t> teeth = {{0, 0},    {7, 0},    {8, 1},    {280, 35}, {287, 35},
                                              {288, 35}, {295, 35}, {296, 34}, {575, 0},  {576, 0}};
    for (auto [elapsed, frame] : teeth) EXPECT_EQ(frame, TeethFrame(elapsed)) << elapsed;

    uint8_t packed[5120], spread[10240];
    for (int i = 0; i < 5120; i++) packed[i] = uint8_t(i * 37);
    SpreadNibbles(packed, spread);
    for (int i = 0; i < 5120; i++) {
        ASSERT_EQ(packed[i] & 15, spread[2 * i]);
        ASSERT_EQ(packed[i] >> 4, spread[2 * i + 1]);
    }
}

namespace {

// A projector-filled triangle over a flat texture of value 20, projected
// value 5 everywhere (so a lit pixel is BlendTable[5][20] = 35), with its
// projector corners where its screen corners are and the given inverse depth.
struct ProjectorFillFixture : ShadowFixture {
    std::vector<uint8_t> texture = std::vector<uint8_t>(65536, 20);
    std::vector<uint8_t> image = std::vector<uint8_t>(10240, 5);
    std::vector<int32_t> index = std::vector<int32_t>(65536, 0);
    std::vector<uint8_t> cells = std::vector<uint8_t>(65536, 0);
    void SetUp() override {
        ShadowFixture::SetUp();
        ShadowBlendSetup();
        FillProjectedIndexTable(index.data());
        GatherProjectedCells(image.data(), index.data(), cells.data());
        ProjectedCells = cells.data();
        ClearTarget();
    }
    void Fill(int32_t status, int32_t w, const int32_t (&x)[3], const int32_t (&y)[3]) {
        FillerPolygon p({{x[0], y[0], 0, 0}, {x[1], y[1], 255, 0}, {x[2], y[2], 0, 255}}, ProjectorFill);
        p.material.texture = texture.data();
        p.polygon.projectorStatus = status;
        for (int k = 0; k < 3; k++) {
            p.polygon.corner[k].projector[0] = x[k] << 16;
            p.polygon.corner[k].projector[1] = y[k] << 16;
            p.polygon.corner[k].projector[2] = w << 12;
        }
        p.Fill();
    }
};

using ProjectorFiller = ProjectorFillFixture;

const int32_t kX[3] = {60, 250, 90}, kY[3] = {30, 70, 170};

}  // namespace

TEST_F(ProjectorFiller, StatusZeroDrawsAsTheAffineFiller) {
    for (int i = 0; i < 65536; i++) texture[size_t(i)] = uint8_t(i * 7 + (i >> 8));
    Fill(0, 800, kX, kY);
    const std::vector<uint8_t> projector = Target();
    ClearTarget();
    FillerPolygon p({{kX[0], kY[0], 0, 0}, {kX[1], kY[1], 255, 0}, {kX[2], kY[2], 0, 255}}, AffineTextureFill);
    p.material.texture = texture.data();
    p.Fill();
    EXPECT_EQ(Target(), projector);
}

TEST_F(ProjectorFiller, LightsTheNearestSurfaceOnlyAndIgnoresOlderStamps) {
    // The surface that wrote the shadow buffer is lit.
    const int32_t w[3] = {800, 800, 800};
    RasteriseShadowTriangle(kX, kY, w);
    Fill(1, 800, kX, kY);
    EXPECT_EQ(35, Pixel(120, 80));
    // A surface behind it (smaller inverse depth) stays unlit.
    ClearTarget();
    Fill(1, 700, kX, kY);
    EXPECT_EQ(20, Pixel(120, 80));
    // A word of an older frame never darkens: in the next frame the far surface is lit.
    FrameStamp = 1;
    ClearTarget();
    Fill(1, 700, kX, kY);
    EXPECT_EQ(35, Pixel(120, 80));
}

TEST_F(ProjectorFiller, PixelsWhoseProjectorPositionLeavesTheBufferStayUnlit) {
    // The projector image lies 100 columns right of the screen triangle: the
    // part that leaves column 319 is drawn unlit, the rest is lit.
    FillerPolygon p({{40, 40, 0, 0}, {280, 60, 255, 0}, {60, 160, 0, 255}}, ProjectorFill);
    p.material.texture = texture.data();
    p.polygon.projectorStatus = 3;
    const int32_t sx[3] = {40, 280, 60}, sy[3] = {40, 60, 160};
    for (int k = 0; k < 3; k++) {
        p.polygon.corner[k].projector[0] = (sx[k] + 100) << 16;
        p.polygon.corner[k].projector[1] = sy[k] << 16;
        p.polygon.corner[k].projector[2] = 800 << 12;
    }
    p.Fill();
    EXPECT_EQ(35, Pixel(100, 70));  // projector column 200
    EXPECT_EQ(20, Pixel(240, 62));  // projector column 340
}

TEST_F(ProjectorFiller, BorderSpansAreLitExactlyWhereTheProjectorPositionIsOnTheBuffer) {
    // Projector images shifted off each side of the buffer, for triangles
    // whose spans run rightwards (long edge on the left) and leftwards: every
    // pixel more than a column or row inside the buffer is lit, every pixel
    // more than one outside is unlit.
    struct Case {
        int32_t x[3], y[3], shiftX, shiftY;
    };
    const Case cases[] = {
        {{40, 280, 60}, {20, 60, 180}, 150, 0},   {{40, 280, 60}, {20, 60, 180}, -150, 0},
        {{40, 280, 60}, {20, 60, 180}, 0, 100},   {{40, 280, 60}, {20, 60, 180}, 0, -100},
        {{280, 40, 260}, {20, 90, 180}, 150, 0},  {{280, 40, 260}, {20, 90, 180}, -150, 0},
        {{280, 40, 260}, {20, 90, 180}, 0, 100},  {{280, 40, 260}, {20, 90, 180}, 0, -100},
        {{280, 40, 260}, {20, 90, 180}, 150, 90}, {{40, 280, 60}, {20, 60, 180}, -150, -90},
    };
    for (const Case& c : cases) {
        ClearTarget();
        FillerPolygon p({{c.x[0], c.y[0], 0, 0}, {c.x[1], c.y[1], 255, 0}, {c.x[2], c.y[2], 0, 255}}, ProjectorFill);
        p.material.texture = texture.data();
        p.polygon.projectorStatus = 3;
        for (int k = 0; k < 3; k++) {
            p.polygon.corner[k].projector[0] = (c.x[k] + c.shiftX) << 16;
            p.polygon.corner[k].projector[1] = (c.y[k] + c.shiftY) << 16;
            p.polygon.corner[k].projector[2] = 800 << 12;
        }
        p.Fill();
        int lit = 0, unlit = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                if (Pixel(x, y) == 0) continue;
                const int32_t px = x + c.shiftX, py = y + c.shiftY;
                const bool inside = px >= 2 && px <= 317 && py >= 2 && py <= 197;
                const bool outside = px < -1 || px > 320 || py < -1 || py > 200;
                if (inside || outside) {
                    ASSERT_EQ(inside ? 35 : 20, Pixel(x, y))
                        << x << "," << y << " shift " << c.shiftX << "," << c.shiftY;
                }
                lit += inside, unlit += outside;
            }
        EXPECT_GT(lit, 100) << c.shiftX << "," << c.shiftY;
        EXPECT_GT(unlit, 100) << c.shiftX << "," << c.shiftY;
    }
}

namespace {

struct ShowRecord {
    std::map<uint32_t, uint32_t> sync;  // intro sync index -> frame
    std::vector<std::vector<uint8_t>> frames;
};

ShowRecord RunPosition(const char* position) {
    ShowRecord run;
    ShowEvents events;
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        run.frames.resize(std::max<size_t>(run.frames.size(), frame + 1));
        run.frames[frame].assign(video, video + 64000);
    };
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (!mainTable) run.sync[index] = frame;
    };
    const std::string s = std::string("/s") + position, q = std::string("/q") + position;
    EXPECT_EQ(0, RunShowHeadless({s, q}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    return run;
}

int CountIf(const std::vector<uint8_t>& frame, int low, int high) {
    return int(std::count_if(frame.begin(), frame.end(), [=](uint8_t v) { return v >= low && v <= high; }));
}

}  // namespace

TEST(ShadowScene, PartOneLightsTubeAndSkullThenFliesAwayAsACard) {
    ShowRecord run = RunPosition("3");
    ASSERT_TRUE(run.sync.count(10) && run.sync.count(11) && run.sync.count(12));
    const uint32_t start = run.sync[10], end = run.sync[11], away = run.sync[12];
    ASSERT_LT(away, run.frames.size());
    // Mid-part: unlit stone (1..31), stone lit by the projector (32..63) and
    // the skull's bone (192..223) all on screen.
    for (uint32_t f : {start + 700, start + 1000}) {
        const std::vector<uint8_t>& frame = run.frames[f];
        EXPECT_GT(CountIf(frame, 1, 31), 3000) << f;
        EXPECT_GT(CountIf(frame, 32, 63), 1000) << f;
        EXPECT_GT(CountIf(frame, 192, 223), 3000) << f;
    }
    // The camera follows the skull up the tube from its first frame.
    EXPECT_GT(CountIf(run.frames[start + 20], 192, 223), 3000);
    EXPECT_GT(CountIf(run.frames[start + 300], 192, 223), 3000);
    // The card flies away: a picture that shrinks towards nothing, then black.
    const int coverEarly = CountIf(run.frames[end + 10], 1, 255);
    const int coverLate = CountIf(run.frames[away - 2], 1, 255);
    EXPECT_GT(coverEarly, 15000);
    EXPECT_LT(coverLate, coverEarly / 4);
    EXPECT_EQ(0, CountIf(run.frames.back(), 1, 255));
}

TEST(ShadowScene, PartTwoBleedsAndBurstsIntoShardsOverTheMusicPicture) {
    ShowRecord run = RunPosition("5");
    ASSERT_TRUE(run.sync.count(15) && run.sync.count(16) && run.sync.count(17));
    const uint32_t start = run.sync[15], end = run.sync[16];
    // No blood (224..255) before frame 250 of the part, plenty at the end.
    EXPECT_EQ(0, CountIf(run.frames[start + 200], 224, 255));
    EXPECT_GT(CountIf(run.frames[end - 5], 224, 255), 500);
    EXPECT_GT(CountIf(run.frames[start + 600], 32, 63), 1000);
    // The shards fly over the music picture (colours 160..191), which shows
    // more and more as they leave.
    EXPECT_LT(CountIf(run.frames[end + 2], 160, 191), 20000);
    EXPECT_GT(CountIf(run.frames.back(), 160, 191), 30000);
}

TEST(ShadowScene, TheSkullShadowsTheTubeBehindIt) {
    // Mid-part, seen from the projector: tube polygons it lights whose centre
    // has a nearer surface in front of it (the skull) lie in the shadow; the
    // others are lit. Both must be there.
    uint32_t start = 0;
    int shadowed = 0, lit = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (!mainTable && index == 15) start = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t*, const uint8_t*) {
        if (start == 0 || frame != start + 600) return;
        const Object* tube = ShadowTube();
        const WorldPoint* points = ShadowProjectorWorld()->points + tube->projectorBase;
        for (int32_t i = 0; i < tube->Polygon_Collection.n; i++) {
            const DefPolygon& d = tube->Polygon_Collection.p[i];
            if (!(d.type & 1)) continue;
            int64_t x = 0, y = 0, w = 0;
            for (int k = 0; k < 3; k++) {
                x += points[d.point[k]].sx;
                y += points[d.point[k]].sy;
                w += points[d.point[k]].z;
            }
            x /= 3, y /= 3, w /= 3;
            if (x < 2 || x > 317 || y < 2 || y > 197) continue;
            const int64_t nearest = ShadowBuffer[y * 320 + x] & 0xFFFFFF;
            if (nearest > w * 4096 * 5 / 4)
                shadowed++;
            else
                lit++;
        }
    };
    RunShowHeadless({"/s5", "/q5"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events);
    EXPECT_GT(shadowed, 0);
    EXPECT_GT(lit, shadowed);
}

TEST(ShadowScene, RecordingModeSavesOneCameraSamplePerFrame) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("shadow-recording-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "sh_cam1.rec");
    const std::string command = "cd " + folder.string() + " && " + HALCYONE_BINARY_DIR +
                                "/halcyone-tool render /s3 /q3 /p1 --keys 700:left,760:left:up --timeline 2>&1";
    const CommandResult run = RunCommand(command);
    const std::string& output = run.output;
    ASSERT_EQ(0, run.exitCode) << output;
    // The part runs from sync point 10 to 11 (which /p moves later).
    std::map<int, long> sync;
    for (size_t at = output.find("sync intro "); at != std::string::npos; at = output.find("sync intro ", at + 1)) {
        int index = 0, order = 0, row = 0;
        long frame = 0;
        if (std::sscanf(output.c_str() + at, "sync intro %d %d %d %ld", &index, &order, &row, &frame) == 4)
            sync[index] = frame;
    }
    ASSERT_TRUE(sync.count(10) && sync.count(11)) << output;
    std::vector<MotionSample> samples;
    std::string error;
    ASSERT_TRUE(ReadMotionRecordingFile((folder / "sh_cam1.rec").string(), samples, error)) << error;
    const long frames = sync[11] - sync[10];
    EXPECT_NEAR(double(frames), double(samples.size()), 2.0);
    // The left key turned the camera: the flown path differs from the start pose.
    EXPECT_NE(samples.front().angleY, samples.back().angleY);
}
