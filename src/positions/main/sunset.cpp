/*
 * Plays a sunset scene out of one allocated work block: prepare loads and derives the sky, its
 * mirror, the wave offsets and the sun's background patch, run draws until the sync counter passes
 * s + 3, and release frees the block. Each frame the rocks' reflections go into skyA's lower half,
 * the water samples it into the off-screen buffer, and after the frame wait that half reaches the
 * screen. skyA is then reset from skyB and given the mountains' mirror for the next frame.
 */
#include "positions/main/sunset.h"

#include <algorithm>
#include <cstddef>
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
#include "show/numeric.h"

namespace {

// The work block, in this order: the water reads its reflection from A's
// lower half with offsets that reach into B and back before A, so both
// neighbours must belong to the block.
struct SunsetBlock {
    uint8_t palette[768];
    uint8_t mountains[256 * 40];
    uint8_t skyA[64000];  // sky in rows 0..99, its mirror image below
    uint8_t skyB[64000];  // scratch, then the unchanged copy of A
    uint8_t height[65536];
    int32_t displacement[65536];
    uint8_t rocks[256 * 32];
    uint8_t sun[2 * 64 * 64];  // the sun, then the sky patch behind it
    int32_t brightness[256];
    uint8_t spare[128000];
};
// The fields sum to exactly this size, so there is no padding to move the neighbours that the
// water's offsets land in.
static_assert(sizeof(SunsetBlock) == 612096);
constexpr ptrdiff_t kSkyAOffset = offsetof(SunsetBlock, skyA);

SunsetBlock* g_block = nullptr;

// Palette fade: the sunset palette as 32-bit values, sent scaled.
int32_t g_fadeSource[768];

// Level 256 sends the palette unchanged, 0 sends black and 128 halves every component.
void SetPaletteLevel(int32_t level) {
    uint8_t sent[768];
    for (int i = 0; i < 768; i++) sent[i] = uint8_t((g_fadeSource[i] * level) >> 8);
    SetPalette(sent);
}

void DrawRockReflection(const SunsetRock& rock) {
    const int32_t column = rock.x >> 10;
    // Clips the 64 sprite columns to screen columns 0..319: at column -10 the first 10 are
    // skipped, and at column 300 last is 19.
    const int first = std::max(0, -column), last = 63 - std::max(0, column - 256);
    for (int r = 0; r < 32; r++) {
        // Rows go upward from the base, flipping the sprite; the background comes from skyB, so
        // last frame's reflection never shows through.
        const int row = rock.y + 31 - r;
        const uint8_t* sprite = g_block->rocks + r * 256 + rock.sprite;
        for (int c = first; c <= last; c++) {
            const int at = row * 320 + column + c;
            g_block->skyA[at] = SunsetRockPixel(sprite[c], g_block->skyB[at]);
        }
    }
}

void DrawRockUpright(const SunsetRock& rock) {
    const int32_t column = rock.x >> 10;
    const int first = std::max(0, -column), last = 63 - std::max(0, column - 256);
    for (int r = 0; r < 32; r++) {
        const int row = rock.y - 32 + r;
        const uint8_t* sprite = g_block->rocks + r * 256 + rock.sprite;
        for (int c = first; c <= last; c++) {
            uint8_t& pixel = OffscreenBuffer[row * 320 + column + c];
            pixel = SunsetRockPixel(sprite[c], pixel);
        }
    }
}

// The sea: two layers of waves displace the lookup into the mirrored sky.
void DrawWater(int32_t t) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(g_block);
    // k moves the second wave lookup one column per 512 units of t, sliding the layers against
    // each other.
    const int32_t k = ((t / 2) >> 8) & 255;
    for (int i = 0; i < 100; i++) {
        // Row 0 gets z = 2816 and row 99 gets 28160 / 109 = 258, the 8.8 column step per pixel; v
        // takes the displacement row from the same depth.
        const int32_t z = 28160 / (10 + i);
        const int32_t v = (z - 256) & 255;
        const int32_t* displacementRow = g_block->displacement + v * 256;
        // Starting 160 steps back puts u = t at screen column 160.
        int32_t u = t - 160 * z;
        const uint8_t* source = block + kSkyAOffset + (100 + i) * 320;
        uint8_t* target = OffscreenBuffer + (100 + i) * 320;
#pragma GCC unroll 4
        for (int x = 0; x < 320; x++) {
            const int32_t u1 = (u >> 8) & 255;
            const int32_t u2 = (u1 - k) & 255;
            // Each offset is dx + 320 dy with both parts in -64..63, so the sum can move the read
            // tens of thousands of bytes, into skyB or the fields before skyA.
            target[x] = source[x + displacementRow[u1] + displacementRow[u2]];
            u += z;
        }
    }
}

