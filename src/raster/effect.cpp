/*
 * Fixed-point triangle rendering for the effects, working entirely through shared globals. Points
 * are rotated by a matrix built from a 1024-step sine table and then projected with the adjustable
 * projectionDistance. ScanEffectTriangle orders the corners, resets the rows of the previous scan,
 * and lets an edge routine walk each edge into EffectRows.left or EffectRows.right, widening
 * EffectFirstRow, EffectEndRow and the x extremes. FillEffectSpans then samples a 256 x 256
 * texture along those rows into EffectTarget. A scan must be filled before the next scan, because
 * the next scan empties its rows.
 */
#include "raster/effect.h"

#include <algorithm>
#include <cmath>

#include "display/vga.h"

namespace {

// The table is built once at static initialisation. Its 1280 entries let the cosine lookup at a +
// 256 reach at most entry 1279.
struct SineTable1024 {
    int32_t v[1280];
    SineTable1024() {
        for (int i = 0; i < 1280; i++) v[i] = int32_t(std::lround(1024.0 * std::sin(2.0 * M_PI * i / 1024.0)));
    }
};
const SineTable1024 g_sine;

int32_t Sin1024(int32_t a) { return g_sine.v[a & 1023]; }
int32_t Cos1024(int32_t a) { return g_sine.v[(a & 1023) + 256]; }

// Far off the screen stays far off the screen.
int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); }

// Only the rows the last scan used are emptied, clamped to the table. First and end are then
// inverted (200 and 0) so that the next walk's min and max set them.
void ResetRows() {
    for (int32_t y = std::max(EffectFirstRow, 0); y < std::min(EffectEndRow, kEffectRows); y++) {
        EffectRows.left[y].x = kEffectNoLeft;
        EffectRows.right[y].x = kEffectNoRight;
    }
    EffectEndRow = 0;
    EffectFirstRow = 200;
    EffectMinX = kEffectNoLeft;
    EffectMaxX = kEffectNoRight;
}

void TrackX(int32_t x) {
    if (x < EffectMinX)
        EffectMinX = x;
    else if (x > EffectMaxX)
        EffectMaxX = x;
}

// The unsigned compare turns negative coordinates into large ones, so one test covers both sides.
// A corner counts as off only when both its x and its y are outside.
bool OffScreen(const EffectVertex& p) {
    return uint32_t(p.screenX) >= 320u && uint32_t(p.screenY) >= uint32_t(EffectBottomLimit);
}

// Orders the corners top, middle, bottom and calls put(t, m, b, middleRight),
// unless all three lie on one row.
template <typename Put>
void ScanEdges(const EffectVertex& p0, const EffectVertex& p1, const EffectVertex& p2, Put put) {
    // An off-screen triangle is not scanned, but its rows are reset all the
    // same, so that the fill that follows draws nothing rather than the
    // previous triangle's rows again.
    ResetRows();
    if (OffScreen(p0) && OffScreen(p1) && OffScreen(p2)) return;
    const EffectVertex* c[3] = {&p0, &p1, &p2};
    // The topmost corner is chosen; on a tie the earlier corner wins.
    int top = 0;
    for (int i = 1; i < 3; i++)
        if (c[i]->screenY < c[top]->screenY) top = i;
    // The remaining two corners are taken in cyclic order; the lower one becomes the bottom, and
    // on a tie a is chosen.
    const int a = (top + 1) % 3, b = (top + 2) % 3;
    const int bottom = c[b]->screenY > c[a]->screenY ? b : a, middle = bottom == a ? b : a;
    const EffectVertex &t = *c[top], &m = *c[middle], &bt = *c[bottom];
    // A flat triangle leaves the freshly emptied rows, so the fill draws nothing.
    if (t.screenY == bt.screenY) return;
    // This cross-multiplies the slopes of top->middle and top->bottom. For t = (0, 0), m = (5, 5),
    // b = (0, 10): lhs = -10 x -5 = 50 and rhs = 0, so the middle corner lies to the right.
    const int64_t lhs = int64_t(t.screenY - bt.screenY) * (t.screenX - m.screenX);
    const int64_t rhs = int64_t(t.screenY - m.screenY) * (t.screenX - bt.screenX);
    put(t, m, bt, lhs > rhs);
}

