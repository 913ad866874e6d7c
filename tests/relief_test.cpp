// The relief plane: its row table and word schedule, its data as the forge
// makes it, and the scene as the show draws it headless (the letterbox, the
// words on their rows, the flash and the fade at the end).
#include "positions/main/relief.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/headless_show.h"
#include "forge/forge.h"
#include "forge_made.h"
#include "show/clock.h"
#include "show/numeric.h"

namespace {

int Luma(const uint8_t* palette, int k) { return 2 * palette[3 * k] + 7 * palette[3 * k + 1] + palette[3 * k + 2]; }

// Pixels of rows first .. first + rows - 1 whose colour is close to white.
int White(const uint8_t* picture, const uint8_t* colours, int first, int rows) {
    int count = 0;
    for (int i = first * 320; i < (first + rows) * 320; i++) {
        const uint8_t* c = colours + 3 * picture[i];
        count += c[0] >= 45 && c[1] >= 45 && c[2] >= 45;
    }
    return count;
}

constexpr int32_t kBandRows[8] = {20, 37, 55, 72, 90, 107, 125, 142};

}  // namespace

TEST(Relief, RowTableOfAPlaneSeenFromAbove) {
    // Looking straight down from height 70 at height factor 256: one texel
    // per pixel, rows one texel apart, the left end at u = -160 (+ 0x8000).
    const int32_t down[5][3] = {{0, 0, 70 << 16},
                                {-160 << 16, -100 << 16, 0},
                                {-160 << 16, 100 << 16, 0},
                                {160 << 16, -100 << 16, 0},
                                {160 << 16, 100 << 16, 0}};
    ReliefRow rows[200];
    ReliefRowTable(down, 256, rows);
    for (int r : {0, 1, 100, 199}) {
        EXPECT_EQ(int16_t(-160 * 256 + 0x8000), rows[r].u) << r;
        EXPECT_EQ(int16_t(256 * (r - 100)), rows[r].v) << r;
        EXPECT_EQ(256, rows[r].du) << r;
        EXPECT_EQ(0, rows[r].dv) << r;
    }
    // Halve the height factor: half the texture per pixel.
    ReliefRowTable(down, 128, rows);
    EXPECT_EQ(128, rows[0].du);
    EXPECT_EQ(int16_t(-80 * 256 + 0x8000), rows[0].u);

    // A top row whose rays run level with the eye has no quotient; it keeps
    // the one before (none yet: 0), and the rows below it have theirs.
    int32_t level[5][3];
    std::memcpy(level, down, sizeof level);
    level[1][2] = level[3][2] = 70 << 16;
    ReliefRowTable(level, 256, rows);
    EXPECT_EQ(int16_t(0x8000), rows[0].u);
    EXPECT_EQ(0, rows[0].v);
    EXPECT_EQ(0, rows[0].du);
    EXPECT_NE(0, rows[1].du);

    // The camera glides along y, one unit a frame, while it sways slowly
    // (frames 100 and 101 share their sway): every vector moves by 65536.
    BuildSineTable();
    int32_t now[5][3], later[5][3];
    ReliefCamera(100, now);
    ReliefCamera(101, later);
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(now[k][0], later[k][0]) << k;
        EXPECT_EQ(now[k][1] + 65536, later[k][1]) << k;
        EXPECT_EQ(now[k][2], later[k][2]) << k;
    }
    // The eye stays above the plane and every ray points down to it.
    for (int k = 1; k < 5; k++) EXPECT_LT(now[k][2], now[0][2]) << k;
    ReliefRow a[200], b[200];
    ReliefRowTable(now, 90, a);
    ReliefRowTable(later, 90, b);
    EXPECT_NE(a[150].v, b[150].v);
}

TEST(Relief, OneWordPerEightRows) {
    const struct {
        uint32_t m;
        const char* word;  // null: none
        int32_t row;
    } cases[] = {
        {0, nullptr, 0},      {31, nullptr, 0},      {32, "halcyone", 20},
        {39, "halcyone", 20}, {40, "nuvo", 37},      {72, "the lakesides 97", 107},
        {88, " ", 142},       {96, "thanks to", 20}, {144, "us", 125},
        {152, "them", 142},   {199, "halcyone", 90}, {200, nullptr, 0},
        {4000, nullptr, 0},
    };
    for (const auto& c : cases) {
        int32_t row = 0;
        const char* word = ReliefWord(c.m, &row);
        if (!c.word) {
            EXPECT_EQ(nullptr, word) << c.m;
            continue;
        }
        ASSERT_NE(nullptr, word) << c.m;
        EXPECT_STREQ(c.word, word) << c.m;
        EXPECT_EQ(c.row, row) << c.m;
    }
}