void DrawSun(int32_t index) {
    // An entry of 127 leaves the sun's bytes whole; lower entries subtract more, clamped at 0
    // before the blend with the saved patch.
    const int32_t cut = 127 - g_block->brightness[index & 255];
    uint8_t* screen = VideoMemory();
    for (int r = 0; r < 58; r++) {
        // The top 19 rows go to screen rows 41..59; the rest go into skyB rows 60..98, which
        // DrawMountains uses as background.
        uint8_t* target = r < 19 ? screen + (41 + r) * 320 + 194 : g_block->skyB + (60 + (r - 19)) * 320 + 194;
        const uint8_t* sun = g_block->sun + r * 64;
        const uint8_t* patch = g_block->sun + 4096 + r * 64;
        for (int k = 0; k < 64; k++) {
            const int value = std::max(sun[k] - cut, 0) & 255;
            target[k] = BlendTable[value * 256 + patch[k]];
        }
    }
}

void DrawMountains(int32_t scroll) {
    uint8_t* screen = VideoMemory();
    for (int r = 0; r < 40; r++) {
        const uint8_t* mask = g_block->mountains + r * 256;
        const uint8_t* background = g_block->skyB + (60 + r) * 320;
        uint8_t* upright = screen + (60 + r) * 320;
        uint8_t* mirrored = g_block->skyA + (139 - r) * 320;
#pragma GCC unroll 4
        for (int x = 0; x < 320; x++) {
            // The mask wraps every 256 columns; each byte goes to the screen and, flipped, to skyA
            // rows 139..100.
            const uint8_t pixel = mask[(scroll + x) & 255] & background[x];
            upright[x] = pixel;
            mirrored[x] = pixel;
        }
    }
}

// Zooms into the screen's snapshot: depth(p) says how far in (0: the whole
// screen, 128: the centre pixel) at progress p = frames x rate, drawn until p
// passes the limit. Returns the frames it took.
uint32_t ZoomSnapshot(int32_t rate, int32_t limit, int32_t (*depth)(int32_t)) {
    uint8_t* screen = VideoMemory();
    std::memcpy(OffscreenBuffer, screen, kOffscreenBytes);
    const uint32_t t0 = FrameCounter;
    int32_t p = 0;
    do {
        const int32_t d = depth(p);
        // d = 0 gives 0..319 x 0..199; d = 128 gives x0 = x1 = 160 and y0 = y1 = 100.
        const int32_t x0 = std::max(320 * d, 0) >> 8, x1 = std::min(81920 - 320 * d, 81664) >> 8;
        const int32_t y0 = std::max(200 * d, 0) >> 8, y1 = std::min(51200 - 200 * d, 50944) >> 8;
        WaitNextFrame();
        ZoomRect(OffscreenBuffer, screen, x0, y0, x1, y1);
        p = int32_t(FrameCounter - t0) * rate;
        CheckAbort();
    } while (p <= limit);
    return FrameCounter - t0;
}

// On a beat: in to the central quarter and out again, then the screen as it was.
uint32_t BeatZoom() {
    // Returns the frame count so the caller can drop zoom time from its clock.
    const uint32_t frames = ZoomSnapshot(6, 256, [](int32_t p) { return Sin512(p) >> 2; });
    std::memcpy(VideoMemory(), OffscreenBuffer, kOffscreenBytes);
    return frames;
}

// The end: into the centre pixel.
void FinalZoom() {
    // p grows by 3 a frame until it passes 128, about 43 frames.
    ZoomSnapshot(3, 128, [](int32_t p) { return p; });
}

}  // namespace

uint8_t SunsetRockPixel(uint8_t rock, uint8_t below) { return rock == 255 ? below : rock; }

void SunsetMoveRock(SunsetRock& rock, int32_t delta) {
    rock.x -= delta * rock.speed;
    if (rock.x > 319 * 1024) rock.x = 319 * 1024;
    if (rock.x < -63 * 1024) {
        // Re-enters at the right on a new row: lower rows move faster.
        rock.x = 319 * 1024;
        int32_t r = int32_t(RandomBits(6));
        // 0..63 folds to 0..38; values 1..25 are twice as likely.
        if (r > 38) r -= 38;
        rock.y = 130 + r;
        // y = 130 gives 84480 / 80 = 1056, about a pixel per frame; y = 168 gives 2011.
        rock.speed = 84480 / (210 - rock.y);
    }
}

