// The logo scene: its data as the forge makes it, and the scene as the show
// draws it headless (the picture growing, the logo gliding over it between
// the second and the third sync point, the rows cleared at the end).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "common/headless_show.h"
#include "engine/objectfile.h"
#include "forge/forge.h"
#include "forge/logo.h"
#include "forge_made.h"
#include "raster/phong.h"

TEST(LogoData, TheLogoIsOneNodeThatFitsTheWorld) {
    std::vector<uint8_t> bytes = Entry("logo.eob");
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* logo = nullptr;
    ASSERT_EQ(ObjectReadStatus::Ok, ParseObjectTree(&stream, &logo));
    EXPECT_EQ(bytes.size(), stream.position);
    EXPECT_EQ(nullptr, logo->next);
    EXPECT_EQ(nullptr, logo->child);
    EXPECT_EQ(0x246u, logo->flags);
    // The world holds 1,900 points and 2,700 polygons and face normals.
    const int points = logo->Point_Collection.n, polygons = logo->Polygon_Collection.n;
    EXPECT_LE(points, 1900);
    EXPECT_LE(polygons, 2700);
    EXPECT_LE(logo->Normal_Collection.n, 2700);
    EXPECT_EQ(points, logo->CornerNormal_Collection.n);
    for (int i = 0; i < polygons; i++) {
        const DefPolygon& p = logo->Polygon_Collection.p[i];
        EXPECT_EQ(0, p.type);
        EXPECT_TRUE(p.material == 0 || p.material == 1) << i;
        EXPECT_TRUE(p.normal >= 0 && p.normal < logo->Normal_Collection.n) << i;
        for (int k = 0; k < 3; k++) EXPECT_TRUE(p.point[k] >= 0 && p.point[k] < points) << i;
    }
    for (int i = 0; i < logo->CornerNormal_Collection.n; i++) {
        const VectorLong& n = logo->CornerNormal_Collection.v[i];
        // Unit length, but short of 256 so that no rotated component reaches
        // the phong texture's row or column 128.
        EXPECT_NEAR(255.0, std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z), 1.5) << i;
        EXPECT_LE(std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)}), 255) << i;
    }
    // Two phong materials on the ramps the picture's palette keeps for them.
    ASSERT_EQ(2, logo->DefMaterial_Collection.n);
    const DefMaterial* m = logo->DefMaterial_Collection.m;
    EXPECT_EQ(PhongMapFill, SelectFiller(m[0], false).fill);
    EXPECT_EQ(PhongBrightFill, SelectFiller(m[1], false).fill);
    EXPECT_EQ(kLogoGoldRamp, m[0].color);
    EXPECT_EQ(kLogoBronzeRamp, m[1].color);
    FreeObjectTree(logo);
}

TEST(LogoData, PresentsPaletteStartsWithAGreyRamp) {
    const std::vector<uint8_t> bytes = Entry("presents.raw");
    ASSERT_EQ(64768u, bytes.size());
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(bytes[3 * i], bytes[3 * i + 1]) << i;
        EXPECT_EQ(bytes[3 * i], bytes[3 * i + 2]) << i;
        if (i > 0) {
            EXPECT_GT(bytes[3 * i], bytes[3 * i - 3]) << i;
        }
    }
    EXPECT_EQ(0, bytes[0]);
    EXPECT_EQ(63, bytes[3 * 31]);
    // The picture leaves the logo's ramps to the logo.
    for (size_t i = 768; i < bytes.size(); i++)
        ASSERT_FALSE(bytes[i] >= kLogoGoldRamp && bytes[i] < kLogoBronzeRamp + 64) << i - 768;
}

