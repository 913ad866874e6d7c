#include "raster/projector_fill.h"

#include <algorithm>
#include <cstdlib>

#include "raster/polygon.h"
#include "raster/shadow_buffer.h"
#include "raster/texture.h"
#include "raster/walker.h"

const uint8_t* ProjectedCells = nullptr;

namespace {

// Narrows [first, last) to the i in [0, count) where low <= v + i · d <= high.
// Only a bound that the span crosses costs a division.
void Narrow(int64_t v, int64_t d, int64_t count, int64_t low, int64_t high, int64_t& first, int64_t& last) {
    const int64_t end = v + (count - 1) * d;
    if ((v < low && end < low) || (v > high && end > high)) {
        last = first;
        return;
    }
    if (v < low) first = std::max(first, (low - v + d - 1) / d);     // rising through low
    if (end < low) last = std::min(last, (v - low) / -d + 1);        // falling through low
    if (end > high) last = std::min(last, (high - v) / d + 1);       // rising through high
    if (v > high) first = std::max(first, (v - high - d - 1) / -d);  // falling through high
}

// Four interpolants: the packed texture coordinate, the projector x and y
// (16.16) and the depth word (frame stamp and 4096 · inverse depth + bias).
template <bool kBorder>
struct ProjectorFiller {
    static constexpr int kWords = 4;
    int32_t start[4], rowStep[4], pixelStep[4];
    const uint8_t* texture;

    // Not inlined into the walker: its loop would then keep the walker's
    // row state in registers and spill the texture, buffer and cell
    // pointers, reloading them for every lit pixel. A call per span costs
    // less (the shadow scene's whole run about 2% fewer instructions).
    template <int kDirection>
    __attribute__((noinline)) void Span(uint8_t* out, int32_t count, int32_t* q) {
        uint32_t c = uint32_t(q[0]), depth = uint32_t(q[3]);
        uint32_t px = uint32_t(q[1]), py = uint32_t(q[2]);
        const uint32_t d0 = uint32_t(kDirection * pixelStep[0]), d1 = uint32_t(kDirection * pixelStep[1]);
        const uint32_t d2 = uint32_t(kDirection * pixelStep[2]), d3 = uint32_t(kDirection * pixelStep[3]);
        // Local copies of the pointers: a store through out could alias them,
        // so the compiler would otherwise load them again for every pixel.
        const uint8_t* const source = texture;
        const uint32_t* const shadow = ShadowBuffer;
        const uint8_t* const cells = ProjectedCells;
        // Pixels [first, last) are tested against the shadow buffer; at the
        // border only those whose projector position lies on the buffer.
        int32_t first = 0, last = count;
        if (kBorder) {
            int64_t from = 0, to = count;
            Narrow(int32_t(px), int32_t(d1), count, 0, 319 * 65536, from, to);
            Narrow(int32_t(py), int32_t(d2), count, 0, 199 * 65536, from, to);
            first = int32_t(from < to ? from : 0);
            last = int32_t(from < to ? to : 0);
        }
        for (int32_t i = 0; i < first; i++, out += kDirection) {
            *out = source[TexelOffset(c)];
            c += d0;
        }
        // The projector position in one word, so that one addition steps it:
        // y in the high half, x + 2^31 in the low half. x never leaves the
        // 32-bit range, so the low half neither carries into nor borrows from
        // the high half; the cell's column is then (low half >> 16) - 32768.
        uint64_t p = (uint64_t(py) << 32) + (px ^ 0x80000000u);
        const uint64_t dp = (uint64_t(d2) << 32) + uint64_t(int64_t(int32_t(d1)));
        const uint8_t* const blend = BlendTable;
        p += uint64_t(first) * dp;
        depth += uint32_t(first) * d3;
        for (int32_t i = first; i < last; i++, out += kDirection) {
            const uint32_t texel = source[TexelOffset(c)];
            const uint32_t row = uint32_t(int32_t(p >> 32) >> 16) * kShadowWidth;
            const uint32_t cell = (row + uint32_t(p >> 16) + 32768) & 0xFFFF;
            *out = depth >= shadow[cell] ? blend[size_t(cells[cell]) * 256 + texel] : uint8_t(texel);
            c += d0;
            p += dp;
            depth += d3;
        }
        for (int32_t i = last; i < count; i++, out += kDirection) {
            *out = source[TexelOffset(c)];
            c += d0;
        }
    }
};

// Gradients of a quantity that is already fixed point (too large for the
// walker's 8.8 helpers): per pixel and per row along the long edge.
int32_t PixelStep(const TriangleShape& s, int32_t qt, int32_t qm, int32_t qb) {
    return int32_t((int64_t(qb - qt) * s.frac - int64_t(qm - qt) * 256) / (int64_t(s.width) * 256));
}
int32_t RowStep(const TriangleShape& s, int32_t qt, int32_t qb) { return (qb - qt) / (s.yb - s.yt); }

template <bool kBorder>
void Fill(const WorldPolygon& polygon, const TriangleShape& s, const uint8_t* texture, const int32_t (&u)[3],
          const int32_t (&v)[3]) {
    const int32_t status = polygon.projectorStatus;
    int32_t px[3], py[3], pw[3], x[3], y[3];
    for (int k = 0; k < 3; k++) {
        const PolygonCorner& c = polygon.corner[k];
        px[k] = c.projector[0] + ((status & 4) ? 0xFFFF : -0x8000);
        py[k] = c.projector[1] + ((status & 8) ? 65536 : -0x8000);
        pw[k] = c.projector[2];
        x[k] = RenderPoints[c.point].sx;
        y[k] = RenderPoints[c.point].sy;
    }
    ProjectorFiller<kBorder> f;
    f.texture = texture;
    const PackedSteps p = PackedTriangleSteps(s, u, v);
    f.start[0] = p.start, f.rowStep[0] = p.rowStep, f.pixelStep[0] = p.pixelStep;
    const int32_t(*q[3])[3] = {&px, &py, &pw};
    for (int k = 0; k < 3; k++) {
        int32_t t, m, b;
        s.Sorted(*q[k], t, m, b);
        f.start[k + 1] = t;
        f.rowStep[k + 1] = RowStep(s, t, b);
        f.pixelStep[k + 1] = PixelStep(s, t, m, b);
    }
    // The depth bias grows with the surface's slope in the projector's depth,
    // so that a sloped surface does not shadow itself.
    const int64_t det = int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(x[2] - x[0]) * (y[1] - y[0]);
    const int64_t perRow =
        det == 0 ? 0 : (int64_t(x[1] - x[0]) * (pw[2] - pw[0]) - int64_t(x[2] - x[0]) * (pw[1] - pw[0])) / det;
    const int64_t bias = 4 * (std::llabs(int64_t(f.pixelStep[3])) + std::llabs(perRow)) + 240;
    f.start[3] = int32_t(((uint32_t(f.start[3]) + uint32_t(bias)) & 0xFFFFFF) | (uint32_t(FrameStamp) << 24));
    WalkTriangle(f, s);
}

}  // namespace

