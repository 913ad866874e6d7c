#include "raster/sprite.h"

#include <algorithm>
#include <cmath>

#include "display/vga.h"
#include "raster/phong.h"
#include "raster/polygon.h"
#include "raster/walker.h"

VectorLong lightPosition = {0, 0, 0};
VectorLong beamTarget = {0, 0, 0};
ShadowPlane shadowPlane = {0, 0, 0, 0};
int32_t lightSpotPreviousX = kNoLightSpot, lightSpotPreviousY = kNoLightSpot;

namespace {

// The depth at which the pipeline clips polygons.
constexpr double kNearPlaneDepth = 50;

const WorldPoint& CornerPoint(const WorldPolygon& polygon, int k) { return RenderPoints[polygon.corner[k].point]; }

// The beam texture's 64 rows of 256 bytes. The corners' rows are 2 and 63,
// but the walker's rounded steps can carry v a texel past them on a long
// span (to 64, or below 0 and round to 255): the row wraps into the texture.
uint32_t BeamTexel(uint32_t c) { return TexelOffset(c) & (64 * 256 - 1); }

// The beam: one packed texture coordinate; a span leaves out its far-end
// pixel and never reaches the screen column on its far side (319 going
// right, 0 going left).
struct BeamFiller {
    static constexpr int kWords = 1;
    int32_t start[1], rowStep[1], pixelStep[1];
    const uint8_t* texture;

    void Row(uint8_t* row, int32_t xl, int32_t xr, const int32_t* q, bool longOnLeft) {
        uint32_t c = uint32_t(q[0]);
        const uint32_t step = uint32_t(pixelStep[0]);
        if (longOnLeft) {
            int32_t x = xl;
            if (x < 0) {
                c -= uint32_t(x) * step;
                x = 0;
            }
            const int32_t end = std::min(xr, 319);
            for (; x < end; x++, c += step) row[x] = BlendTable[texture[BeamTexel(c)] * 256 + row[x]];
        } else {
            int32_t x = xr;
            if (x > 319) {
                c += uint32_t(319 - x) * step;
                x = 319;
            }
            const int32_t end = std::max(xl, 0);
            for (; x > end; x--, c -= step) row[x] = BlendTable[texture[BeamTexel(c)] * 256 + row[x]];
        }
    }
};

// The shadow: no interpolants; spans cover both ends, through row 0 of the
// BlendTable.
struct ShadowFiller {
    static constexpr int kWords = 1;
    int32_t start[1] = {0}, rowStep[1] = {0}, pixelStep[1] = {0};

    void Row(uint8_t* row, int32_t xl, int32_t xr, const int32_t*, bool) {
        const int32_t end = std::min(xr, 319);
#pragma GCC unroll 4
        for (int32_t x = std::max(xl, 0); x <= end; x++) row[x] = BlendTable[row[x]];
    }
};

// The stamp's 64 x 64 texels over the target cells they land on.
template <typename Apply>
void StampCells(const uint8_t* stamp, uint8_t* target, int32_t x, int32_t y, Apply apply) {
    for (int32_t i = 0; i < 64; i++) {
        const int32_t row = y - 32 + i;
        if (row < 0 || row > 255) continue;
        for (int32_t j = 0; j < 64; j++) {
            const int32_t column = x - 32 + j;
            if (column < 0 || column > 255) continue;
            apply(target[row * 256 + column], stamp[i * 64 + j]);
        }
    }
}

}  // namespace

void GlowSpriteFill(WorldPolygon* polygon) {
    const WorldPoint& p = CornerPoint(*polygon, 0);
    if (p.z <= 50) return;
    const int32_t r = (65536 / p.z) >> (polygon->material->optionWord & 31);
    // A sprite shrunk to nothing has no texture step.
    if (r <= 0) return;
    const int32_t cx = p.sx, cy = p.sy;
    if (cy - r >= 200 || cy + r < 0 || cx - r >= 320 || cx + r < 0) return;
    const int32_t step = 16384 / (2 * r);
    const int32_t left = std::max(cx - r, 0), right = std::min(cx + r, 319);
    const int32_t top = std::max(cy - r, 0), bottom = std::min(cy + r, 199);
    const int32_t u0 = step * (left - (cx - r));
    const uint8_t* sprite = polygon->material->texture;
    int32_t tv = step * (top - (cy - r));
    for (int32_t y = top; y < bottom; y++, tv += step) {
        uint8_t* row = OffscreenBuffer + y * 320;
        const uint8_t* line = sprite + (tv >> 8) * 64;
        int32_t tu = u0;
        for (int32_t x = left; x < right; x++, tu += step) row[x] = BlendTable[line[tu >> 8] * 256 + row[x]];
    }
}

