#include "raster/phong.h"

#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/walker.h"

EdgeRecord EdgeTable[200];

namespace {

inline uint32_t Magnitude(int32_t value) { return value < 0 ? 0u - uint32_t(value) : uint32_t(value); }

// The z of the polygon's face normal; 0 (seen edge-on) without one.
inline int32_t FaceZ(const WorldPolygon& polygon) { return polygon.faceNormal ? polygon.faceNormal->z : 0; }

struct Corners {
    int32_t x[3], y[3], nu[3], nv[3];
};

Corners TriangleCorners(const WorldPolygon& polygon) {
    Corners c;
    for (int k = 0; k < 3; k++) {
        const WorldPoint& p = RenderPoints[polygon.corner[k].point];
        c.x[k] = p.sx;
        c.y[k] = p.sy;
        c.nu[k] = NormalMapCoordinate(p.nx);
        c.nv[k] = NormalMapCoordinate(p.ny);
    }
    return c;
}

// u and v in 8.8 as two words, edges in 24.8, and its own span rule: columns
// max(xl, 0) .. min(xr, 320) − 1; with the long edge on the right the span is
// drawn leftwards from its last column, which takes the long edge's values.
struct PhongMapFiller {
    static constexpr int kWords = 2;
    static constexpr int kEdgeBits = 8;
    int32_t start[2], rowStep[2], pixelStep[2];
    const uint8_t* phong;

    void Row(uint8_t* row, int32_t xl, int32_t xr, const int32_t* q, bool longOnLeft) const {
        const int32_t first = xl > 0 ? xl : 0, end = xr < 320 ? xr : 320;
        if (end <= first) return;
        int32_t u = q[0], v = q[1];
        int32_t du = pixelStep[0], dv = pixelStep[1];
        uint8_t* out;
        if (longOnLeft) {
            u += (first - xl) * du;  // no change unless cut at column 0
            v += (first - xl) * dv;
            out = row + first;
        } else {
            u -= (xr - end) * du;
            v -= (xr - end) * dv;
            du = -du;
            dv = -dv;
            out = row + end - 1;
        }
        const int32_t direction = longOnLeft ? 1 : -1;
        for (int32_t n = end - first; n > 0; n--, out += direction, u += du, v += dv)
            *out = phong[((v >> 8) & 255) * 256 + ((u >> 8) & 255)];
    }
};

// Texture and phong coordinate, both packed, stepped together.
struct PhongTextureFiller {
    static constexpr int kWords = 2;
    static constexpr bool kDrawEqualEnds = true;
    int32_t start[2], rowStep[2], pixelStep[2];
    const uint8_t* texture;
    const uint8_t* phong;
    uint32_t faceRow;  // a multiple of 256: the table row of the face's brightness

    template <int kDirection>
    void Span(uint8_t* out, int32_t count, int32_t* q) const {
        uint32_t t = uint32_t(q[0]), p = uint32_t(q[1]);
        const uint32_t tStep = kDirection > 0 ? uint32_t(pixelStep[0]) : 0u - uint32_t(pixelStep[0]);
        const uint32_t pStep = kDirection > 0 ? uint32_t(pixelStep[1]) : 0u - uint32_t(pixelStep[1]);
        for (int32_t i = 0; i < count; i++, out += kDirection, t += tStep, p += pStep) {
            // Face row and phong value may together pass row 255: the table wraps.
            const uint32_t index = faceRow + phong[TexelOffset(p)] * 256u + texture[TexelOffset(t)];
            *out = BlendTable[index & 0xFFFF];
        }
    }
};

}  // namespace

void PhongMapFill(WorldPolygon* polygon) {
    const Corners c = TriangleCorners(*polygon);
    TriangleShape s;
    // The width is measured in 1/256 pixel below: a middle row narrower than
    // one pixel still draws.
    if (!ShapeTriangle(c.x, c.y, s) && (s.yt >= 200 || s.yb < 0 || s.yb - s.yt <= 0)) return;
    const int32_t w = s.frac * (s.xb - s.xt) + (s.xt - s.xm) * 256;
    if (w == 0) return;
    PhongMapFiller f;
    const int32_t(*q[2])[3] = {&c.nu, &c.nv};
    for (int k = 0; k < 2; k++) {
        int32_t qt, qm, qb;
        s.Sorted(*q[k], qt, qm, qb);
        f.start[k] = qt << 8;
        f.rowStep[k] = s.RowGradient(qt, qb);
        f.pixelStep[k] = ((s.frac * (qb - qt) + (qt - qm) * 256) * 256) / w;
    }
    f.phong = polygon->material->secondTexture;
    WalkTriangle(f, s);
}

