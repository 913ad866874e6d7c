/*
 * Rasterises polygon edges row by row into the shared SpanBuffer. Each edge is walked from its
 * upper to its lower end, writing its x and up to six values (8.8 fixed point) into each row's
 * left or right slot. ResetSpanBuffer must run before a polygon's edges are scanned, because a
 * row's first edge relies on leftX being kSpanEmpty. Edges may come in any order and direction.
 * spanTop and spanBottom widen with each edge, bounding the rows the next reset clears.
 */
#include "raster/spanbuffer.h"

#include <algorithm>
#include <utility>

LineRecord SpanBuffer[kSpanRows];
int32_t spanTop = 0, spanBottom = kSpanRows - 1;

void ResetSpanBuffer() {
    if (spanTop < 0) spanTop = 0;
    if (spanBottom > kSpanRows - 1) spanBottom = kSpanRows - 1;
    for (int32_t y = spanTop; y <= spanBottom; y++) SpanBuffer[y].leftX = SpanBuffer[y].rightX = kSpanEmpty;
    // An inverted range, so that the min and max in Scan take the first edge's rows as they are.
    spanTop = kSpanRows - 1;
    spanBottom = 0;
}

namespace {

// Walks an edge with n values (pointers into the line record's left and
// right value slots chosen by Slots). All edges share the same clipping and
// row rules; only where the values go differs.
template <typename Slots>
void Scan(int32_t x1, int32_t y1, int32_t* s, int32_t x2, int32_t y2, int32_t* e, int n, Slots slots) {
    // A horizontal edge crosses no row.
    if (y1 == y2) return;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        for (int i = 0; i < n; i++) std::swap(s[i], e[i]);
    }
    if (y1 < 0) {
        // Clips above row 0 by an 8-bit fraction: y1 = -10, y2 = 30 gives t = 2560 / 40 = 64, a
        // quarter of the way along.
        const int32_t t = (-y1 * 256) / (y2 - y1);
        x1 += (t * (x2 - x1)) >> 8;
        for (int i = 0; i < n; i++) s[i] += (t * (e[i] - s[i])) >> 8;
        y1 = 0;
    }
    const int32_t yEnd = std::min(y2, int32_t(kSpanRows));
    if (yEnd - y1 <= 0) return;
    spanTop = std::min(spanTop, y1);
    spanBottom = std::max(spanBottom, yEnd);
    const int32_t h = y2 - y1;
    const int32_t xStep = ((x2 - x1) << 8) / h;
    int32_t value[6], step[6];
    for (int i = 0; i < n; i++) {
        value[i] = s[i] << 8;
        step[i] = ((e[i] - s[i]) << 8) / h;
    }
    int32_t x = x1 << 8;
    // Rows run from y1 up to but not including y2, so two edges meeting at a corner do not both
    // write that row.
    for (int32_t y = y1; y < yEnd; y++) {
        LineRecord& r = SpanBuffer[y];
        const int32_t xi = x >> 8;
        int32_t *left, *right;
        slots(r, left, right);
        // A row's first edge always lands left, as leftX starts at kSpanEmpty. The second edge
        // pushes it right when it lies further left.
        if (xi < r.leftX) {
            r.rightX = r.leftX;
            for (int i = 0; i < n; i++) right[i] = left[i];
            r.leftX = xi;
            for (int i = 0; i < n; i++) left[i] = value[i];
        } else {
            r.rightX = xi;
            for (int i = 0; i < n; i++) right[i] = value[i];
        }
        x += xStep;
        for (int i = 0; i < n; i++) value[i] += step[i];
    }
}

void NoSlots(LineRecord&, int32_t*& left, int32_t*& right) { left = right = nullptr; }

void SlotsAB(LineRecord& r, int32_t*& left, int32_t*& right) {
    left = r.leftAB;
    right = r.rightAB;
}

void SlotsV(LineRecord& r, int32_t*& left, int32_t*& right) {
    left = r.leftV;
    right = r.rightV;
}

}  // namespace

void ScanEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { Scan(x1, y1, nullptr, x2, y2, nullptr, 0, NoSlots); }

void ScanEdgeAB(int32_t x1, int32_t y1, int32_t a1, int32_t b1, int32_t x2, int32_t y2, int32_t a2, int32_t b2) {
    int32_t s[2] = {a1, b1}, e[2] = {a2, b2};
    Scan(x1, y1, s, x2, y2, e, 2, SlotsAB);
}

void ScanEdgeValues(int32_t x1, int32_t y1, int32_t* values1, int32_t x2, int32_t y2, int32_t* values2, int n) {
    if (n > 6) n = 6;
    Scan(x1, y1, values1, x2, y2, values2, n, SlotsV);
}