void LightBeamFill(WorldPolygon* polygon) {
    const WorldPoint& p = CornerPoint(*polygon, 0);
    if (polygon->material->optionWord != 1 && p.z > 0) {
        const int32_t dx = beamTarget.x - p.sx, dy = beamTarget.y - p.sy;
        const int32_t x[3] = {p.sx, p.sx + ((928 * dx - 432 * dy) >> 10), p.sx + ((928 * dx + 432 * dy) >> 10)};
        const int32_t y[3] = {p.sy, p.sy + ((432 * dx + 928 * dy) >> 10), p.sy + ((928 * dy - 432 * dx) >> 10)};
        const int32_t u[3] = {2, 63, 2}, v[3] = {2, 2, 63};
        TriangleShape s;
        if (ShapeTriangle(x, y, s)) {
            const PackedSteps packed = PackedTriangleSteps(s, u, v);
            BeamFiller f{{packed.start}, {packed.rowStep}, {packed.pixelStep}, polygon->material->texture};
            WalkTriangle(f, s);
        }
    }
    lightPosition = {p.x, p.y, p.z};
}

void RecordLightFill(WorldPolygon* polygon) {
    const WorldPoint& p = CornerPoint(*polygon, 0);
    lightPosition = {p.x, p.y, p.z};
}

void RecordBeamTargetFill(WorldPolygon* polygon) {
    const WorldPoint& p = CornerPoint(*polygon, 0);
    beamTarget = {p.sx, p.sy, p.z};
}

void RecordPlaneFill(WorldPolygon* polygon) {
    const WorldPoint& p0 = CornerPoint(*polygon, 0);
    const WorldPoint& p1 = CornerPoint(*polygon, 1);
    const WorldPoint& p2 = CornerPoint(*polygon, 2);
    const double ax = double(p1.x) - p0.x, ay = double(p1.y) - p0.y, az = double(p1.z) - p0.z;
    const double bx = double(p2.x) - p0.x, by = double(p2.y) - p0.y, bz = double(p2.z) - p0.z;
    ShadowPlane& s = shadowPlane;
    s.pa = ay * bz - az * by;
    s.pb = az * bx - ax * bz;
    s.pc = ax * by - ay * bx;
    s.pd = -(s.pa * p1.x + s.pb * p1.y + s.pc * p1.z);
}

void DrawPlanarShadow(const WorldPolygon& polygon) {
    const ShadowPlane& s = shadowPlane;
    const double lx = lightPosition.x, ly = lightPosition.y, lz = lightPosition.z;
    const double k = s.pa * lx + s.pb * ly + s.pc * lz + s.pd;
    int32_t x[3], y[3];
    for (int c = 0; c < 3; c++) {
        const WorldPoint& p = CornerPoint(polygon, c);
        const double m = s.pa * (lx - p.x) + s.pb * (ly - p.y) + s.pc * (lz - p.z);
        const double denominator = m * lz + k * (p.z - lz);
        // The shadow point's depth is denominator / m. One behind the camera
        // or nearer than the near plane would project mirrored or far out:
        // the triangle casts no shadow (nor does one whose corner is level
        // with the light, its shadow point at infinity behind the camera).
        if (!(denominator / m >= kNearPlaneDepth)) return;
        const double sx = std::nearbyint(256 * (m * lx + k * (p.x - lx)) / denominator);
        const double sy = std::nearbyint(256 * (m * ly + k * (p.y - ly)) / denominator);
        // A shadow point too far out for the 16.16 edges casts no shadow.
        if (!(std::fabs(sx) < 32000 && std::fabs(sy) < 32000)) return;
        x[c] = 160 + int32_t(sx);
        y[c] = 100 - int32_t(sy);
    }
    TriangleShape shape;
    if (!ShapeTriangle(x, y, shape)) return;
    ShadowFiller f;
    WalkTriangle(f, shape, OffscreenBuffer);
}

void ShadowPhongFill(WorldPolygon* polygon) {
    DrawPlanarShadow(*polygon);
    PhongMapFill(polygon);
}

void ShadowPhongTextureFill(WorldPolygon* polygon) {
    DrawPlanarShadow(*polygon);
    PhongTextureFill(polygon);
}

void SetLightPosition(int32_t x, int32_t y, int32_t z) { lightPosition = {x, y, z}; }
void SetBeamTarget(int32_t x, int32_t y, int32_t z) { beamTarget = {x, y, z}; }

void MoveLightSpot(const uint8_t* stamp, uint8_t* target, int32_t x, int32_t y) {
    if (lightSpotPreviousX != kNoLightSpot)
        StampCells(stamp, target, lightSpotPreviousX, lightSpotPreviousY,
                   [](uint8_t& cell, uint8_t texel) { cell = uint8_t(cell - texel); });
    StampCells(stamp, target, x, y, [](uint8_t& cell, uint8_t texel) { cell = uint8_t(cell + texel); });
    lightSpotPreviousX = x;
    lightSpotPreviousY = y;
}

void PaintLightSpot(const uint8_t* stamp, uint8_t* target, int32_t x, int32_t y) {
    StampCells(stamp, target, x, y, [](uint8_t& cell, uint8_t texel) {
        if (texel == 255) cell = 255;
    });
}