// Steps one edge: x and count values from p to q over the rows first .. end - 1
// (first may lie above the clip row: the values are advanced past it).
// 64 bits wide, so that an edge to a corner far off the screen keeps its slope.
struct EdgeWalk {
    int64_t x, dx;
    int64_t v[5], dv[5];
};

}  // namespace

const int32_t* EffectSineTable = g_sine.v;
int32_t projectionDistance = 1 << 21;
// Every row starts empty: left at +2.1e9 and right at -2.1e9. A row that no edge wrote fails the
// fill's xr < 0 test.
EffectRowTables EffectRows = [] {
    EffectRowTables t{};
    for (int y = 0; y < kEffectRows; y++) {
        t.left[y].x = kEffectNoLeft;
        t.right[y].x = kEffectNoRight;
    }
    return t;
}();
// First row 0 and end row 200 make the first ResetRows cover rows 0..199.
int32_t EffectFirstRow = 0, EffectEndRow = 200, EffectTopClip = 0, EffectBottomLimit = 200;
int32_t EffectMinX = kEffectNoLeft, EffectMaxX = kEffectNoRight;
// The default target has a 320-byte stride and a null base, which means video memory.
EffectTargetRecord EffectTarget = [] {
    EffectTargetRecord t{};
    t.stride = 320;
    t.height = 200;
    for (int y = 0; y < kEffectRows; y++) t.rowOffset[y] = y * 320;
    return t;
}();

void RotateEffectPoints(EffectVertex* points, int count, int32_t angle1, int32_t angle2, int32_t angle3) {
    const int32_t sA = Sin1024(angle1), cA = Cos1024(angle1);
    const int32_t sB = Sin1024(angle2), cB = Cos1024(angle2);
    const int32_t sC = Sin1024(angle3), cC = Cos1024(angle3);
    // Each entry is a product of three 1024-scaled values, at most 2^30 in size, brought back to
    // scale 1024 by two shifts. With all angles 0, xx = yy = zz = 1024 and the other entries are
    // 0.
    const int32_t xx = (((cB * cC * cA) >> 10) - sC * sA) >> 10;
    const int32_t xy = (((cB * cC * sA) >> 10) + sC * cA) >> 10;
    const int32_t xz = (-cC * sB) >> 10;
    const int32_t yx = (((-sC * cB * cA) >> 10) - cC * sA) >> 10;
    const int32_t yy = (cC * cA + ((-sC * cB * sA) >> 10)) >> 10;
    const int32_t yz = (sB * sC) >> 10;
    const int32_t zx = (sB * cA) >> 10;
    const int32_t zy = (sB * sA) >> 10;
    const int32_t zz = cB;
    for (int i = 0; i < count; i++) {
        EffectVertex& p = points[i];
        // The transformed coordinates stay scaled by 1024; the shatter shifts them back by 10.
        p.transformedX = xx * p.baseX + xy * p.baseY + xz * p.baseZ;
        p.transformedY = yx * p.baseX + yy * p.baseY + yz * p.baseZ;
        p.transformedZ = zx * p.baseX + zy * p.baseY + zz * p.baseZ;
    }
}

void ProjectEffectPoints(EffectVertex* points, int count, int32_t cx, int32_t cy) {
    for (int i = 0; i < count; i++) {
        EffectVertex& p = points[i];
        if (PastProjectionPlane(p)) continue;
        // In 64 bits: a point more than 2048 pixels out (the falling shards
        // get there) must not wrap back onto the screen.
        const int64_t depth = int64_t(p.transformedZ) + projectionDistance;
        // With transformedX = 160 x 1024, transformedZ = 0 and distance 2^20: 163840 x 1024 /
        // 1048576 = 160, plus cx = 160 gives column 320.
        p.screenX = Saturate((int64_t(p.transformedX) << 10) / depth + cx);
        p.screenY = Saturate((int64_t(p.transformedY) << 10) / depth + cy);
    }
}

