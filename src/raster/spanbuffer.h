// The span buffer: the edges of a convex polygon of any corner count are
// scanned into one line record per screen row (left and right x with values
// at both ends), and a span routine then walks the rows in use.
#pragma once

#include <cstdint>

struct LineRecord {
    int32_t leftX;
    int32_t leftAB[2];  // values A, B at the left end
    int32_t rightX;
    int32_t rightAB[2];
    int32_t reserved1[8];
    int32_t leftV[6];
    int32_t rightV[6];
    int32_t reserved2[12];
};
static_assert(sizeof(LineRecord) == 38 * 4);

constexpr int kSpanRows = 200;
// The x of a row that no edge reached.
constexpr int32_t kSpanEmpty = 32767;

extern LineRecord SpanBuffer[kSpanRows];
// Rows spanTop .. spanBottom − 1 hold the current polygon.
extern int32_t spanTop, spanBottom;

// Clears the rows the previous polygon used and empties the row range.
void ResetSpanBuffer();
// One edge, x only.
void ScanEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// One edge carrying values A and B (stored << 8).
void ScanEdgeAB(int32_t x1, int32_t y1, int32_t a1, int32_t b1, int32_t x2, int32_t y2, int32_t a2, int32_t b2);
// One edge carrying n ≤ 6 values (stored << 8). The arrays are swapped when
// the ends are, and the upper end's array is clipped in place.
void ScanEdgeValues(int32_t x1, int32_t y1, int32_t* values1, int32_t x2, int32_t y2, int32_t* values2, int n);
