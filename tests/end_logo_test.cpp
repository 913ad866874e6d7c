// The end logo: its darkening rows, its data as the forge makes it, and the
// position as the show draws it headless (three words on the turning card,
// shards over the logo, the fade to black).
#include "positions/main/end_logo.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<uint8_t> Pixels(const char* name) {
    const std::vector<uint8_t>& bytes = Entry(name);
    return {bytes.begin() + 768, bytes.end()};
}

long Equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    long n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] == b[i];
    return n;
}

}  // namespace

TEST(EndLogo, DarkeningRows) {
    std::vector<uint8_t> table(65536, 0xAA);
    BuildEndLogoDarkening(table.data());
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(k, table[127 * 256 + k]) << k;       // the identity
        EXPECT_EQ(k & 0xE0, table[0 * 256 + k]) << k;  // the group's darkest
    }
    struct Case {
        int row, colour, expected;
    } cases[] = {
        {126, 31, 31},  // (127 - 126) >> 2 = 0: still unchanged
        {123, 31, 30},  // one shade down
        {100, 200, 192 + std::max(8 - 6, 0)},
        {64, 40, 32},  // 8 - 15 clamps at the group's first shade
        {64, 255, 255 - 15},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, table[c.row * 256 + c.colour]) << c.row << " " << c.colour;
    EXPECT_EQ(0xAA, table[128 * 256]);  // rows above 127 are not this table's
}

TEST(EndLogoData, WordsAndLogoInTheirGroups) {
    // Two-group words: plate below 32, letters above, both present, letters in the middle.
    for (const char* name : {"strain.raw", "your.raw"}) {
        const std::vector<uint8_t> word = Pixels(name);
        ASSERT_EQ(64000u, word.size());
        EXPECT_LE(*std::max_element(word.begin(), word.end()), 63);
        const long letters = std::count_if(word.begin(), word.end(), [](uint8_t v) { return v >= 32; });
        EXPECT_GT(letters, 64000 / 12);
        EXPECT_LT(letters, 64000 / 2);
        EXPECT_LT(word[0], 32);  // the plate's corner
    }
    const std::vector<uint8_t> machine = Pixels("machine.raw");
    EXPECT_LE(*std::max_element(machine.begin(), machine.end()), 26);  // + 5 stays within the group
    EXPECT_GT(std::count_if(machine.begin(), machine.end(), [](uint8_t v) { return v >= 13; }), 64000 / 12);

    const std::vector<uint8_t> logo = Pixels("endlogo.raw");
    std::map<int, long> groups;
    for (uint8_t v : logo) groups[v >> 5]++;
    EXPECT_EQ(3u, groups.size());
    EXPECT_GT(groups[1], 64000 / 15);  // the letters
    EXPECT_GT(groups[0], 64000 / 2);   // the night around them

    // Every group used by the close rises from black, so that the darkest
    // row of the fade is black.
    const std::vector<uint8_t> en = Entry("en_pal.col"), end = Entry("end_pal.col");
    for (int g : {0, 1, 2, 4, 5, 7}) {
        EXPECT_EQ(0, Luma(en, 32 * g)) << g;
        EXPECT_GT(Luma(en, 32 * g + 31), Luma(en, 32 * g + 8)) << g;
    }
    EXPECT_EQ(0, Luma(end, 192));
    EXPECT_GT(Luma(end, 223), 400);
}

// The end logo on its own (/s15): entries 32..37 of the main table.
TEST(Scene, EndLogoWordsShardsAndFade) {
    std::map<uint32_t, uint32_t> reached;
    std::vector<std::vector<uint8_t>> screens;  // every frame from entry 32 on
    std::vector<std::vector<uint8_t>> colours;
    uint32_t first = 0, ended = 0;
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable) reached[index] = frame;
    };
    events.frame = [&](uint32_t frame, const uint8_t* video, const uint8_t* palette) {
        if (!reached.count(32)) return;
        if (screens.empty()) first = frame;
        screens.emplace_back(video, video + 64000);
        colours.emplace_back(palette, palette + 768);
    };
    events.position = [&](int, bool end, uint32_t frame) {
        if (end) ended = frame;
    };
    ASSERT_EQ(0, RunShowHeadless({"/s15", "/q15"}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    for (uint32_t k = 32; k <= 37; k++) ASSERT_TRUE(reached.count(k)) << k;
    // The run returns once entry 37 has come (the reach is logged a frame on).
    ASSERT_GE(ended + 1, reached[37]);

    std::vector<uint8_t> strain = Pixels("strain.raw"), your = Pixels("your.raw"), machine = Pixels("machine.raw");
    for (int i = 0; i < 64000; i++) {
        strain[i] = uint8_t(strain[i] + 192);
        your[i] = uint8_t(your[i] + 128);
        machine[i] = uint8_t(std::min(machine[i] + 5, 31) + 160);
    }
    const std::vector<uint8_t> logo = Pixels("endlogo.raw");
    auto at = [&](uint32_t frame) -> const std::vector<uint8_t>& { return screens.at(frame - first); };
    auto firstFrameShowing = [&](const std::vector<uint8_t>& picture, uint32_t from) -> uint32_t {
        for (uint32_t f = from; f - first < screens.size(); f++)
            if (Equal(at(f), picture) > 64000 * 7 / 10) return f;
        return 0;
    };

    // Each word turns in until it fills the screen (the card's last frames
    // nearly face the viewer, then the picture itself goes up), in order: the
    // first under the palette before, the prepared one sent after it.
    const uint32_t strainShown = firstFrameShowing(strain, first);
    ASSERT_GT(strainShown, first + 100);
    EXPECT_EQ(colours.front(), colours.at(strainShown - 1 - first));
    EXPECT_NE(colours.front(), colours.back());
    const uint32_t yourShown = firstFrameShowing(your, reached[33]);
    const uint32_t machineShown = firstFrameShowing(machine, yourShown);
    ASSERT_GT(yourShown, reached[33] + 100);
    ASSERT_GT(machineShown, yourShown + 100);
    // Half way through a turn the card shows part of the screen only.
    const std::vector<uint8_t>& turning = at((yourShown + machineShown) / 2);
    EXPECT_GT(std::count(turning.begin(), turning.end(), 0), 64000 / 4);

    // The shards burst over the logo: some of the logo shows between them.
    const std::vector<uint8_t>& burst = at(reached[35] + 12);
    const long logoShown = Equal(burst, logo);
    EXPECT_GT(logoShown, 64000 / 10);
    EXPECT_LT(logoShown, 64000 * 9 / 10);
    // Then the logo alone, whole, until the fade darkens it.
    EXPECT_EQ(logo, at(reached[36] + 1));
    const std::vector<uint8_t>& fading = at(reached[36] + 70);
    long darker = 0;
    for (int i = 0; i < 64000; i++) darker += (fading[i] & 31) < (logo[i] & 31) && (fading[i] >> 5) == (logo[i] >> 5);
    EXPECT_GT(darker, 64000 / 2);
    // Black at the very end of the show.
    const std::vector<uint8_t>& last = screens.back();
    EXPECT_EQ(64000, std::count(last.begin(), last.end(), 0));
    const std::vector<uint8_t>& afterFade = at(reached[36] + 140);
    EXPECT_EQ(64000, std::count(afterFade.begin(), afterFade.end(), 0));
}
