/*
 * Draws polygons whose texture is addressed by their vertex normals. Each corner's normal is
 * turned into (u, v) through a longitude and latitude lookup table that is built on first use. The
 * polygon's edges are scanned into the span buffer with those values, and each row is then filled
 * by stepping the values across the span. EnvironmentPhongFill also steps two normal-derived
 * coordinates into the second texture and mixes both textures with the face brightness through the
 * shade table.
 */
#include "raster/environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/spanbuffer.h"
#include "raster/walker.h"

// Stays null until BuildEnvironmentTable has filled the storage, so a non-null value means the
// table is complete.
const uint8_t* EnvironmentTable = nullptr;
uint8_t FaceBrightness = 0;

namespace {

uint8_t environmentStorage[kEnvironmentTableBytes];

// The environment coordinates (u, v) of a vertex normal.
void EnvironmentCoordinates(const WorldPoint& p, int32_t& u, int32_t& v) {
    if (!EnvironmentTable) BuildEnvironmentTable();
    // A normal of length 256 exactly on an axis would reach entry 256: the
    // entries are clamped to the table.
    auto entry = [](int32_t n) { return std::clamp((n >> 1) + 128, 0, 255); };
    // Rows are 1024 bytes, which is 256 entries of four bytes. Example: nx = 256 gives (128 + 128)
    // = 256, clamped to column 255; nx = 0 gives column 128.
    const uint8_t* e = EnvironmentTable + entry(p.ny) * 1024 + entry(p.nx) * 4;
    // back is 0 or 1, so it picks the front bytes e[0] and e[2] or the back bytes e[1] and e[3].
    const int back = p.nz < 0;
    u = e[back];
    v = e[2 + back];
}

// values writes n numbers per corner into arrays of four, so n is at most 4. The modulo closes the
// outline from the last corner back to the first.
void ScanPolygon(const WorldPolygon& polygon, int n, void (*values)(const WorldPoint&, int32_t*)) {
    ResetSpanBuffer();
    const int32_t count = polygon.count;
    for (int32_t k = 0; k < count; k++) {
        const WorldPoint& p0 = RenderPoints[polygon.corner[k].point];
        const WorldPoint& p1 = RenderPoints[polygon.corner[(k + 1) % count].point];
        int32_t a[4], b[4];
        values(p0, a);
        values(p1, b);
        if (n == 2)
            ScanEdgeAB(p0.sx, p0.sy, a[0], a[1], p1.sx, p1.sy, b[0], b[1]);
        else
            ScanEdgeValues(p0.sx, p0.sy, a, p1.sx, p1.sy, b, n);
    }
}

// t is a fraction in 1/256. Example: t = 64, from = 0, to = 100 gives 25.
inline int32_t Cut(int32_t t, int32_t from, int32_t to) { return (t * (to - from)) >> 8; }

}  // namespace

void BuildEnvironmentTable() {
    for (int row = 0; row < 256; row++) {
        for (int column = 0; column < 256; column++) {
            double nx = (column - 128) / 128.0, ny = (row - 128) / 128.0;
            const double s = nx * nx + ny * ny;
            double nz = 0;
            // Outside the unit disc the direction is pushed onto the rim, and nz stays 0.
            if (s > 1) {
                nx /= std::sqrt(s);
                ny /= std::sqrt(s);
            } else {
                nz = std::sqrt(1 - s);
            }
            auto u = [&](double z) {
                // atan2 near ±π gives 0 or 256; the mask wraps 256 to 0.
                return uint8_t(std::lround(128 + 128 * std::atan2(nx, z) / std::numbers::pi) & 255);
            };
            // asin spans ±π/2, so v runs 0..256. Example: ny = 1 gives 256, clamped to 255.
            const uint8_t v = uint8_t(std::clamp(std::lround(128 + 256 * std::asin(ny) / std::numbers::pi), 0L, 255L));
            uint8_t* e = environmentStorage + row * 1024 + column * 4;
            e[0] = u(nz);
            e[1] = u(0.0 - nz);  // +0 on the silhouette, where both hemispheres meet
            e[2] = v;
            e[3] = v;
        }
    }
    EnvironmentTable = environmentStorage;
}

