/*
 * Breaks the current screen into textured triangles and animates them in 22.10 fixed point through
 * the effect renderer. ShatterPrepare must come first: it copies the screen into two 256-wide
 * textures, jitters a 20 x 15 grid, cuts each cell into two shards and gives each shard a velocity
 * and a spin. ShatterDrawFrame rotates each shard about its centroid, moves it, projects all
 * corners and fills the visible shards into the off-screen buffer. The Run functions repeat it
 * against the sync clock, and ShatterRelease frees the textures Prepare took.
 */
#include "positions/shared/shatter.h"

#include <cmath>
#include <cstring>

#include "data/memlib.h"
#include "display/vga.h"
#include "positions/shared/effects.h"
#include "show/clock.h"
#include "show/keyboard.h"

ShatterState Shatter;

namespace {

// The burst flies away from a point 1000 pixels behind the picture's centre.
constexpr int32_t kBurstOriginZ = 1000 * 1024;

// Takes the mean of the three base positions per axis; the integer division truncates towards
// zero.
void Centroid(const Shard& shard, int32_t m[3]) {
    const EffectVertex* p = Shatter.points;
    const EffectVertex &a = p[shard.point[0]], &b = p[shard.point[1]], &c = p[shard.point[2]];
    m[0] = (a.baseX + b.baseX + c.baseX) / 3;
    m[1] = (a.baseY + b.baseY + c.baseY) / 3;
    m[2] = (a.baseZ + b.baseZ + c.baseZ) / 3;
}

void MakeShard(const int32_t (&corners)[3], int side) {
    // Shard n owns points 3n..3n + 2, and ShatterDrawFrame relies on this pairing when it indexes
    // points by 3i.
    Shard& shard = Shatter.shards[Shatter.shardCount];
    shard = {};
    shard.texture = side ? Shatter.rightTexture : Shatter.leftTexture;
    for (int k = 0; k < 3; k++) {
        const int32_t index = 3 * Shatter.shardCount + k, g = corners[k];
        EffectVertex& p = Shatter.points[index];
        p = {};
        // The base position is in 22.10 relative to the screen centre: grid point (320, 200)
        // becomes (160 x 1024, 100 x 1024).
        p.baseX = (Shatter.gridX[g] - 160) * 1024;
        p.baseY = (Shatter.gridY[g] - 100) * 1024;
        // The texture coordinates are A = screen row and B = column inside the chosen texture. The
        // right texture starts at screen column 64, hence the shift.
        p.valueA = Shatter.gridY[g];
        p.valueB = Shatter.gridX[g] - 64 * side;
        shard.point[k] = index;
    }
    Shatter.shardCount++;
}

void SetMotion(Shard& shard, int32_t mode) {
    int32_t m[3];
    Centroid(shard, m);
    if (mode == 1) {
        const int32_t d[3] = {m[0], m[1], m[2] - kBurstOriginZ};
        // Each axis is shifted down by 256 before squaring. Because every base z is still 0 here,
        // the z term alone is 4000, so length is never zero. The velocity comes out near 256 x
        // speed, pointing away from the burst origin.
        const int64_t x = d[0] >> 8, y = d[1] >> 8, z = d[2] >> 8;
        const int32_t length = int32_t(std::sqrt(double(x * x + y * y + z * z)));
        for (int k = 0; k < 3; k++) shard.velocity[k] = d[k] * Shatter.speed / length;
        // LcgRandom is never negative, so the spins are -5..5, -6..6 and -5..5 steps per frame.
        shard.spin[0] = LcgRandom() % 11 - 5;
        shard.spin[1] = LcgRandom() % 13 - 6;
        shard.spin[2] = LcgRandom() % 11 - 5;
    } else {
        // The sideways and depth drifts are 0..31 and 0..63 raw 22.10 units, under 1/32 and 1/16
        // pixel per frame.
        shard.velocity[0] = LcgRandom() & 31;
        shard.velocity[2] = LcgRandom() & 63;
        // Lower shards fall faster: about 3 to 16 pixels per frame.
        shard.velocity[1] = LcgRandom() % 5 + ((2 * m[1] + 307200) >> 5);
        // A shard whose centroid sits at the screen centre (m[1] = 0) falls 307200 >> 5 = 9600
        // units, about 9.4 pixels per frame.
        for (int k = 0; k < 3; k++) shard.spin[k] = LcgRandom() % 15 - 7;
    }
}

}  // namespace

