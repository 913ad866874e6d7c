// The positions' shared picture routines and the small pieces of the glow
// credits and the sunset that can be checked without their data.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "display/blend_table.h"
#include "display/picture.h"
#include "display/vga.h"
#include "positions/intro/glow_credits.h"
#include "positions/main/sunset.h"
#include "positions/shared/effects.h"
#include "show/numeric.h"

namespace {
std::vector<uint8_t> TestPicture() {
    std::vector<uint8_t> picture(64000);
    for (int i = 0; i < 64000; i++) picture[i] = uint8_t((i % 320) ^ (i / 320) * 3);
    return picture;
}
}  // namespace

TEST(Effects, ZoomRectOfTheWholeScreenCopies) {
    const std::vector<uint8_t> source = TestPicture();
    std::vector<uint8_t> target(64000, 0);
    ZoomRect(source.data(), target.data(), 0, 0, 320, 200);
    EXPECT_EQ(target, source);
    // The centre quarter stretched: every source pixel covers 2 x 2.
    ZoomRect(source.data(), target.data(), 80, 50, 240, 150);
    EXPECT_EQ(target[0], source[50 * 320 + 80]);
    EXPECT_EQ(target[1], source[50 * 320 + 80]);
    EXPECT_EQ(target[2 * 320 + 2], source[51 * 320 + 81]);
    // Zero width and height repeat one pixel.
    ZoomRect(source.data(), target.data(), 160, 100, 160, 100);
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [&](uint8_t p) { return p == source[100 * 320 + 160]; }));
}

TEST(Effects, ScalePictureRepeatsPixels) {
    std::vector<uint8_t> small(80 * 50);
    std::iota(small.begin(), small.end(), 0);
    std::vector<uint8_t> big(320 * 200);
    ScalePicture(small.data(), 80, 50, big.data(), 320, 200);
    for (int y : {0, 3, 4, 199})
        for (int x : {0, 3, 4, 319}) EXPECT_EQ(big[y * 320 + x], small[(y / 4) * 80 + x / 4]) << x << "," << y;
}

TEST(Effects, BlurBoxMeansAndWraps) {
    std::vector<uint8_t> flat(320 * 200, 77);
    BlurBox(flat.data(), flat.data(), 320, 200);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](uint8_t p) { return p == 77; }));

    // 3 x 2: the last pixel's neighbours wrap to the first row, which the
    // in-place pass has already rewritten.
    const uint8_t source[6] = {0, 4, 8, 12, 16, 20};
    uint8_t apart[6], inPlace[6];
    std::copy(source, source + 6, inPlace);
    BlurBox(source, apart, 3, 2);
    BlurBox(inPlace, inPlace, 3, 2);
    EXPECT_EQ(apart[0], (0 + 4 + 16 + 12 + 2) / 4);
    EXPECT_EQ(apart[5], (20 + 0 + 12 + 8 + 2) / 4);  // i + 1 wraps to 0, i + 1 + 3 to 3, i + 3 to 2
    EXPECT_EQ(inPlace[0], apart[0]);
    EXPECT_EQ(inPlace[5], (20 + inPlace[0] + inPlace[3] + inPlace[2] + 2) / 4);
    EXPECT_NE(inPlace[5], apart[5]);

    // One row: every neighbour index wraps into the same row, however far past
    // the end it points (i + 1 + width reaches 2N - 1). The byte after the
    // picture must never be read.
    uint8_t row[4] = {0, 40, 80, 200};
    BlurBox(row, row, 3, 1);
    EXPECT_EQ(row[0], (0 + 40 + 40 + 0 + 2) / 4);
    EXPECT_EQ(row[1], (40 + 80 + 80 + 40 + 2) / 4);
    EXPECT_EQ(row[2], (80 + row[0] + row[0] + 80 + 2) / 4);
    EXPECT_EQ(row[3], 200);
    uint8_t untouched[2] = {9, 9};
    for (auto [width, height] : {std::pair{0, 5}, {5, 0}, {-3, -2}, {-1, 1}})
        BlurBox(untouched, untouched, width, height);
    EXPECT_EQ(untouched[0], 9);
}

TEST(Effects, BlendTablesAndBlendPicture) {
    BuildAddTable();
    EXPECT_EQ(BlendTable[10 * 256 + 20], 30);
    EXPECT_EQ(BlendTable[127 * 256 + 200], 255);
    std::vector<uint8_t> zeros(64000, 0), target = TestPicture();
    const std::vector<uint8_t> original = target;
    BlendPicture(zeros.data(), target.data(), 0, 0);
    EXPECT_EQ(target, original);
    std::vector<uint8_t> ones(64000, 96);
    BlendPicture(ones.data(), target.data(), 5, 1);  // adds (96 >> 5) + 1 = 4
    EXPECT_EQ(target[1000], std::min(original[1000] + 4, 255));

    BuildGroupShadeTable();
    for (int k = 0; k < 256; k++) EXPECT_EQ(BlendTable[64 * 256 + k], k) << k;
    EXPECT_EQ(BlendTable[127 * 256 + 0], 15);         // groups 0..2: 127 / 4 - 16 = 15 shades up
    EXPECT_EQ(BlendTable[127 * 256 + 96 + 30], 127);  // groups 3..7 saturate at their brightest shade
    EXPECT_EQ(BlendTable[0 * 256 + 40], 32);          // darkest shade of group 1
    target = original;
    BlendPicture(zeros.data(), target.data(), 0, 64);
    EXPECT_EQ(target, original);
}

