#include "raster/overlay.h"

#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/spanbuffer.h"

namespace {

// Scans the triangle of corners 0..2 with the values (a, b) of each corner
// and remaps every pixel through row (v >> shift) of the table, v being value
// B interpolated across the row. rowMask keeps the row inside a 256-row table.
template <typename Values>
void OverlayTriangle(const WorldPolygon& polygon, Values values, const uint8_t* table, int shift, int32_t rowMask) {
    ResetSpanBuffer();
    for (int k = 0; k < 3; k++) {
        const PolygonCorner& c0 = polygon.corner[k];
        const PolygonCorner& c1 = polygon.corner[(k + 1) % 3];
        const WorldPoint& p0 = RenderPoints[c0.point];
        const WorldPoint& p1 = RenderPoints[c1.point];
        int32_t a0, b0, a1, b1;
        values(c0, p0, a0, b0);
        values(c1, p1, a1, b1);
        ScanEdgeAB(p0.sx, p0.sy, a0, b0, p1.sx, p1.sy, a1, b1);
    }
    for (int32_t y = spanTop; y < spanBottom; y++) {
        const LineRecord& r = SpanBuffer[y];
        int32_t left = r.leftX, right = r.rightX;
        if (left >= right) continue;
        int32_t vl = r.leftAB[1], vr = r.rightAB[1];
        if (left < 0) {
            const int32_t t = (-left * 256) / (right - left);
            vl += (t * (vr - vl)) >> 8;
            left = 0;
        }
        if (right > 320) {
            const int32_t t = ((320 - left) * 256) / (right - left);
            vr = vl + ((t * (vr - vl)) >> 8);
            right = 320;
        }
        const int32_t n = right - left;
        if (n <= 0) continue;
        const int32_t step = (vr - vl) / n;
        uint8_t* pixel = DrawingTarget + y * 320 + left;
        for (int32_t v = vl, i = 0; i < n; i++, v += step, pixel++)
            *pixel = table[((v >> shift) & rowMask) * 256 + *pixel];
    }
}

}  // namespace

void NormalOverlayFill(WorldPolygon* polygon) {
    auto normal = [](const PolygonCorner&, const WorldPoint& p, int32_t& a, int32_t& b) {
        a = NormalMapCoordinate(p.nx);
        b = NormalMapCoordinate(p.ny);
    };
    // The shade table's size is the material's business: no mask.
    OverlayTriangle(*polygon, normal, polygon->material->shadeTable, 10, -1);
}

void TextureOverlayFill(WorldPolygon* polygon) {
    auto corner = [](const PolygonCorner& c, const WorldPoint&, int32_t& a, int32_t& b) {
        a = c.u;
        b = c.v;
    };
    OverlayTriangle(*polygon, corner, BlendTable, 11, 0xFF);
}