void PhongTextureFill(WorldPolygon* polygon) {
    const Corners c = TriangleCorners(*polygon);
    TriangleShape s;
    if (!ShapeTriangle(c.x, c.y, s)) return;
    const Material& m = *polygon->material;
    int32_t u[3], v[3];
    for (int k = 0; k < 3; k++) {
        u[k] = polygon->corner[k].u;
        v[k] = polygon->corner[k].v;
    }
    PhongTextureFiller f;
    const PackedSteps texture = PackedTriangleSteps(s, u, v), highlight = PackedTriangleSteps(s, c.nu, c.nv);
    f.start[0] = texture.start, f.rowStep[0] = texture.rowStep, f.pixelStep[0] = texture.pixelStep;
    f.start[1] = highlight.start, f.rowStep[1] = highlight.rowStep, f.pixelStep[1] = highlight.pixelStep;
    f.texture = m.texture;
    f.phong = m.secondTexture;
    f.faceRow = Magnitude(FaceZ(*polygon) * m.brightnessScale) & 0x7F00;
    WalkTriangle(f, s);
}

void PhongBrightFill(WorldPolygon* polygon) {
    const int32_t count = polygon->count;
    if (count < 3 || count > kMaxPolygonCorners) return;
    // The corners are read cyclically: the record behind the last corner is
    // left alone, since the draw loop still fans a clipped quadrilateral from it.
    int32_t x[kMaxPolygonCorners + 1], y[kMaxPolygonCorners + 1], u[kMaxPolygonCorners + 1], v[kMaxPolygonCorners + 1];
    for (int32_t i = 0; i <= count; i++) {
        const WorldPoint& p = RenderPoints[polygon->corner[i % count].point];
        x[i] = p.sx;
        y[i] = p.sy;
        u[i] = NormalMapCoordinate(p.nx);
        v[i] = NormalMapCoordinate(p.ny);
    }
    int32_t ymin = y[0], ymax = y[0];
    for (int32_t i = 1; i < count; i++) {
        if (y[i] < ymin) ymin = y[i];
        if (y[i] > ymax) ymax = y[i];
    }
    if (ymin >= 200 || ymax < 0) return;
    if (ymin < 0) ymin = 0;
    if (ymax > 199) ymax = 199;
    if (ymin >= ymax) return;

    for (int32_t i = 0; i < count; i++) {
        const int32_t y0 = y[i], y1 = y[i + 1];
        if (y0 == y1) continue;
        const int32_t slope = ((x[i + 1] - x[i]) << 16) / (y1 - y0);
        if (y1 < y0) {
            // Going up: a left edge, walked from its lower end upwards.
            const int32_t h = y0 - y1;
            const int32_t step = (((v[i + 1] - v[i]) << 8) / h << 16) + ((((u[i + 1] - u[i]) << 8) / h) & 0xFFFF);
            int32_t ex = x[i] << 16, q = (v[i] << 24) | ((u[i] << 8) & 0xFFFF), row = y0;
            if (row > 199) {
                ex -= (row - 199) * slope;
                q += (row - 199) * step;
                row = 199;
            }
            const int32_t last = y1 > 0 ? y1 : 0;
            for (; row >= last; row--, ex -= slope, q += step) {
                EdgeTable[row].leftX = ex;
                EdgeTable[row].leftTexture = q;
            }
        } else {
            // Going down: a right edge, walked from its upper end downwards.
            int32_t ex = (x[i] << 16) + 0x8000, row = y0;
            if (row < 0) {
                ex -= row * slope;
                row = 0;
            }
            const int32_t last = y1 < 199 ? y1 : 199;
            for (; row <= last; row++, ex += slope) EdgeTable[row].rightX = ex;
        }
    }

    const int64_t d = int64_t(y[1] - y[2]) * (x[0] - x[2]) - int64_t(y[0] - y[2]) * (x[1] - x[2]);
    if (d == 0) return;
    auto gradient = [&](const int32_t* q) {
        const int64_t n = int64_t(y[1] - y[2]) * (q[0] - q[2]) - int64_t(y[0] - y[2]) * (q[1] - q[2]);
        return int32_t((n * 65536 / d) >> 8);
    };
    const uint32_t step = uint32_t((gradient(v) << 16) | (gradient(u) & 0xFFFF));
    const uint8_t b = uint8_t((int32_t(Magnitude(FaceZ(*polygon))) * polygon->material->brightnessScale) >> 8);
    const uint8_t* phong = polygon->material->secondTexture;

    uint8_t* row = DrawingTarget + ymin * 320;
    for (int32_t yy = ymin; yy <= ymax; yy++, row += 320) {
        const EdgeRecord& r = EdgeTable[yy];
        if (r.rightX < 0 || r.leftX >= 320 << 16) continue;
        const int32_t end = r.rightX < 320 << 16 ? r.rightX >> 16 : 319;
        int32_t start = r.leftX >> 16;
        uint32_t c = uint32_t(r.leftTexture);
        if (r.leftX < 0) {
            c += uint32_t(-start) * step;
            start = 0;
        }
        for (int32_t xx = start; xx < end; xx++, c += step) row[xx] = uint8_t(phong[TexelOffset(c)] + b);
    }
}
