#include "positions/intro/glow_credits.h"

#include <algorithm>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/palette.h"
#include "display/picture.h"
#include "display/vga.h"
#include "positions/shared/effects.h"
#include "show/clock.h"
#include "show/keyboard.h"

namespace {

constexpr uint32_t kPatternBytes = 4000;  // 80 x 50
constexpr uint32_t kFlowBytes = 131072;
constexpr uint32_t kPictureBytes = 64000;
constexpr int kFirstPixel = 320, kLastPixel = 63679;  // rows 1..198

// The working block, in this order: the decay's reads past smoke B land in
// the flow table, its last writes in the first bytes of smoke B.
struct GlowBlock {
    uint8_t reveal[kPictureBytes];
    uint8_t main[kPictureBytes];
    uint8_t smokeA[kPictureBytes];
    uint8_t smokeB[kPictureBytes];
    uint16_t flow[kFlowBytes / 2];
    uint8_t dissolve[kPictureBytes];
};
static_assert(sizeof(GlowBlock) == 451072);

Palette g_glowPalette;
uint8_t* g_glowTables = nullptr;  // 32 x 256
GlowBlock* g_block = nullptr;
uint8_t* g_flash = nullptr;  // the whole entry: palette block, then pixels

void WaitForSync(int32_t s) {
    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
}

// Shows the main picture where the dissolve pattern has fallen below 2t.
void DissolveStep(const uint8_t* source, int32_t t) {
    uint8_t* screen = VideoMemory();
    for (int i = kFirstPixel; i <= kLastPixel; i++)
        screen[i] = g_block->dissolve[i] - 2 * t >= 0 ? source[i] : g_block->main[i];
}

void UploadGlowPalette() { SetPalette(g_glowPalette); }

void GlowMain(int32_t e) {
    std::memset(g_block->smokeA, 0, 2 * kPictureBytes);
    const uint32_t end = FrameCounter + 1024;
    uint32_t previous = SyncAdvance();
    bool flash = false;
    uint32_t flashStart = 0;
    uint8_t* screen = VideoMemory();
    while (int32_t(end - FrameCounter) >= -40) {
        const uint32_t index = SyncAdvance();
        if (previous == uint32_t(e) && index == uint32_t(e) + 1) {
            flash = true;
            flashStart = FrameCounter;
        }
        previous = index;
        const int32_t remaining = int32_t(end - FrameCounter);
        CheckAbort();
        GlowSmokeStep(g_block->smokeA, g_block->smokeB, g_block->flow);

        int32_t level = 0;
        uint8_t* target = screen;
        if (flash) {
            level = std::max(int32_t(FrameCounter - flashStart - 16) / 5, 0);
            target = OffscreenBuffer;
        } else {
            WaitNextFrame();
        }
        const int32_t threshold = std::max(0, remaining >> 2);
        uint8_t* smoke = g_block->smokeA;
#pragma GCC unroll 4
        for (int i = kFirstPixel; i <= kLastPixel; i++) {
            const int32_t d = g_block->reveal[i] - threshold;
            const int main = g_block->main[i];
            int k;
            if (d <= 0) {
                k = main;
            } else if (d <= 12) {
                smoke[i] = GlowSeedTable[smoke[i]];
                k = main / 2 + (d + 1) * 16;
            } else {
                k = main / 2 + 208;
            }
            target[i] = g_glowTables[smoke[i + 2] * 256 + k];
        }
        if (flash) {
            BlendPicture(g_flash + 768, OffscreenBuffer, level, 0);
            std::memcpy(screen + 320, OffscreenBuffer + 320, 63360);
            if (level >= 5) flash = false;
        }
    }
    ClearBytes(screen, 64000);
}

}  // namespace

uint8_t GlowSeedTable[64];

namespace {

// The fade of a sum of four smoke values: (sum mod 256 − 1) / 4, and 0 for
// 0. Computed rather than looked up, so that the pass below runs as vector
// code, many pixels at once.
inline uint8_t Decay(uint32_t sum) {
    const uint32_t s = sum & 255;
    return uint8_t(s != 0 ? (s - 1) >> 2 : 0);
}

}  // namespace

void GlowSmokeStep(uint8_t* smokeA, uint8_t* smokeB, const uint16_t* flow) {
    for (int j = 0; j <= kLastPixel; j++) smokeB[j] = smokeA[flow[j]];
    // A 2 x 2 block one row lower and two columns to the left, faded. The last
    // row's lower neighbours lie past smoke B: they count as no smoke, so that
    // smoke stays within the 32 brightening tables. Up to pixel kLastFull the
    // writes (into smoke A) and the reads (from smoke B) do not overlap.
    constexpr int kLastFull = kPictureBytes - 319;
    uint8_t* __restrict const out = smokeA;
    const uint8_t* __restrict const in = smokeB;
    for (int p = 2; p <= kLastFull; p++) out[p] = Decay(in[p - 2] + in[p - 1] + in[p + 317] + in[p + 318]);
    for (int p = kLastFull + 1; p <= 64001; p++) {
        auto below = [&](int at) { return at < int(kPictureBytes) ? smokeB[at] : 0; };
        smokeA[p] = Decay(smokeB[p - 2] + smokeB[p - 1] + below(p + 317) + below(p + 318));
    }
}

