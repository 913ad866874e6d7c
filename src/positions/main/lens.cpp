#include "positions/main/lens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/palette.h"
#include "display/picture.h"
#include "display/vga.h"
#include "engine/card.h"
#include "positions/shared/effects.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

uint8_t RayTable[256];
uint8_t TrailTable[256];
uint8_t MeanTable[512];
LensPoint LensLight{160, 100};

namespace {

constexpr int kParticles = kLensParticles;
// The drawing area starts at row 2 of the off-screen buffer.
constexpr int kArea = 640;
// Rows 0..198 of the area: what the trail step and the composite handle.
constexpr int kAreaBytes = 63680;

struct LensParticle {
    int32_t longitude;  // index into the projection table's columns
    int32_t latitude;   // index into its rows
    int32_t hole;       // the light passed through the ball here last frame
};

// One block, in this order.
struct LensBlock {
    LensProjection projection[256 * 256];
    uint8_t trail[65536];  // 320 wide; the trails live from its row 2
    uint8_t texture[65536];
    uint8_t background[65536];
    LensParticle particles[kParticles];
};
static_assert(sizeof(LensBlock) == 467152);

LensBlock* g_lens = nullptr;
// LensSphereTable, then SphereTurnTable.
uint16_t* g_sphere = nullptr;
// Per row of LensSphereTable, the columns first .. last - 1 that hold the ball.
struct Span {
    int16_t first, last;
};
Span g_ballSpan[256];

int32_t g_particleLimit = 0;
int32_t g_active = 0;

// What never changes about a particle during the run (read once instead of
// every frame).
LensParticleView g_view[kParticles];

// A sphere-coordinate word with its longitude byte moved on by turn.
inline uint32_t Turned(uint32_t e, uint32_t turn) { return (e & 0xFF00) | ((e + turn) & 0xFF); }

// The ball's point seen under window entry e, turned by the ball's angles.
inline uint32_t TurnBall(uint32_t e, uint32_t a, uint32_t b) {
    const uint16_t* turn = g_sphere + 65536;
    return turn[Turned(turn[Turned(e, a)], b)];
}

inline uint16_t SphereWord(long longitude, long latitude) {
    return uint16_t((longitude & 255) | (latitude & 255) << 8);
}

uint8_t& Pixel(int32_t x, int32_t y) { return OffscreenBuffer[kArea + 320 * y + x]; }

// Four pixels down a column from row r - 1: +5, +9, +9, +5.
[[gnu::always_inline]] inline void ColumnBand(int32_t x, int32_t r) {
    uint8_t* p = &Pixel(x, r - 1);
    p[0] = LensBrighter(p[0], 5);
    p[320] = LensBrighter(p[320], 9);
    p[640] = LensBrighter(p[640], 9);
    p[960] = LensBrighter(p[960], 5);
}

// Four pixels along row y from column m, each the brightened value of the
// pixel to its left (+5, +9, +9, +5). The drawing area holds values up to 78
// (the composite picture the first frame draws over), so the four sums stay
// below 128 and can be formed in one word: a byte that reaches 64 becomes 63,
// which is what RayTable gives for every such value.
[[gnu::always_inline]] inline void RowBand(int32_t m, int32_t y) {
    uint8_t* p = &Pixel(m, y);
    uint32_t word;
    std::memcpy(&word, p - 1, 4);
    word += 0x05090905u;  // little-endian: the leftmost pixel in the low byte
    const uint32_t over = (word & 0x40404040u) >> 6;
    word = (word & ~(over * 0xFFu)) | (over * 63u);
    std::memcpy(p, &word, 4);
}

// Steps one pixel at a time along the longer axis from (x0, y0) toward
// (x1, y1), the end excluded, with the other coordinate in 8.8; calls
// alongX (x, y 8.8) or alongY (y, x 8.8) at each step.
template <typename AlongX, typename AlongY>
void WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, AlongX alongX, AlongY alongY) {
    if (x0 == x1 && y0 == y1) return;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    if (std::abs(dy) < std::abs(dx)) {
        const int32_t sx = dx > 0 ? 1 : -1, step = (dy * 256) / std::abs(dx);
        int32_t y = y0 * 256;
        for (int32_t x = x0; x != x1; x += sx, y += step) alongX(x, y);
    } else {
        const int32_t sy = dy > 0 ? 1 : -1, step = (dx * 256) / std::abs(dy);
        int32_t x = x0 * 256;
        for (int32_t y = y0; y != y1; y += sy, x += step) alongY(y, x);
    }
}