TEST(LogoScene, GrowsThePictureThenTheLogoGlidesOverIt) {
    const std::vector<uint8_t> presents = Entry("presents.raw");
    const uint8_t* picture = presents.data() + 768;
    std::map<uint32_t, uint32_t> syncFrame;  // intro sync index -> frame
    std::vector<std::vector<uint8_t>> frames;
    ShowEvents events;
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        frames.resize(std::max<size_t>(frames.size(), frame + 1));
        frames[frame].assign(video, video + 64000);
    };
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (!mainTable) syncFrame[index] = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s1", "/q1"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(syncFrame.count(5) && syncFrame.count(6) && syncFrame.count(7));
    const uint32_t grow = syncFrame[5], glide = syncFrame[6], end = syncFrame[7];

    // The picture fills the screen about 100 frames after the growth began.
    auto isPicture = [&](uint32_t f) { return std::memcmp(frames[f].data(), picture, 64000) == 0; };
    uint32_t full = grow;
    while (full < frames.size() && !isPicture(full)) full++;
    EXPECT_GE(full, grow + 95);
    EXPECT_LE(full, grow + 106);
    // Halfway, the centre is on screen and the edges are not yet.
    const std::vector<uint8_t>& half = frames[grow + 50];
    EXPECT_NE(0, std::count_if(half.begin(), half.end(), [](uint8_t v) { return v != 0; }));

    // Then the picture alone until the logo comes, the logo over it (in its
    // own colours only) until the third sync point.
    for (uint32_t f = full; f <= glide; f++) ASSERT_TRUE(isPicture(f)) << f;
    uint32_t drawn = 0, firstDrawn = 0, lastDrawn = 0;
    for (uint32_t f = glide + 1; f < frames.size(); f++) {
        int changed = 0;
        for (int i = 0; i < 64000; i++)
            if (frames[f][i] != picture[i]) {
                changed++;
                if (i >= 320 && i < 199 * 320) {
                    ASSERT_TRUE(frames[f][i] >= kLogoGoldRamp && frames[f][i] < kLogoBronzeRamp + 64)
                        << "frame " << f << " pixel " << i << " value " << int(frames[f][i]);
                }
            }
        if (changed > 640) {
            if (!drawn) firstDrawn = f;
            lastDrawn = f;
            drawn++;
        }
    }
    EXPECT_GT(drawn, 80u);
    EXPECT_GT(firstDrawn, glide);
    EXPECT_LE(lastDrawn, end + 1);

    // At the end: the picture with rows 0 and 199 cleared.
    const std::vector<uint8_t>& last = frames.back();
    EXPECT_TRUE(std::all_of(last.begin(), last.begin() + 320, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(last.begin() + 199 * 320, last.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(0, std::memcmp(last.data() + 320, picture + 320, 198 * 320));
}

namespace {}  // namespace

TEST(ObjectTool, PrintsTheTreeAndRefusesAShortFile) {
    const CommandResult listed = RunTool("object logo.eob");
    const std::string& text = listed.output;
    EXPECT_EQ(0, listed.exitCode) << text;
    EXPECT_NE(std::string::npos, text.find("node, depth 0: ")) << text;
    EXPECT_EQ(std::string::npos, text.find("depth 1")) << text;
    EXPECT_NE(std::string::npos, text.find("flags 0x246 ZNormals NoBackSideCull SortMaxPoint XYCornerNormals")) << text;
    EXPECT_NE(std::string::npos, text.find("material 0: flags 0x02, specularity 256")) << text;
    EXPECT_NE(std::string::npos, text.find("-> PhongMapFill\n")) << text;
    EXPECT_NE(std::string::npos, text.find("-> PhongBrightFill\n")) << text;

    std::vector<uint8_t> bytes = Entry("logo.eob");
    bytes.resize(bytes.size() / 2);
    const std::string path = testing::TempDir() + "/half-logo-" + std::to_string(getpid()) + ".eob";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const CommandResult refusal = RunTool("object --file " + path);
    const std::string& refused = refusal.output;
    std::remove(path.c_str());
    EXPECT_NE(0, refusal.exitCode);
    EXPECT_NE(std::string::npos, refused.find("load error")) << refused;
}
