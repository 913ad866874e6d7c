#include "positions/main/water.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/palette.h"
#include "display/vga.h"
#include "positions/shared/shatter.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

int16_t WaterRingPhase(int x, int y, int cx, int cy, int factor) {
    const double d2 = double((y - cy) * (y - cy) + (x - cx) * (x - cx)) * factor;
    return int16_t(255 - int32_t(std::lround(std::sqrt(d2))));
}

void WaterBumpMap(const uint8_t* p, int32_t* bump) {
    for (int i = 0; i < 64000; i++) {
        const int32_t dx = int8_t(uint8_t(p[i] - p[i + 1]));
        const int32_t dy = int8_t(uint8_t(p[i] - p[i + 320]));
        bump[i] = 8 * dx + 2560 * dy;
    }
}

namespace {

// The work block, in this order: the displaced reads of the picture and of
// the light buffer may reach past either end of their buffer, and always land
// in a neighbour inside the block.
struct WaterBlock {
    uint8_t ripple[64000];   // H: water heights 33..222
    uint8_t picture[64000];  // P: the picture; its byte value is its surface height
    uint8_t light[65536];    // Q: lit shade per pixel; row 0 stays zero
    uint8_t spot[65536];     // L: spotlight shades, then its first 1536 bytes again
    int32_t bump[64000];     // M: light offsets from the picture's gradient
    int16_t spare[64000];    // a second distance table the water never reads
    int16_t ring[64000];     // T: ring phases around (160, 20)
    uint8_t palette[768];
};
static_assert(sizeof(WaterBlock) == 771840);

WaterBlock* g_block = nullptr;

// One frame for elapsed time e, straight into the screen.
void DrawFrame(int32_t e) {
    WaterBlock& b = *g_block;
    // Ripples: rings moving out from (160, 20), the whole sheet rising and falling.
    // Only the phase's low 9 bits count: one height per phase, then a lookup per pixel.
    const int32_t o1 = 1024 + 2 * std::clamp(Cos512(e), -250, 250);
    uint8_t heights[512];
    for (int k = 0; k < 512; k++) heights[k] = uint8_t((Cos512(k + 8 * e) + o1) >> 3);
#pragma GCC unroll 4
    for (int i = 0; i < 64000; i++) b.ripple[i] = heights[b.ring[i] & 511];

    // The spotlight, bent by the picture's relief one row above.
    const int32_t o = 320 * (Sin512(e + 100) >> 3) + (Sin512(Cos512(e + 100)) >> 2);
#pragma GCC unroll 4
    for (int i = 0; i < 64000; i++) b.light[i + 320] = b.spot[(i + o + b.bump[i]) & 0xFFFF];

    // Composition, rows 6..194, in pairs tested on their first pixel.
    uint8_t* screen = VideoMemory();
    const uint8_t* h = b.ripple;
    const uint8_t* pic = b.picture;
    const uint8_t* q = b.light;
#pragma GCC unroll 4
    for (int p = 1920; p < 62400; p += 2) {
        if (h[p] > pic[p]) {
            const int32_t o0 = (int8_t(uint8_t(h[p] - h[p + 1])) >> 1) + 320 * int8_t(uint8_t(h[p] - h[p + 320]));
            const int32_t o1p =
                (int8_t(uint8_t(h[p + 1] - h[p + 2])) >> 1) + 320 * int8_t(uint8_t(h[p + 1] - h[p + 321]));
            screen[p] = uint8_t((pic[p + o0] & 0xE0) + q[p + o0] + 4);
            screen[p + 1] = uint8_t((pic[p + 1 + o1p] & 0xE0) + q[p + 1 + o1p] + 4);
        } else {
            screen[p] = uint8_t((pic[p] & 0xE0) + q[p]);
            screen[p + 1] = uint8_t((pic[p + 1] & 0xE0) + q[p + 1]);
        }
    }
}

}  // namespace

void WaterPrepare() {
    ClearBytes(VideoMemory(), 64000);
    g_block = static_cast<WaterBlock*>(MemAllocUntracked(sizeof(WaterBlock)));
    WaterBlock& b = *g_block;
    LoaderLoadPart("wa_pal.col", b.palette, 0, 768);
    SetPalette(b.palette);
    LoaderLoadPart("wa_pic.raw", b.picture, 0, 64000);

    // The bump map: the last row's neighbour below is the light buffer's
    // first row, which is zero and stays zero.
    std::memset(b.light, 0, sizeof b.light);
    WaterBumpMap(b.picture, b.bump);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            b.ring[y * 320 + x] = WaterRingPhase(x, y, 160, 20, 128);
            b.spare[y * 320 + x] = WaterRingPhase(x, y, 300, 180, 512);
        }
    for (int ry = 0; ry < 200; ry++) {
        const int y = ry - 100;
        for (int x = 0; x < 320; x++) {
            const double r = std::sqrt(((x - 160) * (x - 160) + y * y) / 51200.0);
            const int32_t v = int32_t(30.0 * std::pow(1.0 - r, 4.5));
            b.spot[ry * 320 + x] = uint8_t(v < 0 ? 0 : v > 27 ? 27 : v);
        }
    }
    std::memcpy(b.spot + 64000, b.spot, 1536);
}

void WaterRun(int32_t s) {
    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
    const uint32_t start = FrameCounterResync();
    while (SyncAdvance() <= uint32_t(s) + 1) {
        DrawFrame(int32_t(FrameCounter - start));
        CheckAbort();
    }
    ShatterPrepare(140, 0);
    ShatterRun(s + 2);
    ShatterRelease();
    ClearBytes(VideoMemory(), 65536);
}

void WaterRelease() {
    MemFreeUntracked(g_block);
    g_block = nullptr;
}
