/*
 * Draws a textured plane seen from a tilted, swaying camera that moves along it, lit through a
 * phong table by a moving light, with words over it and a fade at the end. ReliefPrepare loads the
 * texture and its palette, derives per-texel gradient offsets, a reduced texture, a masked phong
 * table and a palette of 16 brightness levels. ReliefRun then each frame builds the camera
 * vectors, turns them into per-row texture steps, renders 160 rows into the off-screen buffer and
 * presents them as a band growing up from screen row 176.
 */
#include "positions/main/relief.h"

#include <algorithm>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/font.h"
#include "display/palette.h"
#include "display/vga.h"
#include "raster/phong_texture.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

namespace {

// Eye and the four picture corners in 16.16 fixed point, before ReliefCamera turns them.
constexpr int32_t kBaseVectors[5][3] = {
    {0, 0, 70 * 65536},               // eye
    {-160 * 65536, -100 * 65536, 0},  // top left
    {-160 * 65536, 100 * 65536, 0},   // bottom left
    {160 * 65536, -100 * 65536, 0},   // top right
    {160 * 65536, 100 * 65536, 0},    // bottom right
};

// Indexed by RowClock >> 3; entries 0..3 are never drawn because ReliefWord rejects k < 4.
const char* const kWords[25] = {
    nullptr,  nullptr,  nullptr,     nullptr, "halcyone",      "nuvo", "strain", "your", "machine", "the lakesides 97",
    " ",      " ",      "thanks to", "midas", "brass lantern", "ruka", "jub",    "you",  "us",      "them",
    "strain", "strain", "strain",    "your",  "halcyone"};
// Text rows for words 4..11, reused by 12..19 and 20..24 through (k − 4) & 7.
constexpr int32_t kWordRows[8] = {20, 37, 55, 72, 90, 107, 125, 142};

uint8_t* g_lab = nullptr;        // palette, then the 256 x 256 texture
uint16_t* g_gradient = nullptr;  // per texel: column offset in the low byte, row offset in the high byte
// The phong table, kept to its high nibble, which selects the brightness level.
uint8_t* g_phong = nullptr;
// Rebuilt by ReliefRowTable every frame; 200 rows, of which ReliefRender draws 160.
ReliefRow g_rows[200];

// Rotation in the plane of components p and q, with 64-bit products.
void Rotate(int32_t& p, int32_t& q, int32_t angle) {
    // Products are taken in 64 bits and shifted right by 8 before narrowing back to 32.
    const int64_t s = Sin512(angle), c = Cos512(angle);
    const int32_t np = int32_t((p * c) >> 8) - int32_t((q * s) >> 8);
    const int32_t nq = int32_t((p * s) >> 8) + int32_t((q * c) >> 8);
    p = np;
    q = nq;
}

// The band of rows 8..159 through BlendTable row `row`.
void BlendBand(int32_t row) {
    // Rows 8..159 are exactly the rows Present copies to the screen.
    const uint8_t* table = BlendTable + row * 256;
    for (int i = 8 * 320; i < 160 * 320; i++) OffscreenBuffer[i] = table[OffscreenBuffer[i]];
}

// The band reveals from screen row 176 upward, two rows per frame, always starting at off-screen
// row 8: e = 10 copies rows 8..27 to 156..175, and from e = 76 all 152 rows sit at 24..175.
void Present(int32_t e) {
    uint8_t* screen = VideoMemory();
    if (e >= 76)
        std::memcpy(screen + 24 * 320, OffscreenBuffer + 8 * 320, 152 * 320);
    else if (e > 0)
        std::memcpy(screen + (176 - 2 * e) * 320, OffscreenBuffer + 8 * 320, size_t(2 * e) * 320);
}

}  // namespace

void ReliefCamera(int32_t e, int32_t vectors[5][3]) {
    // The fixed 470 tilt is applied first, then the sway (a cosine of e / 2 kept to 0..511), then
    // every vector moves e whole units along y.
    const int32_t sway = Cos512(e >> 1) & 511;
    for (int k = 0; k < 5; k++) {
        int32_t x = kBaseVectors[k][0], y = kBaseVectors[k][1], z = kBaseVectors[k][2];
        Rotate(y, z, 470);
        Rotate(x, y, sway);
        vectors[k][0] = x;
        vectors[k][1] = y + e * 65536;
        vectors[k][2] = z;
    }
}

