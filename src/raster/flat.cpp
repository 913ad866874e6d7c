#include "raster/flat.h"

#include <cstring>

#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/spanbuffer.h"

void FlatShadeFill(WorldPolygon* polygon) {
    ResetSpanBuffer();
    const int32_t n = polygon->count;
    for (int32_t k = 0; k < n; k++) {
        const WorldPoint& a = RenderPoints[polygon->corner[k].point];
        const WorldPoint& b = RenderPoints[polygon->corner[(k + 1) % n].point];
        ScanEdge(a.sx, a.sy, b.sx, b.sy);
    }
    // A polygon without a face normal is shaded as one seen edge-on.
    const int32_t z = polygon->faceNormal ? polygon->faceNormal->z : 0;
    uint32_t row = (z < 0 ? 0u - uint32_t(z) : uint32_t(z)) / 2;
    if (row > 127) row = 127;
    const Material* material = polygon->material;
    // The index stays inside the table even for a negative base colour.
    const uint8_t colour = material->shadeTable[(row * 256 + uint32_t(material->baseColour)) & 0xFFFF];
    for (int32_t y = spanTop; y < spanBottom; y++) {
        const LineRecord& r = SpanBuffer[y];
        const int32_t left = r.leftX > 0 ? r.leftX : 0;
        const int32_t right = r.rightX < 320 ? r.rightX : 320;
        if (left < right) std::memset(DrawingTarget + y * 320 + left, colour, size_t(right - left));
    }
}
