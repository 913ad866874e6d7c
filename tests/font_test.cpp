// Text drawing with the show's font: centring, the half-size font, blending.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "display/blend_table.h"
#include "display/font.h"

namespace {

// A font whose every glyph cell is solid: value 1 + glyph number.
struct SolidFont : ::testing::Test {
    std::vector<uint8_t> big = std::vector<uint8_t>(kFontBytes, 0);
    std::vector<uint8_t> small = std::vector<uint8_t>(kSmallFontBytes, 0);
    std::vector<uint8_t> picture = std::vector<uint8_t>(64000, 0);
    void SetUp() override {
        for (int g = 0; g < 39; g++)
            for (int row = 0; row < 14; row++)
                for (int column = 0; column < 21; column++) big[(2 + 14 * g + row) * 22 + column] = uint8_t(1 + g);
        BuildSmallFont(big.data(), small.data());
        FontBig = big.data();
        FontSmall = small.data();
    }
    void TearDown() override {
        FontBig = nullptr;
        FontSmall = nullptr;
    }
    // Leftmost and rightmost column with a nonzero pixel in row y.
    std::pair<int, int> Extent(int y) const {
        int left = 320, right = -1;
        for (int x = 0; x < 320; x++)
            if (picture[y * 320 + x]) left = std::min(left, x), right = std::max(right, x);
        return {left, right};
    }
};

}  // namespace

TEST(Font, GlyphsOfCharacters) {
    const struct {
        char c;
        int glyph;
    } cases[] = {{'a', 0}, {'z', 25}, {'{', 26}, {'|', 27}, {'0', 28}, {'9', 37}, {':', 38}};
    for (const auto& c : cases) EXPECT_EQ(GlyphIndex(c.c), c.glyph) << c.c;
}

TEST_F(SolidFont, SmallTextIsCentredWithTenPixelCells) {
    DrawSmallTextCentred("waiting for", 170, picture.data());
    // 11 characters: x = (320 - 110) >> 1 = 105; the space leaves its cell alone.
    EXPECT_EQ(Extent(171), std::make_pair(105, 105 + 110 - 1));
    EXPECT_EQ(picture[171 * 320 + 105 + 70], 0);           // the space after "waiting"
    EXPECT_EQ(picture[171 * 320 + 105], 1 + ('w' - 'a'));  // the whole cell of "w"
    EXPECT_EQ(picture[176 * 320 + 105], 1 + ('w' - 'a'));  // 7 rows high
    EXPECT_EQ(picture[177 * 320 + 105], 0);
    EXPECT_EQ(picture[169 * 320 + 105], 0);
}

TEST_F(SolidFont, HalfSizeFontAveragesWithRounding) {
    std::vector<uint8_t> bigFont(kFontBytes, 0), smallFont(kSmallFontBytes, 0);
    bigFont[0] = 1, bigFont[1] = 2, bigFont[22] = 3, bigFont[23] = 4;  // (10 + 2) / 4 = 3
    bigFont[2] = 1, bigFont[3] = 0, bigFont[24] = 0, bigFont[25] = 0;  // (1 + 2) / 4 = 0
    bigFont[4] = 255, bigFont[5] = 255, bigFont[26] = 255, bigFont[27] = 255;
    BuildSmallFont(bigFont.data(), smallFont.data());
    EXPECT_EQ(smallFont[0], 3);
    EXPECT_EQ(smallFont[1], 0);
    EXPECT_EQ(smallFont[2], 255);
}

TEST_F(SolidFont, SpacesChangeNothing) {
    DrawSmallTextCentred("    ", 10, picture.data());
    DrawTextCentredCapped("   ", 10, picture.data(), 5);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(SolidFont, BlendedTextGoesThroughTheBlendTable) {
    for (int row = 0; row < 256; row++)
        for (int column = 0; column < 256; column++) BlendTable[row * 256 + column] = uint8_t(row * 3 + column);
    std::fill(picture.begin(), picture.end(), 10);
    DrawTextCentredCapped("ab", 50, picture.data(), 0);  // level 0: BlendTable[0 x 256 + destination]
    // Big font: x = (320 - 42) >> 1 = 139; cells of 21 x 14.
    EXPECT_EQ(picture[50 * 320 + 139], 10);
    DrawTextCentredCapped("ab", 50, picture.data(), 1);
    EXPECT_EQ(picture[50 * 320 + 139], 13);       // glyph "a" is 1: min(1, 1) x 3 + 10
    EXPECT_EQ(picture[63 * 320 + 160 + 20], 13);  // glyph "b" is 2, capped at 1
    EXPECT_EQ(picture[64 * 320 + 139], 10);
    DrawTextBlended("b", picture.data(), 100, 7);
    EXPECT_EQ(picture[100 * 320 + 7], 16);  // 2 x 3 + 10
    DrawSmallTextBlended("c", 300, 190, picture.data());
    EXPECT_EQ(picture[190 * 320 + 300], 19);
}

TEST_F(SolidFont, NegativeLevelsDrawLikeLevelZero) {
    for (int i = 0; i < 65536; i++) BlendTable[i] = uint8_t(i < 256 ? 200 : 1);
    for (int level : {-1, -300, INT32_MIN}) {
        std::fill(picture.begin(), picture.end(), 10);
        DrawTextCentredCapped("a", 50, picture.data(), level);
        EXPECT_EQ(picture[50 * 320 + 149], 200) << level;  // BlendTable[0 x 256 + 10]
    }
}

TEST_F(SolidFont, TextRunningOffThePictureStaysInside) {
    for (int i = 0; i < 65536; i++) BlendTable[i] = uint8_t(i >> 8);  // the glyph value itself
    DrawTextBlended("zzzz", picture.data(), 195, 300);                // 14 rows from 195: past row 199
    DrawTextBlended("zz", picture.data(), -5, -10);
    EXPECT_NE(picture[199 * 320 + 300], 0);
}