void SunsetPrepare() {
    g_block = static_cast<SunsetBlock*>(MemAllocUntracked(sizeof(SunsetBlock)));
    SunsetBlock& b = *g_block;
    LoaderLoadPart("su_pal.col", b.palette, 0, 768);
    LoaderLoadPart("su_moun2.raw", b.mountains, 0, sizeof b.mountains);
    LoaderLoadPart("su_sky2.raw", b.skyB, 0, 4000);
    LoaderLoadPart("su_rock1.raw", b.rocks, 0, sizeof b.rocks);
    LoaderLoadPart("su_star.raw", b.sun, 0, 4096);
    LoaderLoadPart("su_brigh.dat", b.brightness, 0, sizeof b.brightness);

    ScalePicture(b.skyB, 80, 50, b.skyA, 320, 100);
    for (int pass = 0; pass < 8; pass++) BlurBox(b.skyA, b.skyA, 320, 100);
    for (int r = 0; r < 100; r++) std::memcpy(b.skyA + (199 - r) * 320, b.skyA + r * 320, 320);

    LoaderLoadPart("su_wave.raw", b.skyB, 0, 4096);
    // skyB holds the 64 x 64 wave map here; each halved byte fills a 4 x 4 cell of the height
    // grid.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) b.height[y * 256 + x] = uint8_t(b.skyB[(y >> 2) * 64 + (x >> 2)] >> 1);
    for (int pass = 0; pass < 15; pass++) BlurBox(b.height, b.height, 256, 256);
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            const int h = b.height[y * 256 + x];
            const int32_t dx = int8_t(uint8_t(h - b.height[y * 256 + ((x + 1) & 255)])) >> 1;
            const int32_t dy = int8_t(uint8_t(h - b.height[((y + 2) & 255) * 256 + x])) >> 1;
            b.displacement[y * 256 + x] = dx + 320 * dy;
        }
    }
    // skyB becomes the sky copy only after its wave data is read; the patch rows 100..104 need the
    // mirror already in place.
    std::memcpy(b.skyB, b.skyA, 64000);
    BuildAddTable();
    for (int r = 0; r < 64; r++) std::memcpy(b.sun + 4096 + r * 64, b.skyA + (41 + r) * 320 + 194, 64);
}

void SunsetRun(int32_t s) {
    uint8_t* screen = VideoMemory();
    ClearBytes(screen, 64000);
    RandomSeedFromClock();
    SunsetRock rocks[4];
    for (int i = 0; i < 4; i++) {
        rocks[i].y = 130 + 7 * i;
        rocks[i].sprite = 64 * i;
        rocks[i].speed = 84480 / (210 - rocks[i].y);
        rocks[i].x = int32_t(RandomBits(8)) * 1024;
    }
    for (int i = 0; i < 768; i++) g_fadeSource[i] = g_block->palette[i];
    SetPaletteLevel(0);

    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
    std::memcpy(screen, g_block->skyA, 100 * 320);

    uint32_t previous = SyncAdvance(), current = previous;
    uint32_t f = FrameCounter;
    int32_t g = 0;
    while (current <= uint32_t(s) + 3) {
        // l drives both the sun's brightness index and the mountains' scroll.
        const int32_t l = (g >> 2) + 64;
        // Adding the zoom's frames to f keeps g, and with it the rocks and waves, from jumping.
        if (current != previous) f += BeatZoom();
        CheckAbort();
        previous = current;
        current = SyncAdvance();
        const int32_t newG = int32_t(FrameCounter - f);
        const int32_t delta = newG - g;
        g = newG;
        for (SunsetRock& rock : rocks) {
            SunsetMoveRock(rock, delta);
            DrawRockReflection(rock);
        }
        DrawWater(g * 704);
        DrawSun(l & 255);
        for (const SunsetRock& rock : rocks) DrawRockUpright(rock);
        if (g <= 256) SetPaletteLevel(g);
        WaitNextFrame();
        std::memcpy(screen + 100 * 320, OffscreenBuffer + 100 * 320, 100 * 320);
        // Removes this frame's rock reflections; DrawMountains then rewrites rows 100..139.
        std::memcpy(g_block->skyA + 100 * 320, g_block->skyB + 100 * 320, 100 * 320);
        DrawMountains(l);
    }
    FinalZoom();
    ClearBytes(OffscreenBuffer, kOffscreenBytes);
}

void SunsetRelease() {
    MemFreeUntracked(g_block);
    g_block = nullptr;
}