void SetEffectTarget(int32_t stride, int32_t height, uint8_t* base) {
    EffectTarget.base = base ? base : VideoMemory();
    EffectTarget.stride = stride;
    EffectTarget.height = height;
    // Row offsets are written only for the first min(height, 512) rows.
    for (int y = 0; y < std::min(height, kEffectRows); y++) EffectTarget.rowOffset[y] = y * stride;
}

void ScanEffectTriangle(const EffectVertex& p0, const EffectVertex& p1, const EffectVertex& p2, EffectEdge edge) {
    ScanEdges(p0, p1, p2, [&](const EffectVertex& t, const EffectVertex& m, const EffectVertex& b, bool middleRight) {
        // The side the middle corner lies on gets the two short edges, top->middle and
        // middle->bottom. The other side gets the long edge top->bottom.
        EffectRow* shortSide = middleRight ? EffectRows.right : EffectRows.left;
        EffectRow* longSide = middleRight ? EffectRows.left : EffectRows.right;
        edge(shortSide, t, m);
        edge(shortSide, m, b);
        edge(longSide, t, b);
    });
}

void ScanEffectTriangle(const EffectVertex& p0, const EffectVertex& p1, const EffectVertex& p2, EffectEdgeOffset edge,
                        int32_t xOffset) {
    ScanEdges(p0, p1, p2, [&](const EffectVertex& t, const EffectVertex& m, const EffectVertex& b, bool middleRight) {
        EffectRow* shortSide = middleRight ? EffectRows.right : EffectRows.left;
        EffectRow* longSide = middleRight ? EffectRows.left : EffectRows.right;
        edge(shortSide, t, m, xOffset);
        edge(shortSide, m, b, xOffset);
        edge(longSide, t, b, xOffset);
    });
}

namespace {

// The common walk of both edge routines: `rows` steps from (x0, v0) towards
// (x1, v1) in 8.8, written to the rows first .. last - 1 after clipping.
template <int kValues, typename Store>
void WalkEdge(int32_t x0, int32_t x1, const int32_t* v0, const int32_t* v1, int32_t first, int32_t last,
              int32_t divisor, Store store) {
    TrackX(x0);
    TrackX(x1);
    EdgeWalk w{};
    w.x = int64_t(x0) * 256;
    // The per-row increments are in 8.8: x from 10 to 30 over 4 rows gives dx = 20 x 256 / 4 =
    // 1280, five pixels a row.
    w.dx = (int64_t(x1) - x0) * 256 / divisor;
    for (int k = 0; k < kValues; k++) {
        w.v[k] = int64_t(v0[k]) * 256;
        w.dv[k] = (int64_t(v1[k]) - v0[k]) * 256 / divisor;
    }
    int32_t row = first;
    // Rows above the clip are skipped by advancing every value skip steps at once, so the first
    // stored row holds the value it would have had.
    if (row < EffectTopClip) {
        const int32_t skip = EffectTopClip - row;
        w.x += w.dx * skip;
        for (int k = 0; k < kValues; k++) w.v[k] += w.dv[k] * skip;
        row = EffectTopClip;
        EffectFirstRow = EffectTopClip;
    } else {
        EffectFirstRow = std::min(EffectFirstRow, row);
    }
    // The row `last` itself is not written. The following edge starts there, so the two short
    // edges join without overlap.
    const int32_t end = std::min(last, EffectBottomLimit);
    EffectEndRow = std::max(EffectEndRow, end);
    for (; row < end; row++) {
        store(row, w);
        w.x += w.dx;
        for (int k = 0; k < kValues; k++) w.v[k] += w.dv[k];
    }
}

}  // namespace