// The 5-point mean of the trails plus the background, rows 0..198.
void CompositeLens(uint8_t* target) {
    const uint8_t* p = g_lens->trail + kArea;
    const uint8_t* background = g_lens->background;
    for (int k = 0; k < kAreaBytes; k++) {
        const uint16_t sum = uint16_t(p[k] + p[k - 320] + p[k - 1] + p[k + 1] + p[k + 320]);
        target[k] = uint8_t(LensMean(sum) + background[k]);
    }
}

// New drawing joins the trails, which lose a third each frame; the drawing
// area is left clear.
void TrailStep() {
    uint8_t* drawn = OffscreenBuffer + kArea;
    uint8_t* trail = g_lens->trail + kArea;
    for (int k = 0; k < kAreaBytes; k++) {
        trail[k] = LensTrail(uint8_t(drawn[k] + trail[k]));
        drawn[k] = 0;
    }
}

void DrawBall(uint32_t a, uint32_t b, int32_t u, int32_t v) {
    const uint8_t* texture = g_lens->texture;
    for (int r = 0; r < 200; r++) {
        const uint16_t* row = g_sphere + (r + 28) * 256;
        const int32_t at = kArea + 320 * (r + v) + 32 + u;
        for (int n = g_ballSpan[r + 28].first; n < g_ballSpan[r + 28].last; n++) {
            const uint32_t e = row[n];
            if ((e & 0xFF) == 0) continue;
            const uint8_t texel = texture[TurnBall(e, a, b)];
            if (texel > 1) OffscreenBuffer[at + n] = texel;
        }
    }
}

// The same points at every run, crowded towards the equator.
void PlaceParticles(LensParticle* particles) {
    LcgSeed(1);
    for (int i = 0; i < kParticles; i++) {
        particles[i].longitude = (LcgRandom() & 127) + 128;
        const int32_t r1 = LcgRandom(), r2 = LcgRandom();
        particles[i].latitude = ((r1 & 255) + (r2 & 255)) >> 1;
        particles[i].hole = 1;
    }
}

LensParticleView ViewOf(const LensProjection* projection, const LensParticle& particle) {
    const LensProjection e = projection[(particle.latitude & 255) * 256 + (particle.longitude & 255)];
    return {e, e.y > 0 ? g_sphere[(e.y + 28) * 256 + ((e.x - 32) & 255)] : uint16_t(0)};
}

void ViewParticles() {
    for (int i = 0; i < kParticles; i++) g_view[i] = ViewOf(g_lens->projection, g_lens->particles[i]);
}

void LightLines(uint32_t a, uint32_t b, int32_t u, int32_t v) {
    for (int i = 0; i < g_active; i++) {
        LensParticle& particle = g_lens->particles[i];
        const LensParticleView& view = g_view[i];
        if (view.at.y <= 0) {
            particle.hole = 0;
            continue;
        }
        particle.hole = g_lens->texture[TurnBall(view.sphere, a, b)] == 0;
        if (particle.hole)
            BroadRay(LensLight.x, LensLight.y, view.at.x + u, view.at.y + v);
        else
            ThinLine(LensLight.x, LensLight.y, view.at.x + u, view.at.y + v);
    }
}

// The view opens from one pixel, closes in again and opens fully: about 77 frames.
void LensOpeningZoom() {
    const uint32_t start = FrameCounter;
    int32_t b = 0;
    while (b <= 768) {
        const int32_t z = ((768 - b) * ((Sin512(b + 128) + 256) >> 2)) / 768;
        const int32_t x0 = std::max(320 * z, 0) >> 8, x1 = std::min(81920 - 320 * z, 81664) >> 8;
        const int32_t y0 = std::max(200 * z, 0) >> 8, y1 = std::min(51200 - 200 * z, 50944) >> 8;
        WaitNextFrame();
        ZoomRect(OffscreenBuffer + kArea, VideoMemory(), x0, y0, x1, y1);
        b = int32_t(FrameCounter - start) * 10;
        CheckAbort();
    }
}

}  // namespace

const uint16_t* LensSphereTable() { return g_sphere; }
const uint16_t* SphereTurnTable() { return g_sphere ? g_sphere + 65536 : nullptr; }