void EnvironmentMapFill(WorldPolygon* polygon) {
    if (polygon->count < 3) return;
    ScanPolygon(*polygon, 2, [](const WorldPoint& p, int32_t* q) { EnvironmentCoordinates(p, q[0], q[1]); });
    const uint8_t* texture = polygon->material->texture;
    for (int32_t y = spanTop; y < spanBottom; y++) {
        const LineRecord& r = SpanBuffer[y];
        int32_t left = r.leftX, right = r.rightX;
        if (left >= right) continue;
        int32_t ul = r.leftAB[0], vl = r.leftAB[1], ur = r.rightAB[0], vr = r.rightAB[1];
        if (left < 0) {
            // Example: left = −10, right = 30 gives t = 2560 / 40 = 64, so ul moves a quarter of
            // the way towards ur.
            const int32_t t = (-left * 256) / (right - left);
            ul += Cut(t, ul, ur);
            vl += Cut(t, vl, vr);
            left = 0;
        }
        if (right >= 321) {
            const int32_t t = ((320 - left) * 256) / (right - left);
            ur = ul + Cut(t, ul, ur);
            vr = vl + Cut(t, vl, vr);
            right = 320;
        }
        const int32_t n = right - left;
        if (n < 1) continue;
        // Truncating division, so a span can end up to n − 1 steps short of its right value.
        const int32_t du = (ur - ul) / n, dv = (vr - vl) / n;
        // u always advances upwards within a span: a span whose u falls is
        // drawn from its right end.
        uint8_t* pixel;
        uint32_t c, step;
        int32_t direction;
        if (du >= 0) {
            // v goes in the high 16 bits and u in the low 16 bits, so one addition steps both.
            c = uint32_t(vl << 16) | (uint32_t(ul) & 0xFFFF);
            step = uint32_t((dv << 16) + (du & 0xFFFF));
            pixel = DrawingTarget + y * 320 + left;
            direction = 1;
        } else {
            step = uint32_t(-dv << 16) | (uint32_t(-du) & 0xFFFF);
            // step here is the negated gradient. Adding it once to the right-end value gives the
            // value at column right − 1, where drawing starts.
            c = (uint32_t(vr << 16) | (uint32_t(ur) & 0xFFFF)) + step;
            pixel = DrawingTarget + y * 320 + right - 1;
            direction = -1;
        }
        for (int32_t i = 0; i < n; i++, pixel += direction, c += step) *pixel = texture[TexelOffset(c)];
    }
}

void EnvironmentPhongFill(WorldPolygon* polygon) {
    if (polygon->count < 3) return;
    ScanPolygon(*polygon, 4, [](const WorldPoint& p, int32_t* q) {
        EnvironmentCoordinates(p, q[0], q[1]);
        q[2] = NormalMapCoordinate(p.nx);
        q[3] = NormalMapCoordinate(p.ny);
    });
    const Material& m = *polygon->material;
    // A polygon without a face normal gets brightness 0.
    const int32_t z = polygon->faceNormal ? polygon->faceNormal->z : 0;
    // Example: z = −200 with scale 128 gives (200 · 128) >> 8 = 100.
    FaceBrightness = uint8_t(((z < 0 ? -z : z) * m.brightnessScale) >> 8);
    const int32_t b = FaceBrightness / 2;
    for (int32_t y = spanTop; y < spanBottom; y++) {
        const LineRecord& r = SpanBuffer[y];
        int32_t left = r.leftX;
        const int32_t right = r.rightX;
        if (left >= right) continue;
        int32_t q[4], step[4];
        for (int k = 0; k < 4; k++) q[k] = r.leftV[k];
        if (left < 0) {
            const int32_t t = (-left * 256) / (right - left);
            for (int k = 0; k < 4; k++) q[k] += Cut(t, q[k], r.rightV[k]);
            left = 0;
        }
        // Only the pixel count is cut at column 320. The gradient below still divides by the full
        // width, so the values keep their true slope.
        const int32_t n = (right < 320 ? right : 320) - left;
        if (n <= 0) continue;
        for (int k = 0; k < 4; k++) step[k] = (r.rightV[k] - q[k]) / (right - left);
        uint8_t* pixel = DrawingTarget + y * 320 + left;
        for (int32_t i = 0; i < n; i++, pixel++) {
            // The coordinates are 8.8: >> 8 takes the whole part, and & 255 wraps it into the
            // 256-wide texture.
            const uint8_t texel = m.texture[((q[1] >> 8) & 255) * 256 + ((q[0] >> 8) & 255)];
            const uint8_t phong = m.secondTexture[((q[3] >> 8) & 255) * 256 + ((q[2] >> 8) & 255)];
            *pixel = m.shadeTable[((b + phong) & 255) * 256 + texel];
            for (int k = 0; k < 4; k++) q[k] += step[k];
        }
    }
}
