// The water: its tables, its data as the forge makes it, and the scene as the
// show draws it headless (ripples over a still picture, a wandering spot, the
// shards falling away over black).
#include "positions/main/water.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/headless_show.h"
#include "forge/forge.h"
#include "forge_made.h"

namespace {

int Luma(const std::vector<uint8_t>& palette, int k) {
    return 2 * palette[3 * k] + 7 * palette[3 * k + 1] + palette[3 * k + 2];
}

}  // namespace

TEST(Water, RingPhasesFallOutwards) {
    const struct {
        int x, y, phase;
    } cases[] = {
        {160, 20, 255},        // the centre
        {161, 20, 255 - 11},   // sqrt(128) = 11.3
        {160, 30, 255 - 113},  // sqrt(100 x 128) = 113.1
        {150, 20, 255 - 113},  // the same distance to the left
        {0, 199, 255 - 2716},  // far out: below zero
        {319, 199, 255 - 2709},
    };
    for (const auto& c : cases) EXPECT_EQ(c.phase, WaterRingPhase(c.x, c.y, 160, 20, 128)) << c.x << "," << c.y;
}

TEST(Water, BumpMapOffsets) {
    // The picture, then one row that the last row's neighbours below come from.
    std::vector<uint8_t> picture(64320, 0);
    std::vector<int32_t> bump(64000);
    const struct {
        int i;
        uint8_t here, right, below;
        int32_t offset;
    } cases[] = {
        {1000, 10, 7, 12, 8 * 3 + 2560 * -2},
        {5000, 0, 200, 0, 8 * 56},                  // 0 - 200 wraps to +56 as a signed byte
        {7000, 255, 0, 127, 8 * -1 + 2560 * -128},  // 255 - 0 is -1, 255 - 127 is -128
        {63999, 30, 0, 0, 8 * 30 + 2560 * 30},      // the last pixel: right and below read the extra row
    };
    for (const auto& c : cases) {
        picture[c.i] = c.here;
        picture[c.i + 1] = c.right;
        picture[c.i + 320] = c.below;
    }
    WaterBumpMap(picture.data(), bump.data());
    for (const auto& c : cases) EXPECT_EQ(c.offset, bump[c.i]) << c.i;
    EXPECT_EQ(0, bump[30000]);
}

TEST(WaterData, GroupsOfShadesAndShapesThatRise) {
    const std::vector<uint8_t> palette = Entry("wa_pal.col");
    EXPECT_EQ(0, palette[0] | palette[1] | palette[2]);
    for (int g = 0; g < 8; g++) {
        for (int s = 1; s < 32; s++)
            EXPECT_GE(Luma(palette, 32 * g + s), Luma(palette, 32 * g + s - 1)) << g << " " << s;
        EXPECT_GT(Luma(palette, 32 * g + 31), Luma(palette, 32 * g) + 200) << g;
    }
    const std::vector<uint8_t> picture = Entry("wa_pic.raw");
    std::map<int, int> groups;
    for (uint8_t p : picture) groups[p >> 5]++;
    EXPECT_EQ(8u, groups.size());
    // Open sand over most of the floor, where the ripples show, and the
    // shapes in their beds still a good part of it.
    EXPECT_GT(groups[4], 32000);
    EXPECT_LT(groups[4], 52000);
    // Inside a shape the height is greater than at its rim, in every group.
    std::map<int, double> inner, rim;
    std::map<int, int> innerCount, rimCount;
    for (int y = 3; y < 197; y++)
        for (int x = 3; x < 317; x++) {
            const int group = picture[y * 320 + x] >> 5;
            bool interior = true, border = false;
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    const bool same = picture[(y + dy) * 320 + x + dx] >> 5 == group;
                    interior &= same;
                    if (std::abs(dx) + std::abs(dy) == 1) border |= !same;
                }
            const int height = picture[y * 320 + x] & 31;
            if (interior) inner[group] += height, innerCount[group]++;
            if (border) rim[group] += height, rimCount[group]++;
        }
    for (int g : {0, 1, 2, 3, 5, 6, 7}) EXPECT_GT(inner[g] / innerCount[g], rim[g] / rimCount[g] + 6) << "group " << g;
}

