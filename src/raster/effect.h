// The effect triangle renderer: a light renderer for the textured triangles of
// single positions (the shatter's shards, the hall's surfaces), apart from the
// 3D engine. Its own vertex record, a rotation by three angles from a
// 1024-step sine table, a perspective projection with an adjustable distance,
// a scanner that writes each row's left and right ends into two row tables
// through an exchangeable edge routine, and a span routine that fills the rows
// with texels into a drawing target of its own.
#pragma once

#include <cstdint>

struct EffectVertex {
    int32_t baseX, baseY, baseZ;
    int32_t transformedX, transformedY, transformedZ;
    int32_t screenX, screenY;
    int32_t valueA, valueB, valueC, valueD;  // the texture edge reads A (row) and B (column)
    int32_t unused[4];
};
static_assert(sizeof(EffectVertex) == 64);

// Entry i = 1024 sin(2 pi i / 1024), rounded; the cosine of a is entry a + 256.
extern const int32_t* EffectSineTable;  // 1280 entries

extern int32_t projectionDistance;  // 2^21 at start

constexpr int kEffectRows = 512;
constexpr int32_t kEffectNoLeft = 2100000000, kEffectNoRight = -2100000000;

// One row of a row table: x in whole pixels, a spare word, then 8.8 values
// (A, B for the texture edge; the six-value edge also fills the spare word and
// words 2..5).
struct EffectRow {
    int32_t x;
    int32_t spare;
    int32_t value[6];
};
struct EffectRowTables {
    EffectRow left[kEffectRows];
    EffectRow right[kEffectRows];
};
extern EffectRowTables EffectRows;
// The rows the last scan reached (first .. end), the clip rows and the x extremes.
extern int32_t EffectFirstRow, EffectEndRow, EffectTopClip, EffectBottomLimit;
extern int32_t EffectMinX, EffectMaxX;

// The target: base (video memory when null), row stride and height (at most 512 rows).
struct EffectTargetRecord {
    uint8_t* base;
    int32_t stride;
    int32_t height;
    int32_t rowOffset[kEffectRows];
};
extern EffectTargetRecord EffectTarget;

using EffectEdge = void (*)(EffectRow* table, const EffectVertex& p, const EffectVertex& q);
using EffectEdgeOffset = void (*)(EffectRow* table, const EffectVertex& p, const EffectVertex& q, int32_t xOffset);

// transformed = rotation(angle1, angle2, angle3) x base, scaled by 1024.
void RotateEffectPoints(EffectVertex* points, int count, int32_t angle1, int32_t angle2, int32_t angle3);
// Screen position of each point in front of the plane z = -projectionDistance;
// the others keep their previous screen position.
inline bool PastProjectionPlane(const EffectVertex& p) { return p.transformedZ <= -projectionDistance; }
void ProjectEffectPoints(EffectVertex* points, int count, int32_t cx, int32_t cy);
void SetEffectTarget(int32_t stride, int32_t height, uint8_t* base);
// Resets the rows the previous scan used and scans the three edges into the
// row tables. A triangle whose six screen coordinates all lie off the screen
// is not scanned, and then the rows are left empty so that the next fill draws
// nothing.
void ScanEffectTriangle(const EffectVertex& p0, const EffectVertex& p1, const EffectVertex& p2, EffectEdge edge);
// The same with an edge routine that shifts both ends by xOffset.
void ScanEffectTriangle(const EffectVertex& p0, const EffectVertex& p1, const EffectVertex& p2, EffectEdgeOffset edge,
                        int32_t xOffset);
// The edge routine of the textured triangles: x, value A and value B.
void TextureEdge(EffectRow* table, const EffectVertex& p, const EffectVertex& q);
// The edge routine of the lit surfaces: x shifted by xOffset and five values
// (transformed z, A..D), over one row more at each end.
void SixValueEdge(EffectRow* table, const EffectVertex& p, const EffectVertex& q, int32_t xOffset);
// Fills the rows first .. end from the row tables with texels of a texture of
// 256-byte rows, each span from its right end to its left end.
void FillEffectSpans(const uint8_t* texture);
