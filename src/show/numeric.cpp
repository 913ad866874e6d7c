/*
 * Fills the sine table once at start-up, and provides the random shift register and the octant
 * angle as functions over shared globals.
 */
#include "show/numeric.h"

#include "show/clock.h"

int32_t SineTable[641];
uint32_t RandomSeed = 0x12345678;

void BuildSineTable() {
    for (uint32_t k = 0; k <= 128; k++) {
        // The angle in 1/256 radian: k x pi as a 16.16 sum.
        const uint32_t x = (k * 0x3243Fu) >> 16;
        // The first three terms of the series of 256 sin(x / 256).
        const uint32_t cube = x * x * x / 393216u;
        // For k = 128: x = 402, cube = 165 and the fifth-order term is 20, so v = 257, the peak.
        const int32_t v = int32_t(x - cube + cube * x * x / 1310720u);
        SineTable[k] = v;
        SineTable[256 - k] = v;
        SineTable[512 + k] = v;
        SineTable[256 + k] = -v;
        SineTable[512 - k] = -v;
    }
}

uint32_t RandomBits(int n) {
    uint32_t result = 0;
    for (int i = 0; i < n; i++) {
        // Bits 10 and 15 feed back into bit 31 while bit 0 is emitted; starting from 0x12345678,
        // RandomBits(4) returns 1.
        const uint32_t bit = ((RandomSeed >> 10) ^ (RandomSeed >> 15)) & 1u;
        const uint32_t out = RandomSeed & 1u;
        RandomSeed = (RandomSeed >> 1) | (bit << 31);
        result = (result << 1) | out;
    }
    return result;
}

void RandomSeedFromClock() { RandomSeed = TimerTicks.load(); }

int32_t PseudoAngle(int32_t x, int32_t y) {
    // The origin falls in this case and gives 256.
    if (x == 0) return y >= 0 ? 256 : 768;
    if (y == 0 && x > 0) return 0;
    if (x > 0) {
        if (y > 0) return x >= y ? (y * 128) / x : 256 - (x * 128) / y;
        return x >= -y ? 1024 - (-y * 128) / x : 768 + (x * 128) / -y;
    }
    if (y >= 0) return -x >= y ? 512 - (y * 128) / -x : 256 + (-x * 128) / y;
    return -x >= -y ? 512 + (-y * 128) / -x : 768 - (-x * 128) / -y;
}
