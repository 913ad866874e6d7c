/*
 * Checks the fixed-point helpers: a sine table of 512 steps per turn with a peak of 257, the
 * shift-register random bit source and its clock seeding, and an octant-based angle of 1024 steps
 * per turn.
 */
#include <gtest/gtest.h>

#include "show/clock.h"
#include "show/numeric.h"

TEST(SineTable, KnownEntriesAndSymmetry) {
    BuildSineTable();
    EXPECT_EQ(SineTable[0], 0);
    EXPECT_EQ(SineTable[64], 181);
    EXPECT_EQ(SineTable[128], 257);
    EXPECT_EQ(SineTable[256], 0);
    EXPECT_EQ(SineTable[384], -257);
    for (int k = 0; k <= 128; k++) EXPECT_EQ(SineTable[512 + k], SineTable[k]) << k;
    for (int k = 0; k < 256; k++) EXPECT_EQ(SineTable[256 + k], -SineTable[k]) << k;
    EXPECT_EQ(Sin512(128), Cos512(0));
    EXPECT_EQ(Sin512(-1), Sin512(511));
    EXPECT_EQ(Cos512(511), SineTable[639]);
}

TEST(RandomBits, FirstBitsOfTheInitialSeed) {
    RandomSeed = 0x12345678;
    EXPECT_EQ(RandomBits(8), 0x1Eu);
    // Each new bit is bit 10 xor bit 15 of the register, entering at bit 31.
    RandomSeed = 1u << 10;
    EXPECT_EQ(RandomBits(1), 0u);
    EXPECT_EQ(RandomSeed, (1u << 9) | (1u << 31));
    // 32 bits return the whole old register, bit 0 first.
    RandomSeed = 0x80000001;
    EXPECT_EQ(RandomBits(32), 0x80000001u);
}

TEST(RandomBits, SeedFromClock) {
    TimerTicks = 0xCAFE;
    RandomSeedFromClock();
    EXPECT_EQ(RandomSeed, 0xCAFEu);
}

TEST(PseudoAngle, Octants) {
    struct Case {
        int x, y, angle;
    };
    const Case cases[] = {
        {5, 5, 128},   {-5, 0, 512},   {0, -3, 768},  {3, -1, 982},  {0, 0, 256},    {7, 0, 0},
        {10, 1, 12},   {1, 10, 244},   {-10, 1, 500}, {-1, 10, 268}, {-10, -1, 524}, {-1, -10, 756},
        {1, -10, 780}, {10, -1, 1012}, {-5, -5, 640}, {5, -5, 896},  {-5, 5, 384},
    };
    // Within an octant the angle is 128 times the smaller coordinate over the larger, truncated:
    // (10, 1) gives 12, (1, 10) gives 256 − 12 = 244, and (3, −1) gives 1024 − 42 = 982.
    for (const Case& c : cases) EXPECT_EQ(PseudoAngle(c.x, c.y), c.angle) << c.x << "," << c.y;
}