TEST(ReliefData, ALabyrinthThatTilesWithHoles) {
    const std::vector<uint8_t> lab = Entry("lab5.raw");
    ASSERT_EQ(66304u, lab.size());
    EXPECT_EQ(0, lab[0] | lab[1] | lab[2]);
    for (int b = 2; b < 16; b++) EXPECT_GE(Luma(lab.data(), b), Luma(lab.data(), b - 1)) << b;
    const uint8_t* t = lab.data() + 768;
    auto at = [&](int x, int y) { return int(t[(y & 255) * 256 + (x & 255)]); };
    int holes = 0, ridges = 0, floor = 0;
    for (int i = 0; i < 65536; i++) {
        holes += t[i] == 0;
        ridges += t[i] >= 104;
        floor += t[i] > 0 && t[i] < 32;
    }
    EXPECT_GT(holes, 300);
    EXPECT_GT(ridges, 8000);
    EXPECT_GT(floor, 8000);
    // The bump map's bytes (differences two texels apart, times 4) never
    // wrap, across the texture's edges as inside it.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            ASSERT_LE(std::abs(at(x, y) - at(x, y - 2)) * 4, 127) << x << "," << y;
            ASSERT_LE(std::abs(at(x, y) - at(x - 2, y)) * 4, 127) << x << "," << y;
        }

    const std::vector<uint8_t> table = Entry("lab2.lut");
    ASSERT_EQ(16384u, table.size());
    uint8_t palette[768];
    ReliefPalette(lab.data(), palette);
    auto meanLuma = [&](int row) {
        double sum = 0;
        for (int c = 0; c < 256; c++) sum += Luma(palette, table[row * 256 + c]);
        return sum / 256;
    };
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(c, table[c]);
        EXPECT_EQ(c, table[32 * 256 + c]);
        EXPECT_GE(Luma(palette, table[31 * 256 + c]), 9 * 58) << c;
        EXPECT_EQ(0, Luma(palette, table[63 * 256 + c])) << c;
    }
    for (int row = 1; row < 32; row++) {
        EXPECT_GT(meanLuma(row), meanLuma(row - 1)) << row;
        EXPECT_LT(meanLuma(32 + row), meanLuma(32 + row - 1)) << row;
    }
}

// The relief plane on its own (/s11): from main entry 15; the flash at entry
// 16, the end at entry 17.
TEST(Scene, ReliefPlaneLetterboxWordsFlashAndFade) {
    std::map<uint32_t, uint32_t> reached;
    std::map<uint32_t, std::vector<uint8_t>> frames;                  // by elapsed frame
    std::vector<std::pair<uint32_t, std::array<int, 8>>> wordFrames;  // music row, white per word band
    std::vector<uint8_t> colours;
    uint32_t ended = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t* table) {
        if (!reached.count(15)) return;
        const std::vector<uint8_t> picture(video, video + 64000);
        const uint32_t e = frame - reached[15];
        if (e == 20 || e == 300) frames[e] = picture;
        if (reached.count(16)) {
            const uint32_t f = frame - reached[16];
            if (f == 4) frames[100004] = picture, colours.assign(table, table + 768);
            if (f == 0) frames[100000] = picture;
        }
        const uint32_t m = RowClock;
        if ((m & 7) >= 1 && (m & 7) <= 3 && !reached.count(16)) {
            std::array<int, 8> white{};
            for (int b = 0; b < 8; b++) white[size_t(b)] = White(video, table, kBandRows[b] + 16, 14);
            wordFrames.push_back({m, white});
        }
        frames[200000] = picture;
        if (colours.empty()) colours.assign(table, table + 768);
    };
    events.position = [&](int, bool end, uint32_t frame) {
        if (end) ended = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s11", "/q11"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    ASSERT_TRUE(frames.count(20) && frames.count(300) && frames.count(100000) && frames.count(100004));
    auto zeros = [](const std::vector<uint8_t>& f, int first, int last) {
        return std::count(f.begin() + first * 320, f.begin() + (last + 1) * 320, 0);
    };

    // Rising into the letterbox two rows a frame, from its bottom row 175.
    EXPECT_EQ(120 * 320, zeros(frames[20], 0, 119));
    EXPECT_LT(zeros(frames[20], 165, 175), 320);
    EXPECT_EQ(24 * 320, zeros(frames[20], 176, 199));
    // Then the whole band of 152 rows, black above and below.
    EXPECT_EQ(24 * 320, zeros(frames[300], 0, 23));
    EXPECT_EQ(24 * 320, zeros(frames[300], 176, 199));
    EXPECT_LT(zeros(frames[300], 24, 175), 152 * 320 / 50);

    // Each word appears on its own row: over the frames of the first half of
    // its 8 rows, its band holds clearly more white than the same band holds
    // while the other words are shown (the plane's own highlights wander).
    const int32_t* bandRows = kBandRows;
    double own[8] = {}, other[8] = {};
    int ownCount[8] = {}, otherCount[8] = {};
    for (const auto& [m, white] : wordFrames) {
        int32_t row = 0;
        const char* word = ReliefWord(m, &row);
        if (!word || !std::strcmp(word, " ")) continue;
        for (int b = 0; b < 8; b++) {
            const bool mine = bandRows[b] == row;
            (mine ? own : other)[b] += white[b];
            (mine ? ownCount : otherCount)[b]++;
        }
    }
    for (int b = 0; b < 8; b++) {
        ASSERT_GT(ownCount[b], 10) << bandRows[b];
        EXPECT_GT(own[b] / ownCount[b], other[b] / otherCount[b] + 50) << "row " << bandRows[b];
    }

    // The flash: the band turns white at once, then fades to black at the end.
    EXPECT_GT(White(frames[100004].data(), colours.data(), 24, 152), 152 * 320 * 9 / 10);
    EXPECT_LT(White(frames[100000].data(), colours.data(), 24, 152), 152 * 320 / 4);
    ASSERT_GT(ended, 0u);
    auto mean = [&](const std::vector<uint8_t>& f) {
        double sum = 0;
        for (int i = 24 * 320; i < 176 * 320; i++) sum += Luma(colours.data(), f[i]);
        return sum / (152 * 320);
    };
    EXPECT_LT(mean(frames[200000]), mean(frames[300]) / 2);
}