// The left and right edge rays step 1/200 of the way from top corner to bottom corner each row.
// Each ray's distance factor is eye z times h over the ray's z, and u, v are the eye's coordinates
// shifted right by 8 less that factor times the ray.
void ReliefRowTable(const int32_t vectors[5][3], int32_t h, ReliefRow rows[200]) {
    const int32_t* eye = vectors[0];
    int32_t l[3], r[3], dl[3], dr[3];
    for (int c = 0; c < 3; c++) {
        const int32_t topLeft = vectors[1][c] - eye[c], bottomLeft = vectors[2][c] - eye[c];
        const int32_t topRight = vectors[3][c] - eye[c], bottomRight = vectors[4][c] - eye[c];
        dl[c] = (bottomLeft - topLeft) / 200;
        dr[c] = (bottomRight - topRight) / 200;
        l[c] = topLeft;
        r[c] = topRight;
    }
    const int64_t p = int64_t(eye[2]) * h;
    // A ray parallel to the plane keeps the previous row's distance.
    int32_t tl = 0, tr = 0;
    for (int y = 0; y < 200; y++) {
        if (l[2] != 0) tl = int32_t(p / l[2]);
        if (r[2] != 0) tr = int32_t(p / r[2]);
        const int32_t ul = (eye[0] >> 8) - int32_t((int64_t(tl) * l[0]) >> 16);
        const int32_t vl = (eye[1] >> 8) - int32_t((int64_t(tl) * l[1]) >> 16);
        const int32_t ur = (eye[0] >> 8) - int32_t((int64_t(tr) * r[0]) >> 16);
        const int32_t vr = (eye[1] >> 8) - int32_t((int64_t(tr) * r[1]) >> 16);
        // 0x8000 adds 128 to u's high byte, the texture column; du and dv are the per-pixel steps
        // across 320 columns.
        rows[y] = {int16_t(ul + 0x8000), int16_t(vl), int16_t((ur - ul) / 320), int16_t((vr - vl) / 320)};
        for (int c = 0; c < 3; c++) {
            l[c] += dl[c];
            r[c] += dr[c];
        }
    }
}

void ReliefRender(const int32_t vectors[5][3], int32_t t, int32_t h) {
    ReliefRowTable(vectors, h, g_rows);
    const int32_t a = (t >> 1) & 511;
    // Packed like a texel index, a sine in the high byte and cosine + 50 in the low, both cut to 8
    // bits; added with the texel's gradient it moves where the phong table is read.
    const uint32_t light = uint32_t((Sin512(a) & 255) << 8 | ((Cos512(a >> 1) + 50) & 255));
    // The plane is drawn in runs of 8 pixels that continue their row's
    // position; row by row gives the same pixels as 8 x 8 blocks, since each
    // run starts where the run to its left ended and the row above is always
    // drawn first.
    const uint8_t* texture = g_lab + 768;
    const uint16_t* gradient = g_gradient;
    const uint8_t* phong = g_phong;
    for (int y = 0; y < 160; y++) {
        ReliefRow& entry = g_rows[y];
        // Texture position as v:u in one word: the row is the top byte, the column bits 8..15.
        uint32_t w = uint32_t(uint16_t(entry.v)) << 16 | uint16_t(entry.u);
        const uint32_t step = uint32_t(uint16_t(entry.dv)) << 16 | uint16_t(entry.du);
        uint8_t* out = OffscreenBuffer + y * 320;
#pragma GCC unroll 4
        for (int x = 0; x < 320; x++) {
            const uint32_t row = w >> 24;
            w += step;
            const uint32_t texel = row << 8 | (w >> 8 & 255);
            // The reduced texel gives the colour within a level and the masked phong entry the
            // level.
            uint32_t px = texture[texel] + phong[(texel + gradient[texel] + light) & 0xFFFF];
            // A hole shows the colour above at the darkest level (above the
            // first row: black).
            if ((px & 15) == 0) px = y > 0 ? out[x - 320] & 15 : 0;
            out[x] = uint8_t(px);
        }
        entry.u = int16_t(w & 0xFFFF);
        entry.v = int16_t(w >> 16);
    }
}