void GlowStartUp() {
    LoaderLoadPart("gl_pal.col", g_glowPalette, 0, 768);
    g_glowTables = static_cast<uint8_t*>(MemAllocUntracked(32 * 256));
    BuildBrightenTables(32, g_glowPalette, g_glowTables);
}

void GlowShutDown() {
    MemFreeUntracked(g_glowTables);
    g_glowTables = nullptr;
}

void GlowPrepare(const char* mainPicture, int dissolvePattern, int revealPattern, const char* flashPicture) {
    if (!g_glowTables) GlowStartUp();
    g_block = static_cast<GlowBlock*>(MemAllocUntracked(sizeof(GlowBlock)));
    LoaderLoadPart("gl_smoke.dat", g_block->flow, 0, kFlowBytes);
    LoaderLoadPart("gl_pat.raw", g_block->main, 0, 3 * kPatternBytes);
    ScalePicture(g_block->main + dissolvePattern * kPatternBytes, 80, 50, g_block->dissolve, 320, 200);
    for (int pass = 0; pass < 4; pass++) BlurBox(g_block->dissolve, g_block->dissolve, 320, 200);
    ScalePicture(g_block->main + revealPattern * kPatternBytes, 80, 50, g_block->reveal, 320, 200);
    for (int pass = 0; pass < 4; pass++) BlurBox(g_block->reveal, g_block->reveal, 320, 200);
    std::memset(g_block->smokeA, 0, 2 * kPictureBytes);
    LoaderLoadPart(mainPicture, g_block->main, 768, kPictureBytes);
    for (int i = 0; i < 64; i++) GlowSeedTable[i] = uint8_t(std::min(i + 3, 21));
    g_flash = static_cast<uint8_t*>(LoaderLoadOrDie(flashPicture));
    std::memcpy(BlendTable, g_glowTables, 32 * 256);
}

void GlowRelease() {
    MemFreeUntracked(g_block);
    MemFree(g_flash);
    g_block = nullptr;
    g_flash = nullptr;
}

void GlowRunCoding(int32_t s) {
    WaitForSync(s);
    const uint32_t start = FrameCounterResync();
    auto* scratch = static_cast<uint8_t*>(MemAllocUntracked(kPictureBytes));
    // The rectangle in 16.16, closing in by 0.8 and 0.5 pixels per frame.
    int32_t x0 = 0, y0 = 0, x1 = 319 << 16, y1 = 199 << 16;
    uint32_t previous = start;
    for (;;) {
        CheckAbortAndPause("glow zoom");
        const uint32_t now = FrameCounter;
        const int32_t t = std::max(int32_t(now - start), 0);
        const int32_t d = int32_t(now - previous) * 128;
        previous = now;
        x0 += d * 409, x1 -= d * 409;
        y0 += d * 256, y1 -= d * 256;
        // A very late frame must not turn the rectangle inside out.
        x0 = std::min(x0, 159 << 16), x1 = std::max(x1, 160 << 16);
        y0 = std::min(y0, 99 << 16), y1 = std::max(y1, 100 << 16);
        WaitRetrace();
        ZoomRect(OffscreenBuffer, scratch, x0 >> 16, y0 >> 16, x1 >> 16, y1 >> 16);
        DissolveStep(scratch, t);
        if (t >= 128) break;
    }
    MemFreeUntracked(scratch);
    UploadGlowPalette();
    GlowMain(s + 1);
}

void GlowRunArtwork(int32_t s) {
    UploadGlowPalette();
    WaitForSync(s);
    const uint32_t start = FrameCounterResync();
    for (;;) {
        CheckAbortAndPause("glow dissolve");
        const int32_t t = std::max(int32_t(FrameCounter - start), 0);
        WaitRetrace();
        DissolveStep(OffscreenBuffer, t);
        if (t >= 128) break;
    }
    GlowMain(s + 1);
}

void GlowRunMusic(int32_t s) {
    WaitNextFrame();
    UploadGlowPalette();
    CopyBlocks16(g_block->main + 320, VideoMemory() + 320, 63040);
    WaitForSync(s);
    FrameCounterResync();
    GlowMain(s + 1);
    WaitForSync(s + 2);
}