void BuildLensTables() {
    if (!g_sphere) g_sphere = static_cast<uint16_t*>(MemAllocUntracked(2 * 65536 * sizeof(uint16_t)));
    if (!g_sphere) return;
    // The ray from the eye through (k, y, 384) against a ball of radius 140
    // centred at depth 768; y stretched for the screen's tall pixels.
    uint16_t* sphere = g_sphere;
    for (int j = -128; j < 128; j++) {
        const double y = 1.15 * j;
        for (int k = -128; k < 128; k++) {
            const double d = k * k + std::trunc(y * y + 147456);
            const double p = -294912 / d, q = 570224 / d;
            uint16_t entry = 0;
            if (p * p >= q) {
                const double t = -p - std::sqrt(p * p - q);
                const double x1 = t * k, y1 = t * y, z1 = 384 * t - 768;
                const double length = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
                entry = SphereWord(std::lrint(std::atan2(-z1, x1) * 40.42535559153412) + 128,
                                   std::lrint(std::asin(y1 / length) * 81.16902106961575) + 128);
            }
            sphere[(j + 128) * 256 + k + 128] = entry;
        }
    }
    for (int row = 0; row < 256; row++) {
        Span& span = g_ballSpan[row];
        span = {0, 0};
        for (int n = 0; n < 256; n++)
            if (sphere[row * 256 + n] & 0xFF) span = {int16_t(span.last ? span.first : n), int16_t(n + 1)};
    }
    // The same sphere seen from a frame a quarter turn on.
    uint16_t* turn = g_sphere + 65536;
    for (int a = 0; a < 256; a++) {
        const double theta = (a - 128) * 3.14159265 * 0.00390625;
        for (int b = 0; b < 256; b++) {
            const double phi = (b - 128) * 3.14159265 * 0.0078125;
            const double x = -std::cos(theta) * std::sin(phi), y = std::cos(theta) * std::cos(phi), z = std::sin(theta);
            const double length = std::sqrt(x * x + y * y + z * z);
            turn[a * 256 + b] = SphereWord(std::lrint(std::atan2(-x, z) * 128 / 3.14159265) + 128,
                                           std::lrint(std::asin(y / length) * 256 / 3.14159265) + 128);
        }
    }
}

void BuildParticleProjectionTable(LensProjection* table) {
    for (int a = -128; a < 128; a++) {
        for (int n = 0; n < 256; n++) {
            const int32_t b = 2 * n - 256;
            const int32_t x = (Cos512(a) * Cos512(b)) / 468;
            const int32_t z = (-Cos512(a) * Sin512(b)) / 468;
            const int32_t yp = ((256 * Sin512(a)) / 468) * 334;
            LensProjection& entry = table[(a + 128) * 256 + n];
            if (z > 0)
                entry = {-1, -1};
            else
                entry = {int16_t((384 * x) / (z + 768) + 160), int16_t(yp / (z + 768) + 100)};
        }
    }
}

void BuildLensBrighteningTables() {
    for (int k = 0; k < 256; k++) {
        RayTable[k] = uint8_t(std::min(k + 5, 63));
        TrailTable[k] = uint8_t(std::min(2 * k / 3, 63));
    }
    for (int k = 0; k < 512; k++) MeanTable[k] = uint8_t(std::min(k / 5, 63));
}

void ThinLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    WalkLine(
        x0, y0, x1, y1, [](int32_t x, int32_t y) { Pixel(x, y >> 8) = LensBrighter(Pixel(x, y >> 8), 5); },
        [](int32_t y, int32_t x) { Pixel(x >> 8, y) = LensBrighter(Pixel(x >> 8, y), 5); });
}

void BroadRay(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    WalkLine(
        x0, y0, x1, y1, [](int32_t x, int32_t y) { ColumnBand(x, y >> 8); },
        [](int32_t y, int32_t x) { RowBand(x >> 8, y); });
}

void RayToEdge(int32_t x, int32_t y) {
    const int32_t dx = x - LensLight.x, dy = y - LensLight.y;
    if (dx == 0 && dy == 0) return;
    // Columns stop short of 318 so that a band along a row stays in the area.
    if (std::abs(dy) < std::abs(dx)) {
        const int32_t sx = dx > 0 ? 1 : -1, step = (dy * 256) / std::abs(dx);
        for (int32_t y8 = y * 256; x > 0 && x < 318 && y8 >= 0 && y8 <= 199 * 256; x += sx, y8 += step)
            ColumnBand(x, y8 >> 8);
    } else {
        const int32_t sy = dy > 0 ? 1 : -1, step = (dx * 256) / std::abs(dy);
        for (int32_t x8 = x * 256; y > 0 && y < 199 && x8 >= 0 && x8 <= 318 * 256; y += sy, x8 += step)
            RowBand(x8 >> 8, y);
    }
}