TEST(Effects, PresentAndClear) {
    PlatformInit(PlatformBackend::Headless);
    const std::vector<uint8_t> picture = TestPicture();
    std::copy(picture.begin(), picture.end(), OffscreenBuffer);
    PresentAndClear();
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), VideoMemory()));
    EXPECT_TRUE(std::all_of(OffscreenBuffer, OffscreenBuffer + 64000, [](uint8_t p) { return p == 0; }));
}

TEST(Effects, LcgRandomSequence) {
    LcgSeed(1);
    EXPECT_EQ(LcgRandom(), 16838);
    EXPECT_EQ(LcgRandom(), 5758);
    EXPECT_EQ(LcgRandom(), 10113);
}

TEST(GlowCredits, SmokeSaturatesAndFades) {
    // Building the seed table happens in the prepare; the same values here.
    for (int i = 0; i < 64; i++) GlowSeedTable[i] = uint8_t(std::min(i + 3, 21));
    int smoke = 0;
    for (int frame = 0; frame < 20; frame++) smoke = GlowSeedTable[smoke];
    EXPECT_EQ(smoke, 21);
    // A 2 x 2 block of full smoke decays by a quarter plus one step.
    std::vector<uint8_t> block(64000 * 2 + 131072, 0);
    uint8_t* a = block.data();
    uint8_t* b = a + 64000;
    auto* flow = reinterpret_cast<uint16_t*>(b + 64000);
    for (int j = 0; j < 65536; j++) flow[j] = uint16_t(j < 64000 ? j : 0);  // every pixel keeps its place
    a[10 * 320 + 100] = a[10 * 320 + 101] = a[11 * 320 + 100] = a[11 * 320 + 101] = 21;
    GlowSmokeStep(a, b, flow);
    // Pixel p takes the pixels two and one to its left and the two at -3 and
    // -2 one row lower: the smoke rises and drifts right as it fades.
    EXPECT_EQ(a[9 * 320 + 103], (42 - 1) / 4);
    EXPECT_EQ(a[10 * 320 + 103], (63 - 1) / 4);
    EXPECT_EQ(a[9 * 320 + 102], (21 - 1) / 4);
    EXPECT_EQ(a[12 * 320 + 100], 0);
    // Sums past 255 wrap: four 80s fade as 320 mod 256 = 64 does.
    const int p = 50 * 320 + 200;
    a[p - 2] = a[p - 1] = a[p + 317] = a[p + 318] = 80;
    GlowSmokeStep(a, b, flow);
    EXPECT_EQ(a[p], (64 - 1) / 4);

    // Whatever lies past smoke B (here the flow table's unused, large entries)
    // is no smoke: the last row stays within the 32 brightening tables.
    for (int j = 63680; j < 65536; j++) flow[j] = 63999;
    std::fill(a, a + 64000, uint8_t(21));
    for (int pass = 0; pass < 3; pass++) GlowSmokeStep(a, b, flow);
    EXPECT_LE(*std::max_element(a, a + 64002), 21);
}

TEST(Sunset, RocksMoveAndReEnterOnANewRow) {
    RandomSeed = 0x12345678;
    SunsetRock rock{10 * 1024, 130, 84480 / 80, 0};
    EXPECT_EQ(rock.speed, 1056);
    SunsetMoveRock(rock, 2);
    EXPECT_EQ(rock.x, 10 * 1024 - 2112);
    rock.x = -62 * 1024;
    SunsetMoveRock(rock, 1);  // -63 x 1024 - 32 is past the edge
    EXPECT_EQ(rock.x, 319 * 1024);
    EXPECT_GE(rock.y, 130);
    EXPECT_LE(rock.y, 168);
    EXPECT_EQ(rock.speed, 84480 / (210 - rock.y));
    rock.x = 400 * 1024;
    SunsetMoveRock(rock, 0);
    EXPECT_EQ(rock.x, 319 * 1024);
}

// A rock's byte 255 leaves the picture below; 0 draws black as a mask would;
// any other byte is the rock's own lit colour, whatever lies below it.
TEST(Sunset, RockPixelsCoverThePictureBelow) {
    const struct {
        uint8_t rock, below, drawn;
    } cases[] = {{255, 77, 77}, {255, 0, 0}, {0, 200, 0}, {150, 0, 150}, {150, 105, 150}, {12, 243, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(c.drawn, SunsetRockPixel(c.rock, c.below)) << int(c.rock) << " over " << int(c.below);
}
