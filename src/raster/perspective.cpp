#include "raster/perspective.h"

#include <cmath>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/walker.h"

namespace {

enum class Kind { Texture, PictureBlend, Fog };

// x rounded to the nearest whole number (ties to even), kept to its low 32
// bits as the x86-64 build always converted it: a sliver of a polygon seen
// nearly edge-on divides by a W close to zero, and its coordinates run far
// beyond 32 bits; NaN and values beyond 64 bits give 0. Written out because
// lrint's long is 32 bits in WebAssembly, where such values saturate instead.
//
// The rounding is done inline rather than through std::nearbyint, which is a
// library call on plain x86-64 and runs several times per 16-pixel block.
// There one instruction does it all: cvtsd2si rounds in the current mode
// (nearest, ties to even) and gives 0x8000000000000000, whose low 32 bits
// are 0, for NaN and beyond 64 bits. Elsewhere: below 2^52, adding 2^52 (of
// the value's sign) leaves no fraction bits, so the addition itself rounds
// to the nearest whole number, ties to even; subtracting it again is exact.
// At or above 2^52 every double is already whole.
inline int32_t Nearest(double x) {
#if defined(__x86_64__)
    return int32_t(uint32_t(uint64_t(_mm_cvtsd_si64(_mm_set_sd(x)))));
#else
    constexpr double kNoFraction = 0x1p52;
    double r = x;
    if (std::fabs(x) < kNoFraction) {
        r = x < 0 ? (x - kNoFraction) + kNoFraction : (x + kNoFraction) - kNoFraction;
    } else if (!(std::fabs(x) < 0x1p63)) {
        return 0;
    }
    return int32_t(uint32_t(uint64_t(int64_t(r))));
#endif
}

// U = (u · 256) / z, V = (v · 256) / z and W = 1 / z: linear in screen space.
struct Projective {
    double U, V, W;
    Projective operator+(const Projective& o) const { return {U + o.U, V + o.V, W + o.W}; }
    Projective operator-(const Projective& o) const { return {U - o.U, V - o.V, W - o.W}; }
    Projective operator*(double f) const { return {U * f, V * f, W * f}; }
};

template <Kind kKind>
struct PerspectiveSpans {
    Projective step16;     // over 16 pixels
    Projective inverted;   // minus the per-pixel step, to skip pixels left of the screen
    const uint8_t* first;  // texture, or the first picture advanced by 32 columns
    const uint8_t* second;
    int shift;  // depth scale of the fog

    // Affine run of count pixels between two exact block ends.
    void Block(uint8_t* out, int32_t count, uint32_t c, uint32_t step, int32_t light, int32_t lightStep) const {
        // Local copies: a store through out could alias the members, so the
        // compiler would otherwise load them again for every pixel.
        const uint8_t* const first = this->first;
        const uint8_t* const second = this->second;
#pragma GCC unroll 4
        for (int32_t i = 0; i < count; i++, c += step) {
            if constexpr (kKind == Kind::Texture) {
                out[i] = first[TexelOffset(c)];
            } else if constexpr (kKind == Kind::PictureBlend) {
                const int32_t offset = RowOffsetTable[c >> 24] + int32_t((c >> 8) & 0xFF);
                out[i] = BlendTable[second[offset] * 256 + first[offset]];
            } else {
                out[i] = BlendTable[(uint32_t(light) & 0xFF00) + first[TexelOffset(c)]];
                light -= lightStep;
            }
        }
    }