void ProjectorFill(WorldPolygon* polygon) {
    if ((polygon->projectorStatus & 3) == 0) {
        AffineTextureFill(polygon);
        return;
    }
    TriangleShape s;
    if (!ShapePolygonTriangle(*polygon, s) || TriangleOffScreenSideways(s)) return;
    const Material& material = *polygon->material;
    int32_t u[3], v[3];
    const uint8_t* texture = material.texture;
    for (int k = 0; k < 3; k++) {
        const PolygonCorner& c = polygon->corner[k];
        if (texture) {
            u[k] = c.u;
            v[k] = c.v;
        } else {
            u[k] = NormalMapCoordinate(RenderPoints[c.point].nx);
            v[k] = NormalMapCoordinate(RenderPoints[c.point].ny);
        }
    }
    if (!texture) texture = material.secondTexture;
    if (polygon->projectorStatus & 2)
        Fill<true>(*polygon, s, texture, u, v);
    else
        Fill<false>(*polygon, s, texture, u, v);
}

void SpreadNibbles(const uint8_t* source, uint8_t* destination) {
    for (int i = 0; i < 5120; i++) {
        destination[2 * i] = source[i] & 15;
        destination[2 * i + 1] = uint8_t(source[i] >> 4);
    }
}

void GatherProjectedCells(const uint8_t* image, const int32_t* index, uint8_t* cells) {
    for (int i = 0; i < 65536; i++) cells[i] = image[index[i]];
}