void ShatterPrepare(int32_t speed, int32_t mode) {
    Shatter.speed = speed;
    Shatter.shardCount = 0;
    // The fixed seed makes the grid jitter and the motions the same on every run.
    LcgSeed(1);
    UseOffscreenBuffer();
    SetEffectTarget(320, 200, OffscreenBuffer);
    // At z = 0 a 22.10 coordinate projects back to whole pixels: 160 x 1024 x 1024 / 2^20 = 160.
    // This means the still shards reproduce the picture exactly.
    projectionDistance = 1 << 20;

    // Both textures are released only by ShatterRelease.
    Shatter.leftTexture = static_cast<uint8_t*>(MemAllocUntracked(65536));
    Shatter.rightTexture = static_cast<uint8_t*>(MemAllocUntracked(65536));
    // Rows 200..255 are never meant to be shown; they are black.
    std::memset(Shatter.leftTexture, 0, 65536);
    std::memset(Shatter.rightTexture, 0, 65536);
    const uint8_t* screen = VideoMemory();
    for (int r = 0; r < 200; r++) {
        // The left copy holds screen columns 0..255 and the right copy 64..319, so together they
        // cover all 320 columns.
        std::memcpy(Shatter.leftTexture + 256 * r, screen + 320 * r, 256);
        std::memcpy(Shatter.rightTexture + 256 * r, screen + 320 * r + 64, 256);
    }

    // The grid: exact borders, jittered inner points.
    for (int row = 0; row < kGridRows; row++)
        for (int column = 0; column < kGridColumns; column++) {
            // The border columns land exactly on 0 and 320. The inner ones move by a - b with both
            // in 0..6, that is -6..6 pixels; the rows likewise move by -5..5.
            int32_t x = column * 320 / 19;
            if (column >= 1 && column <= 18) {
                const int32_t a = LcgRandom() % 7;
                x += a - LcgRandom() % 7;
            }
            int32_t y = row * 200 / 14;
            if (row >= 1 && row <= 13) {
                const int32_t a = LcgRandom() % 6;
                y += a - LcgRandom() % 6;
            }
            Shatter.gridX[row * kGridColumns + column] = x;
            Shatter.gridY[row * kGridColumns + column] = y;
        }

    for (int32_t j = 0; j < (kGridRows - 1) * kGridColumns; j++) {
        if (j % kGridColumns == kGridColumns - 1) continue;
        // A cell whose top-left grid x lies past 128 samples the right texture.
        const int side = Shatter.gridX[j] > 128 ? 1 : 0;
        // Each cell is cut into two triangles: top-left, top-right, bottom-right, and top-left,
        // bottom-left, bottom-right. The 14 x 19 cells give 532 shards.
        MakeShard({j, j + 1, j + 21}, side);
        MakeShard({j, j + 20, j + 21}, side);
    }
    for (int i = 0; i < Shatter.shardCount; i++) SetMotion(Shatter.shards[i], mode);
}

void ShatterDrawFrame() {
    for (int i = 0; i < Shatter.shardCount; i++) {
        Shard& shard = Shatter.shards[i];
        int32_t m[3];
        Centroid(shard, m);
        // The corners are made relative to the centroid so that the rotation turns the shard about
        // its own centre.
        EffectVertex* p = Shatter.points + shard.point[0];
        for (int k = 0; k < 3; k++) {
            p[k].baseX -= m[0];
            p[k].baseY -= m[1];
            p[k].baseZ -= m[2];
        }
        RotateEffectPoints(p, 3, shard.angle[0], shard.angle[1], shard.angle[2]);
        // The angle advances after the rotation, so a shard's first frame is drawn unrotated.
        for (int k = 0; k < 3; k++) shard.angle[k] = (shard.angle[k] + shard.spin[k]) & 1023;
        for (int k = 0; k < 3; k++) {
            // The rotation scales by 1024; >> 10 returns the value to 22.10, and the centroid is
            // added back.
            p[k].transformedX = (p[k].transformedX >> 10) + m[0];
            p[k].transformedY = (p[k].transformedY >> 10) + m[1];
            p[k].transformedZ = (p[k].transformedZ >> 10) + m[2];
            // The base stays unrotated and only moves by one velocity step. The tumble therefore
            // comes from the accumulated angles alone.
            p[k].baseX += shard.velocity[0] + m[0];
            p[k].baseY += shard.velocity[1] + m[1];
            p[k].baseZ += shard.velocity[2] + m[2];
        }
    }
    // All corners are projected in one call, after every shard has moved.
    ProjectEffectPoints(Shatter.points, 3 * Shatter.shardCount, 160, 100);
    for (int i = 0; i < Shatter.shardCount; i++) {
        const EffectVertex* p = Shatter.points + 3 * i;
        // A corner at or behind the projection plane has no screen position
        // of this frame (the projection leaves the old one): the shard has
        // flown past the viewer.
        if (PastProjectionPlane(p[0]) || PastProjectionPlane(p[1]) || PastProjectionPlane(p[2])) continue;
        // Each scan resets the previous shard's rows, so each scan is followed straight away by
        // its own fill.
        ScanEffectTriangle(p[0], p[1], p[2], TextureEdge);
        FillEffectSpans(Shatter.shards[i].texture);
    }
}

void ShatterRun(int32_t e) {
    // Whatever a position left in the off-screen buffer is not part of the picture.
    ClearBytes(OffscreenBuffer, kOffscreenBytes);
    // Each pass advances the clock once; the loop ends on the first value past e.
    while (SyncAdvance() <= uint32_t(e)) {
        ShatterDrawFrame();
        WaitNextFrame();
        PresentAndClear();
        CheckAbort();
    }
    ClearBytes(VideoMemory(), 64000);
}

void ShatterRunOver(int32_t e, const uint8_t* background) {
    uint8_t* screen = VideoMemory();
    while (SyncAdvance() <= uint32_t(e)) {
        ShatterDrawFrame();
        WaitNextFrame();
        // In 8-byte pieces, the finished frame goes to the screen and the background refills the
        // off-screen buffer for the next frame.
        for (int i = 0; i < 64000; i += 8) {
            std::memcpy(screen + i, OffscreenBuffer + i, 8);
            std::memcpy(OffscreenBuffer + i, background + i, 8);
        }
        CheckAbort();
    }
}

void ShatterRelease() {
    MemFreeUntracked(Shatter.leftTexture);
    MemFreeUntracked(Shatter.rightTexture);
    // The pointers are nulled so that the shared state keeps no pointer to freed memory.
    Shatter.leftTexture = Shatter.rightTexture = nullptr;
}