void LensParticleViews(LensParticleView* views) {
    std::vector<LensProjection> projection(256 * 256);
    BuildParticleProjectionTable(projection.data());
    LensParticle particles[kParticles];
    PlaceParticles(particles);
    for (int i = 0; i < kParticles; i++) views[i] = ViewOf(projection.data(), particles[i]);
}

uint32_t LensTurnedEntry(uint32_t e, uint32_t a, uint32_t b) { return TurnBall(e, a, b); }

int32_t LensParticlesLit(int32_t rows, int32_t limit) {
    return int32_t(std::clamp(int64_t(rows) * 20, int64_t(0), int64_t(limit)));
}

void LensPrepare() {
    uint8_t* screen = VideoMemory();
    ClearBytes(screen, 64000);
    g_particleLimit = kParticles;
    if (!g_sphere) BuildLensTables();

    g_lens = static_cast<LensBlock*>(MemAllocUntracked(sizeof(LensBlock)));
    LensBlock& lens = *g_lens;
    BuildParticleProjectionTable(lens.projection);

    PlaceParticles(lens.particles);

    // The background: halved, doubled in size, softened.
    LoaderLoadPart("la_pic.raw", lens.texture, 0, 16000);
    for (int i = 0; i < 16000; i++) lens.texture[i] >>= 1;
    ScalePicture(lens.texture, 160, 100, lens.background, 320, 200);
    BlurBox(lens.background, lens.background, 320, 200);

    uint8_t palette[768];
    LoaderLoadPart("la_ball.raw", lens.texture, 768, 65536);
    LoaderLoadPart("la_pal.col", palette, 0, 768);
    std::memset(lens.texture, 0, 256);

    BuildLensBrighteningTables();
    // Texels 0 stay open; the rest become the ball's shades 2..9.
    for (uint8_t& texel : lens.texture)
        if (texel) texel = uint8_t(std::max(texel >> 2, 2));

    ClearBytes(OffscreenBuffer, kOffscreenBytes);
    ClearBytes(lens.trail, 65536);
    ClearBytes(screen, 64000);
    SetPalette(palette);
}

void LensRun(int32_t s) {
    LensBlock& lens = *g_lens;
    g_active = 0;
    const int32_t limit = g_particleLimit;
    ViewParticles();

    // The first picture, for the opening zoom to open onto.
    DrawBall(192, 0, 0, 0);
    std::memcpy(lens.trail, OffscreenBuffer, 65536);
    TrailStep();
    CompositeLens(OffscreenBuffer + kArea);

    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
    LensOpeningZoom();
    FrameCounterResync();
    const uint32_t startFrame = FrameCounter, startRow = RowClock;

    LensLight = {160, 100};
    int32_t u = 0, v = 0, angleS = 0, angleT = 0, previousT = 0;
    double w = 9.424777950000003, lightAngle = 0;
    uint32_t value;
    do {
        const int32_t t = int32_t(FrameCounter - startFrame), dt = t - previousT;
        previousT = t;
        value = SyncAdvance();
        CheckAbort();

        const uint32_t a = uint32_t((angleS >> 8) - 64) & 255, b = uint32_t(angleT >> 8) & 255;
        LightLines(a, b, u, v);
        DrawBall(a, b, u, v);
        for (int i = 0; i < g_active; i++)
            if (lens.particles[i].hole) RayToEdge(g_view[i].at.x + u, g_view[i].at.y + v);
        TrailStep();
        CompositeLens(VideoMemory());

        if (value > uint32_t(s) + 1) {
            // The ball turns and moves along its own figure.
            w += 0.016 * dt;
            u = int32_t(std::lrint(24 * std::cos(0.5 * w)));
            v = int32_t(std::lrint(32 * std::cos(0.5 * w) * std::sin(0.5 * w)));
            angleS += 75 * dt;
            angleT += 31 * dt;
        } else {
            // The light traces a figure eight; the particles come in.
            LensLight = {160 + int32_t(std::lrint(32 * std::sin(lightAngle))),
                         100 + int32_t(std::lrint(24 * std::sin(lightAngle) * std::cos(lightAngle)))};
            g_active = LensParticlesLit(int32_t(RowClock - startRow), limit);
        }
        lightAngle = 0.016 * t;
        if (value > uint32_t(s) + 2) g_active = std::max(g_active - 4 * dt, 0);
    } while (value <= uint32_t(s) + 3);

    CardFly(uint32_t(s) + 4, 0, 0, 30, 15, 32, 0);
    ClearBytes(VideoMemory(), 64000);
}

void LensRelease() {
    MemFreeUntracked(g_lens);
    g_lens = nullptr;
    MemFreeUntracked(g_sphere);
    g_sphere = nullptr;
}
