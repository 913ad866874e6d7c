#include "positions/main/relief_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/blend_table.h"
#include "engine/world.h"
#include "raster/effect.h"
#include "raster/texture.h"

ReliefBuffers ReliefState = {};

namespace {

// Zeroes the columns from..to (inclusive) of one texture row. A start left of
// the row reaches back into the row before (or the block's guard area at row
// 0), never more than one row; an end right of the row stops at its end.
void ZeroColumns(uint8_t* row, int32_t from, int32_t to) {
    from = std::max(from, -256);
    to = std::min(to, 255);
    if (to >= from) std::memset(row + from, 0, size_t(to - from + 1));
}

TextureVertex Corner(const EffectVertex& r) { return {r.screenX, r.screenY, r.valueA, r.valueB}; }

}  // namespace

void BuildBumpOffsetTable(const uint8_t* heightMap, int32_t* table) {
    auto h = [heightMap](int i, int j) { return int32_t(int8_t(heightMap[(i & 127) * 256 + (j & 255)])); };
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++)
            table[i * 256 + j] = i < 128 ? 512 * (h(i, j) - h(i, j + 2)) + 2 * (h(i, j) - h(i + 2, j)) : 0;
}

ReliefPrecision ReliefPrecisionFor(int32_t width, int32_t height) {
    if (width <= 128 && height <= 128) return {10, 10, 512};
    if (width > 256 || height > 256) return {12, 8, 2048};
    return {11, 9, 1024};
}

ReliefTurn ReliefTurnFor(int32_t nx, int32_t ny) {
    const int32_t theta = int32_t(std::lround(std::atan2(double(ny), double(nx)) * 512.0 / M_PI)) & 1023;
    return {theta, EffectSineTable[theta], EffectSineTable[theta + 256]};
}

void TurnIntoRelief(const ReliefTurn& t, const ReliefPrecision& r, int32_t dx, int32_t dy, int32_t& x, int32_t& y) {
    x = int32_t((int64_t(t.cos) * dx - int64_t(t.sin) * dy + r.o) >> r.s) + 128;
    y = int32_t((int64_t(t.sin) * dx + int64_t(t.cos) * dy + r.o) >> r.s) + 128;
}

void TurnOutOfRelief(const ReliefTurn& t, const ReliefPrecision& r, int32_t k, int32_t l, int32_t& dx, int32_t& dy) {
    dx = int32_t((int64_t(t.sin) * k + int64_t(t.cos) * l + r.o) >> r.sPrime);
    dy = int32_t((int64_t(t.cos) * k - int64_t(t.sin) * l + r.o) >> r.sPrime);
}

int32_t BuildReliefTexture(EffectVertex* records, int32_t slope, const uint8_t* heightMap, const uint8_t* colourTexture,
                           const uint8_t* phongTexture) {
    const int32_t step = slope / 6;
    ScanEffectTriangle(records[0], records[1], records[2], SixValueEdge, step);
    int32_t ramp[256];
    for (int k = 0; k < 256; k++) ramp[k] = k * step;

    const int32_t first = EffectFirstRow, end = EffectEndRow;
    const int32_t mid = std::clamp((first + end) >> 1, 0, kEffectRows - 1);
    const bool fromRight = EffectRows.left[mid].spare > EffectRows.right[mid].spare;
    EffectRow* start = fromRight ? EffectRows.right : EffectRows.left;
    const EffectRow* stopTable = fromRight ? EffectRows.left : EffectRows.right;
    uint8_t* texture = ReliefTexture();
    const int32_t minX = EffectMinX;
    // Locals, not the globals: a byte written to the texture could alias them
    // as far as the compiler knows, and would make it read them again.
    const int32_t* const bumpOffsets = ReliefState.bumpOffsets;
    const uint8_t* const blend = BlendTable;

    int32_t stop = 0;
    for (int32_t b = first; b < end; b++) {
        EffectRow& s = start[b];
        const EffectRow& e = stopTable[b];
        // A row that one of the edges did not reach holds no span.
        if (s.x == kEffectNoLeft || s.x == kEffectNoRight || e.x == kEffectNoLeft || e.x == kEffectNoRight) continue;
        uint8_t* row = texture + 256 * b;
        const int32_t X = std::clamp(s.x, 0, 255);
        ZeroColumns(row, minX, X - 1);

        // The column the row has reached; it starts at s.x (which may lie
        // outside the texture) and only grows.
        int32_t reached = s.x;
        // A sample's column is (x + its raise) >> 8: one past its position.
        int64_t x = 256 * X + 256;
        const int32_t u = s.value[0], v = s.value[1], pu = s.value[2], pv = s.value[3];
        const int64_t dx = (int64_t(e.x) - s.x) * 256 >> 6;
        const int32_t du = (e.value[0] - u) >> 6, dv = (e.value[1] - v) >> 6;
        const int32_t dpu = (e.value[2] - pu) >> 6, dpv = (e.value[3] - pv) >> 6;
        // First the 64 samples' map offsets and phong offsets (before the
        // bump), arithmetic that the compiler can vectorise; then the walk
        // along the row, which keeps its few running values in registers.
        uint32_t mapAt[64], phongAt[64];
        uint32_t un = uint32_t(u), vn = uint32_t(v), pun = uint32_t(pu), pvn = uint32_t(pv);
        for (int n = 0; n < 64; n++) {
            // u is not reduced: a column of 256 or more reads on into the
            // following rows (the buffers are read modulo their 65536 bytes).
            mapAt[n] = ((vn & 0xFF00) + uint32_t(int32_t(un) >> 8)) & 0xFFFF;
            phongAt[n] = (pvn & 0xFF00) | ((pun >> 8) & 255);
            un += uint32_t(du);
            vn += uint32_t(dv);
            pun += uint32_t(dpu);
            pvn += uint32_t(dpv);
        }
        // The runs go into a line with room to spare behind it, each as 16
        // bytes (more for a rare longer run) from the column reached on: the
        // bytes past a run's end are written again by the run that reaches
        // them. What the row has reached is copied into the texture at the end.
        uint8_t line[256 + 32];
        const int32_t written = std::clamp(reached, 0, 255);  // the first column a run writes
        auto run = [&](int n, int32_t k) {
            const uint32_t a = mapAt[n];
            const uint32_t light = (phongAt[n] + uint32_t(bumpOffsets[a])) & 0xFFFF;
            const uint64_t word = 0x0101010101010101u * blend[phongTexture[light] * 256 + colourTexture[a]];
            uint8_t* p = line + std::max(reached, 0);
            std::memcpy(p, &word, 8);
            std::memcpy(p + 8, &word, 8);
            for (p += 16; p <= line + k; p += 8) std::memcpy(p, &word, 8);
            reached = k;
        };
        int n = 0;
        if (reached < 0) {
            // A row that starts left of the texture: its first sample always
            // goes further, to its column kept to 0..255.
            run(0, int32_t(std::clamp<int64_t>((x + ramp[heightMap[mapAt[0]]]) >> 8, 0, 255)));
            x += dx;
            n = 1;
        }
        // From here the row has reached a column of the texture, so a sample
        // goes further when its column does, and the row ends once it has
        // reached the last column.
        for (; n < 64 && reached < 255; n++) {
            const int64_t column = (x + ramp[heightMap[mapAt[n]]]) >> 8;
            if (column > reached) run(n, int32_t(std::min<int64_t>(column, 255)));
            x += dx;
        }
        if (reached > s.x) std::memcpy(row + written, line + written, size_t(reached - written + 1));
        s.x = reached;
        stop = std::max(stop, reached);
    }

    records[0].valueA = first - 127, records[0].valueB = minX - 128;
    records[1].valueA = end - 129, records[1].valueB = minX - 128;
    records[2].valueA = end - 129, records[2].valueB = stop - 128;
    records[3].valueA = first - 127, records[3].valueB = stop - 128;

    for (int32_t b = first; b < end; b++) ZeroColumns(texture + 256 * b, start[b].x, stop);
    return 1;
}