// The water on its own (/s13): from main entry 24 to 25 the water, then the
// shatter until entry 26.
TEST(Scene, WaterRipplesOverAStillPictureThenShards) {
    std::map<uint32_t, uint32_t> reached;
    std::map<uint32_t, std::vector<uint8_t>> frames;
    std::vector<uint8_t> last;
    uint32_t ended = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t*) {
        const std::vector<uint8_t> picture(video, video + 64000);
        if (reached.count(24) && !reached.count(25)) {
            const uint32_t e = frame - reached[24];
            if (e == 300 || e == 304 || e == 450) frames[e] = picture;
        }
        if (reached.count(25) && frame - reached[25] == 15) frames[10000] = picture;
        last = picture;
    };
    events.position = [&](int, bool end, uint32_t frame) {
        if (end) ended = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s13", "/q13"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(frames.count(300) && frames.count(304) && frames.count(450) && frames.count(10000));
    ASSERT_GT(ended, 0u);

    const std::vector<uint8_t> picture = Entry("wa_pic.raw");
    auto mismatched = [&](const std::vector<uint8_t>& frame) {
        std::vector<bool> set(64000, false);
        for (int i = 6 * 320; i < 195 * 320; i++) set[i] = frame[i] >> 5 != picture[i] >> 5;
        return set;
    };
    for (int e : {300, 304}) {
        const std::vector<uint8_t>& frame = frames[e];
        // Rows 0..5 and 195..199 stay black.
        EXPECT_EQ(6 * 320, std::count(frame.begin(), frame.begin() + 6 * 320, 0)) << e;
        EXPECT_EQ(5 * 320, std::count(frame.begin() + 195 * 320, frame.end(), 0)) << e;
        EXPECT_NE(0, frame[6 * 320 + 160] | frame[194 * 320 + 160]) << e;
        // Every pixel shows a colour group of the picture: its own, but where
        // the raised water bends the view to a neighbour.
        const std::vector<bool> moved = mismatched(frame);
        const long count = std::count(moved.begin(), moved.end(), true);
        EXPECT_LT(count, 64000 / 20) << e;
        EXPECT_GT(count, 100) << e;
    }
    // The ripples move: four frames on, the bent places are others.
    const std::vector<bool> a = mismatched(frames[300]), b = mismatched(frames[304]);
    int changed = 0;
    for (int i = 0; i < 64000; i++) changed += a[i] != b[i];
    EXPECT_GT(changed, 200);
    // The spot wanders: the centre of the light moves.
    auto centre = [](const std::vector<uint8_t>& frame) {
        double sx = 0, sy = 0, sum = 0;
        for (int i = 0; i < 64000; i++) {
            const double shade = frame[i] & 31;
            sx += shade * (i % 320), sy += shade * (i / 320), sum += shade;
        }
        return std::make_pair(sx / sum, sy / sum);
    };
    const auto [x1, y1] = centre(frames[300]);
    const auto [x2, y2] = centre(frames[450]);
    EXPECT_GT(std::hypot(x2 - x1, y2 - y1), 8.0);

    // Shards over black: falling away from the top first; black once over.
    const std::vector<uint8_t>& shards = frames[10000];
    const long black = std::count(shards.begin(), shards.end(), 0);
    EXPECT_GT(black, 64000 / 4);
    EXPECT_LT(black, 64000 * 9 / 10);
    EXPECT_EQ(30 * 320, std::count(shards.begin(), shards.begin() + 30 * 320, 0));
    EXPECT_EQ(64000, std::count(last.begin(), last.end(), 0));
}