    // The span of row from column xl, n = xr − xl, q at column xl.
    void Draw(uint8_t* row, int32_t xl, int32_t n, Projective q, double z) const {
        if (xl < 0) {
            q = q + inverted * double(xl);
            n += xl;
            xl = 0;
            z = 1.0 / q.W;
        }
        int32_t count;
        if constexpr (kKind == Kind::PictureBlend)
            count = (xl + n < 320 ? xl + n : 320) - xl;
        else
            count = (xl + n < 319 ? xl + n : 319) - xl + 1;
        uint8_t* out = row + xl;
        int32_t su = Nearest(q.U * z), sv = Nearest(q.V * z);
        int32_t zq = kKind == Kind::Fog ? Nearest(z) << shift : 0;
        // Each block's far end is divided one block ahead, so that the slow
        // division runs alongside the previous block's pixels.
        q = q + step16;
        z = 1.0 / q.W;
        while (count > 0) {
            const int32_t k = count < 16 ? count : 16;
            const int32_t eu = Nearest(q.U * z), ev = Nearest(q.V * z);
            const uint32_t c = uint32_t((sv << 16) + su);
            const uint32_t step = uint32_t((((ev - sv) >> 4) << 16) + ((eu - su) >> 4));
            int32_t light = 0, lightStep = 0;
            if constexpr (kKind == Kind::Fog) {
                const int32_t next = Nearest(z) << shift;
                light = 32767 - zq;
                lightStep = (next - zq) >> 4;
                zq = next;
            }
            q = q + step16;
            z = 1.0 / q.W;
            Block(out, k, c, step, light, lightStep);
            out += k;
            count -= k;
            su = eu;
            sv = ev;
        }
    }
};

// One edge in 20.12.
struct Edge {
    int32_t x, step;
};

template <Kind kKind>
void FillPerspective(const WorldPolygon& polygon, PerspectiveSpans<kKind> spans, uint8_t* target) {
    int32_t x[3], y[3];
    Projective corner[3];
    for (int k = 0; k < 3; k++) {
        const PolygonCorner& c = polygon.corner[k];
        const WorldPoint& p = RenderPoints[c.point];
        x[k] = p.sx;
        y[k] = p.sy;
        const double w = 1.0 / double(p.z);
        corner[k] = {double(c.u) * 256.0 * w, double(c.v) * 256.0 * w, w};
    }
    // The walker's sort and rejection; a middle width that is zero in whole
    // pixels may still be a sliver in floating point, measured below.
    TriangleShape s;
    if (!ShapeTriangle(x, y, s) && (s.yt >= 200 || s.yb < 0 || s.yb - s.yt <= 0)) return;
    Projective qt, qm, qb;
    s.Sorted(corner, qt, qm, qb);
    const double frac = double(s.ym - s.yt) / double(s.yb - s.yt);
    const double w = double(s.xb - s.xt) * frac - double(s.xm - s.xt);
    if (w == 0) return;
    const Projective pixel = (qt + (qb - qt) * frac - qm) * (1.0 / w);
    spans.step16 = pixel * 16.0;
    spans.inverted = pixel * -1.0;

    const bool longOnRight = w >= 0;
    const Edge longEdge = {s.xt << 12, ((s.xb - s.xt) << 12) / (s.yb - s.yt)};
    const Projective longStep = (qb - qt) * (1.0 / double(s.yb - s.yt));

    // Rows first .. end − 1 of one half: the short edge and the left values
    // start on row y0, the long edge on row yt.
    auto half = [&](int32_t y0, int32_t y1, Edge shortEdge, Projective left, Projective leftStep) {
        const int32_t first = y0 < 0 ? 0 : y0, end = y1 > 200 ? 200 : y1;
        if (first >= end) return;
        Edge lng = {longEdge.x + (first - s.yt) * longEdge.step, longEdge.step};
        shortEdge.x += (first - y0) * shortEdge.step;
        left = left + leftStep * double(first - (longOnRight ? y0 : s.yt));
        uint8_t* row = target + first * 320;
        for (int32_t yy = first; yy < end; yy++, row += 320) {
            const int32_t xl = (longOnRight ? shortEdge.x : lng.x) >> 12;
            const int32_t xr = (longOnRight ? lng.x : shortEdge.x) >> 12;
            if (xl < 320 && xr > 0 && xr > xl) spans.Draw(row, xl, xr - xl, left, 1.0 / left.W);
            lng.x += lng.step;
            shortEdge.x += shortEdge.step;
            left = left + leftStep;
        }
    };
    if (s.ym > s.yt) {
        const Edge upper = {s.xt << 12, ((s.xm - s.xt) << 12) / (s.ym - s.yt)};
        if (longOnRight)
            half(s.yt, s.ym, upper, qt, (qm - qt) * (1.0 / double(s.ym - s.yt)));
        else
            half(s.yt, s.ym, upper, qt, longStep);
    }
    if (s.yb > s.ym) {
        const Edge lower = {s.xm << 12, ((s.xb - s.xm) << 12) / (s.yb - s.ym)};
        if (longOnRight)
            half(s.ym, s.yb, lower, qm, (qb - qm) * (1.0 / double(s.yb - s.ym)));
        else
            half(s.ym, s.yb, lower, qt, longStep);
    }
}

}  // namespace

void PerspectiveTextureFill(WorldPolygon* polygon) {
    PerspectiveSpans<Kind::Texture> spans = {};
    spans.first = polygon->material->texture;
    FillPerspective(*polygon, spans, DrawingTarget);
}

void PerspectivePictureBlendFill(WorldPolygon* polygon) {
    PerspectiveSpans<Kind::PictureBlend> spans = {};
    spans.first = polygon->material->texture + 32;
    spans.second = polygon->material->secondTexture + 32;
    FillPerspective(*polygon, spans, DrawingTarget);
}

void PerspectiveFogTextureFill(WorldPolygon* polygon) {
    PerspectiveSpans<Kind::Fog> spans = {};
    spans.first = polygon->material->texture;
    spans.shift = polygon->material->optionWord & 31;
    FillPerspective(*polygon, spans, OffscreenBuffer);
}