void ReliefFill(WorldPolygon* polygon) {
    const VectorLong* normal = polygon->faceNormal;
    if (!normal) return;
    const VectorLong N = *normal;
    if (std::abs(N.x) < 16384 && std::abs(N.y) < 16384 && N.z > 0) return;

    const WorldPoint* p[3];
    int32_t xmin = INT32_MAX, xmax = INT32_MIN, ymin = INT32_MAX, ymax = INT32_MIN;
    for (int k = 0; k < 3; k++) {
        p[k] = &RenderPoints[polygon->corner[k].point];
        xmin = std::min(xmin, p[k]->sx), xmax = std::max(xmax, p[k]->sx);
        ymin = std::min(ymin, p[k]->sy), ymax = std::max(ymax, p[k]->sy);
    }
    if (xmin > 319 || xmax < 0 || ymin > 199 || ymax < 0) return;
    const int32_t cx = (xmin + xmax + 1) >> 1, cy = (ymin + ymax + 1) >> 1;
    const ReliefPrecision r = ReliefPrecisionFor(xmax - xmin, ymax - ymin);

    const ReliefTurn turn = ReliefTurnFor(N.x, N.y);

    EffectVertex records[4] = {};
    for (int k = 0; k < 3; k++) {
        EffectVertex& e = records[k];
        const int32_t dx = p[k]->sx - cx, dy = p[k]->sy - cy;
        e.transformedZ = p[k]->z;
        TurnIntoRelief(turn, r, dx, dy, e.screenX, e.screenY);
        e.valueA = polygon->corner[k].u;
        e.valueB = polygon->corner[k].v;
        e.valueC = (p[k]->nx + 256) >> 1;
        e.valueD = (p[k]->ny + 256) >> 1;
    }
    const int32_t J = polygon->depth ? polygon->depth : 1;
    const int32_t slope = ((4 * N.x) / J * turn.cos - (-4 * N.y) / J * turn.sin) >> r.s;

    const Material& m = *polygon->material;
    BuildReliefTexture(records, slope, static_cast<const uint8_t*>(m.positionData), m.texture, m.secondTexture);

    for (EffectVertex& e : records) {
        int32_t dx, dy;
        TurnOutOfRelief(turn, r, e.valueA, e.valueB, dx, dy);
        e.screenX = cx + dx;
        e.screenY = cy + dy;
        e.valueA += 128;
        e.valueB += 128;
    }
    const uint8_t* texture = ReliefTexture();
    TransparentTextureTriangle(Corner(records[0]), Corner(records[1]), Corner(records[2]), texture);
    TransparentTextureTriangle(Corner(records[0]), Corner(records[2]), Corner(records[3]), texture);
}