// Entry 48 × level + k: level L holds 16 colours at base + 4L capped at 63, and level 0 is the
// base at 12/16. Base 40 gives 30 at level 0, 60 at level 5 and 63 from level 6 on.
void ReliefPalette(const uint8_t* base, uint8_t* palette) {
    for (int level = 1; level < 16; level++)
        for (int k = 0; k < 48; k++) palette[48 * level + k] = uint8_t(std::min(base[k] + 4 * level, 63));
    for (int k = 0; k < 48; k++) palette[k] = uint8_t(base[k] * 12 / 16);
}

// Each word lasts 8 RowClock steps: m = 45 gives k = 5, "nuvo" at row 37.
const char* ReliefWord(uint32_t m, int32_t* row) {
    const uint32_t k = m >> 3;
    if (k < 4 || k > 24) return nullptr;
    *row = kWordRows[(k - 4) & 7];
    return kWords[k];
}

void ReliefPrepare() {
    g_lab = static_cast<uint8_t*>(LoaderLoadOrDie("lab5.raw"));
    uint8_t* texture = g_lab + 768;
    g_gradient = static_cast<uint16_t*>(MemAllocUntracked(65536 * sizeof(uint16_t)));
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int t = texture[y * 256 + x];
            // Differences from the texel two rows up (stored low) and two columns left (stored
            // high), times 4 and kept to 8 bits, both wrapping at the edges; 50 over 45 gives 20.
            const uint8_t column = uint8_t((t - texture[((y - 2) & 255) * 256 + x]) * 4);
            const uint8_t row = uint8_t((t - texture[y * 256 + ((x - 2) & 255)]) * 4);
            g_gradient[y * 256 + x] = uint16_t(column | row << 8);
        }
    g_phong = MakePhongTexture(2.5, 16, 255, 256.0, 0, 256, 256);
    // Runs after the gradients, which need the full texture; a nonzero texel stays at least 1, so
    // 0 still marks a hole for ReliefRender.
    for (int i = 0; i < 65536; i++) {
        if (texture[i]) texture[i] = uint8_t(std::max(texture[i] >> 3, 1));
        g_phong[i] &= 0xF0;
    }
    uint8_t palette[768];
    ReliefPalette(g_lab, palette);
    SetPalette(palette);
    // 64 rows of 256, the rows BlendBand picks from during the fade.
    LoaderLoadPart("lab2.lut", BlendTable, 0, 16384);
    FontLoad("font.raw", 0, 0);
}

void ReliefRun(int32_t s) {
    // Waits, with no abort check, until entry s has passed.
    while (SyncAdvance() <= uint32_t(s)) {
    }
    uint32_t index = SyncAdvance();
    const uint32_t start = FrameCounterResync();
    int32_t e = 0;
    bool faded = false;
    uint32_t fadeStart = 0;
    while (index <= uint32_t(s) + 2) {
        int32_t vectors[5][3];
        ReliefCamera(e, vectors);
        // e still holds the previous pass's frame count, so the first frame draws with e = 0; the
        // plane height swings around 90.
        ReliefRender(vectors, 2 * e, (Sin512(3 * e) >> 3) + 90);
        const uint32_t m = RowClock;
        int32_t row = 0;
        if (const char* word = ReliefWord(m, &row))
            DrawTextCentredCapped(word, row, OffscreenBuffer, int32_t(8 - (m & 7)) * 4);
        e = int32_t(FrameCounter - start);
        index = SyncAdvance();
        if (!faded && index == uint32_t(s) + 2) {
            faded = true;
            fadeStart = FrameCounter;
        }
        // Once begun, the fade holds at black when it gets there.
        if (faded) {
            // Falls one per two frames from 64 to 0; 64..32 pick rows 32..0 and 31..0 rows 32..63,
            // so 40 gives row 8 and 10 gives row 53.
            const int32_t fade = std::max(64 - int32_t((FrameCounter - fadeStart) >> 1), 0);
            BlendBand(fade >= 32 ? fade - 32 : 63 - fade);
        }
        WaitNextFrame();
        Present(e);
        CheckAbort();
    }
    // Leaves both the screen and the off-screen buffer black when the run ends.
    ClearBytes(VideoMemory(), 64000);
    ClearBytes(OffscreenBuffer, kOffscreenBytes);
}

void ReliefRelease() {
    MemFree(g_lab);
    MemFreeUntracked(g_gradient);
    MemFree(g_phong);
    FontFree();
    g_lab = nullptr;
    g_gradient = nullptr;
    g_phong = nullptr;
}