void TextureEdge(EffectRow* table, const EffectVertex& p0, const EffectVertex& q0) {
    // The edge is always walked downwards, so p is the upper end.
    const bool down = p0.screenY <= q0.screenY;
    const EffectVertex& p = down ? p0 : q0;
    const EffectVertex& q = down ? q0 : p0;
    const int32_t h = q.screenY - p.screenY;
    if (h == 0 || p.screenY > 200 || q.screenY < 0) return;
    const int32_t v0[2] = {p.valueA, p.valueB}, v1[2] = {q.valueA, q.valueB};
    WalkEdge<2>(p.screenX, q.screenX, v0, v1, p.screenY, q.screenY, h, [table](int32_t row, const EdgeWalk& w) {
        // The arithmetic shift rounds x down to whole pixels; the values stay in 8.8.
        table[row].x = Saturate(w.x >> 8);
        table[row].value[0] = int32_t(w.v[0]);
        table[row].value[1] = int32_t(w.v[1]);
    });
}

void SixValueEdge(EffectRow* table, const EffectVertex& p0, const EffectVertex& q0, int32_t xOffset) {
    const bool down = p0.screenY <= q0.screenY;
    const EffectVertex& p = down ? p0 : q0;
    const EffectVertex& q = down ? q0 : p0;
    const int32_t h = q.screenY - p.screenY;
    if (h == 0 || p.screenY >= 201 || q.screenY + 1 < 0) return;
    const int32_t v0[5] = {p.transformedZ, p.valueA, p.valueB, p.valueC, p.valueD};
    const int32_t v1[5] = {q.transformedZ, q.valueA, q.valueB, q.valueC, q.valueD};
    WalkEdge<5>(p.screenX + xOffset, q.screenX + xOffset, v0, v1, p.screenY - 1, q.screenY + 1, h + 2,
                [table](int32_t row, const EdgeWalk& w) {
                    table[row].x = Saturate(w.x >> 8);
                    // The spare word carries the interpolated transformed z.
                    table[row].spare = int32_t(w.v[0]);
                    for (int k = 0; k < 4; k++) table[row].value[k] = int32_t(w.v[k + 1]);
                });
}

void FillEffectSpans(const uint8_t* texture) {
    // Without a target of its own the renderer draws to the screen.
    uint8_t* base = EffectTarget.base ? EffectTarget.base : VideoMemory();
    // Rows run from EffectFirstRow up to and including EffectEndRow, clamped to the table.
    const int32_t last = std::min(EffectEndRow, kEffectRows - 1);
    for (int32_t y = std::max(EffectFirstRow, 0); y <= last; y++) {
        const EffectRow& left = EffectRows.left[y];
        const EffectRow& right = EffectRows.right[y];
        int32_t xr = right.x, xl = left.x;
        if (xr < 0 || xl >= 320) continue;
        const int32_t n = xr - xl;
        if (n <= 0) continue;
        // The steps run from right to left. A span from right value 0 to left value 2560 over 10
        // pixels gives 256, one texel per pixel.
        const int32_t dA = int16_t((left.value[0] - right.value[0]) / n);
        const int32_t dB = int16_t((left.value[1] - right.value[1]) / n);
        int32_t a = right.value[0], b = right.value[1];
        // A right end past 319 is clipped by advancing the values as if the pixels beyond it had
        // been drawn.
        if (xr > 319) {
            a = int32_t(a + int64_t(dA) * (xr - 319));
            b = int32_t(b + int64_t(dB) * (xr - 319));
            xr = 319;
        }
        xl = std::max(xl, 0);
        uint8_t* row = base + EffectTarget.rowOffset[y];
        for (int32_t x = xr; x >= xl; x--) {
            // The texture is 256 x 256: an index outside it wraps inside it.
            row[x] = texture[((a >> 8) * 256 + ((b >> 8) & 255)) & 0xFFFF];
            a += dA;
            b += dB;
        }
    }
}
