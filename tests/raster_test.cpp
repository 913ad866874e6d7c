// The span buffer, the flat filler and the triangle walker.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/vga.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "filler_fixture.h"
#include "raster/flat.h"
#include "raster/spanbuffer.h"
#include "raster/walker.h"

namespace {

// A polygon of the given screen corners, moved by (dx, dy), flat shaded with base colour 5.
struct ScreenPolygon : FillerPolygon {
    ScreenPolygon(std::initializer_list<std::pair<int32_t, int32_t>> corners, int32_t dx = 0, int32_t dy = 0)
        : FillerPolygon({}, FlatShadeFill) {
        int k = 0;
        for (const auto& [x, y] : corners) {
            points[k] = {0, 0, 256, 0, 0, 0, x + dx, y + dy, 1};
            polygon.corner[k].point = k;
            k++;
        }
        polygon.count = k;
        material.baseColour = 5;
        material.brightnessScale = 0;
    }
};

}  // namespace

TEST(SpanBuffer, EdgesOutsideOrFlatAddNothing) {
    ResetSpanBuffer();
    ScanEdge(0, 5, 100, 5);     // one row
    ScanEdge(0, 200, 10, 250);  // below the screen
    ScanEdge(0, -50, 10, -1);   // above it
    ScanEdge(0, -50, 10, 0);    // ends on row 0, which it does not write
    EXPECT_EQ(spanTop, 199);
    EXPECT_EQ(spanBottom, 0);
}

TEST(SpanBuffer, RowsAndValuesOfAnEdge) {
    ResetSpanBuffer();
    ScanEdgeAB(10, 10, 100, 0, 0, 0, 0, 1000);  // given bottom first: ends swap with their values
    EXPECT_EQ(spanTop, 0);
    EXPECT_EQ(spanBottom, 10);
    EXPECT_EQ(SpanBuffer[5].leftX, 5);
    EXPECT_EQ(SpanBuffer[5].leftAB[0], 50 << 8);
    EXPECT_EQ(SpanBuffer[5].leftAB[1], 500 << 8);
    EXPECT_EQ(SpanBuffer[5].rightX, kSpanEmpty);  // one crossing so far
    EXPECT_EQ(SpanBuffer[10].leftX, kSpanEmpty);  // the bottom row is not written

    // A second edge left of the first takes the left slots and pushes the
    // first one's x and values to the right.
    ScanEdgeAB(-20, 0, 7, 8, -20, 10, 7, 8);
    EXPECT_EQ(SpanBuffer[5].leftX, -20);
    EXPECT_EQ(SpanBuffer[5].leftAB[0], 7 << 8);
    EXPECT_EQ(SpanBuffer[5].rightX, 5);
    EXPECT_EQ(SpanBuffer[5].rightAB[1], 500 << 8);

    // Above row 0 the edge is cut at row 0 by a 1/256 step: t = 128 here.
    ResetSpanBuffer();
    ScanEdgeAB(0, -10, 0, 0, 100, 10, 200, 0);
    EXPECT_EQ(SpanBuffer[0].leftX, 50);
    EXPECT_EQ(SpanBuffer[0].leftAB[0], 100 << 8);

    // The n-value scanner swaps the arrays' contents and clips in place.
    ResetSpanBuffer();
    int32_t upper[2] = {1, 2}, lower[2] = {3, 4};
    ScanEdgeValues(0, 10, upper, 0, -10, lower, 2);
    EXPECT_EQ(upper[0], 2);  // 3 + ((128 · −2) >> 8)
    EXPECT_EQ(upper[1], 3);
    EXPECT_EQ(lower[0], 1);
    EXPECT_EQ(lower[1], 2);
    EXPECT_EQ(SpanBuffer[0].leftV[0], 2 << 8);
    EXPECT_EQ(SpanBuffer[9].leftV[1], (3 << 8) + 9 * ((-1 << 8) / 10));
}

TEST(SpanBuffer, ResetClearsOnlyRowsOnScreen) {
    ResetSpanBuffer();
    ScanEdge(0, 150, 0, 300);
    ScanEdge(-5, -100, 10, 20);
    EXPECT_EQ(spanBottom, 200);
    EXPECT_EQ(spanTop, 0);
    ResetSpanBuffer();  // the sanitizer build catches a write to row 200
    EXPECT_EQ(SpanBuffer[199].leftX, kSpanEmpty);
    EXPECT_EQ(SpanBuffer[0].leftX, kSpanEmpty);
    EXPECT_EQ(spanTop, 199);
    EXPECT_EQ(spanBottom, 0);
}

TEST(FlatShadeFill, DrawsTheTopRowAndLeftColumnButNotTheBottomOrRight) {
    ClearTarget();
    std::memset(BlendTable, 9, sizeof BlendTable);
    ScreenPolygon square({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    square.Fill();
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(DrawingTarget[y * 320 + x], (y >= 10 && y < 20 && x >= 10 && x < 20) ? 9 : 0) << x << "," << y;

    // Wholly below the screen: nothing, and the row range stays empty.
    ClearTarget();
    ScreenPolygon below({{10, 200}, {20, 210}, {0, 230}});
    below.Fill();
    EXPECT_EQ(spanTop, 199);
    EXPECT_EQ(spanBottom, 0);
    EXPECT_EQ(Target(), std::vector<uint8_t>(64000, 0));
}

TEST(FlatShadeFill, ShadeRowFollowsTheFaceNormal) {
    for (int i = 0; i < 65536; i++) BlendTable[i] = uint8_t(i >> 8);
    BlendTable[65535] = 222;
    const struct {
        int32_t z;
        bool hasNormal;
        int16_t base;
        uint8_t colour;
    } cases[] = {
        {256, true, 5, 127}, {-256, true, 5, 127},    {0, true, 5, 0},    {100, true, 5, 50}, {-3, true, 5, 1},
        {254, true, 5, 127}, {INT_MIN, true, 5, 127}, {256, false, 5, 0}, {0, true, -1, 222},  // a negative base colour
                                                                                               // stays inside the table
    };
    for (const auto& c : cases) {
        ClearTarget();
        ScreenPolygon triangle({{10, 10}, {60, 10}, {10, 60}});
        triangle.normal.z = c.z;
        triangle.material.baseColour = c.base;
        if (!c.hasNormal) triangle.polygon.faceNormal = nullptr;
        triangle.Fill();
        EXPECT_EQ(DrawingTarget[20 * 320 + 20], c.colour) << c.z;
    }
}

TEST(FlatShadeFill, PolygonsClippedAtTheSidesDrawExactlyTheirVisiblePart) {
    std::memset(BlendTable, 200, sizeof BlendTable);
    const std::initializer_list<std::pair<int32_t, int32_t>> pentagon = {
        {-40, 50}, {30, 20}, {80, 60}, {50, 120}, {-10, 110}};
    ClearTarget();
    ScreenPolygon clipped(pentagon);
    clipped.Fill();
    const std::vector<uint8_t> left = Target();
    ClearTarget();
    ScreenPolygon whole(pentagon, 100, 0);
    whole.Fill();
    int columnZero = 0;
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 220; x++) ASSERT_EQ(left[y * 320 + x], DrawingTarget[y * 320 + x + 100]) << x << "," << y;
        columnZero += left[y * 320] != 0;
    }
    EXPECT_GT(columnZero, 50);

    // At the right border the same polygon mirrored.
    ClearTarget();
    ScreenPolygon right({{360, 50}, {290, 20}, {240, 60}, {270, 120}, {330, 110}});
    right.Fill();
    const std::vector<uint8_t> cut = Target();
    ClearTarget();
    ScreenPolygon inside({{360, 50}, {290, 20}, {240, 60}, {270, 120}, {330, 110}}, -100, 0);
    inside.Fill();
    for (int y = 0; y < 200; y++)
        for (int x = 100; x < 320; x++) ASSERT_EQ(cut[y * 320 + x], DrawingTarget[y * 320 + x - 100]) << x << "," << y;
}

TEST(FlatShadeFill, PolygonClippedAtTheTopStaysWithinAPixelOfItsVisiblePart) {
    std::memset(BlendTable, 200, sizeof BlendTable);
    const std::initializer_list<std::pair<int32_t, int32_t>> shape = {{30, -37}, {200, -5}, {150, 90}, {60, 70}};
    ClearTarget();
    ScreenPolygon clipped(shape);
    clipped.Fill();
    const std::vector<uint8_t> top = Target();
    ClearTarget();
    ScreenPolygon whole(shape, 0, 40);
    whole.Fill();
    for (int y = 0; y < 150; y++) {
        int a = 0, b = 0;
        for (int x = 0; x < 320; x++) {
            a += top[y * 320 + x] != 0;
            b += DrawingTarget[(y + 40) * 320 + x] != 0;
        }
        EXPECT_NEAR(a, b, 2) << "row " << y;
    }
}

namespace {

// One 8.8 interpolant written as its integer part.
template <bool kEqualEnds, int kBits = 16>
struct ValueFiller {
    static constexpr int kWords = 1;
    static constexpr bool kDrawEqualEnds = kEqualEnds;
    static constexpr int kEdgeBits = kBits;
    int32_t start[1], rowStep[1], pixelStep[1];
    std::vector<std::pair<int32_t, int32_t>>* spans = nullptr;  // (first column, count) per span

    template <int kDirection>
    void Span(uint8_t* pixel, int32_t count, int32_t* q) {
        if (spans) spans->push_back({int32_t((pixel - DrawingTarget) % 320), count * kDirection});
        int32_t v = q[0];
        for (int32_t i = 0; i < count; i++, pixel += kDirection, v += kDirection * pixelStep[0])
            *pixel = uint8_t(v >> 8);
    }
};

template <bool kEqualEnds = false, int kBits = 16>
void DrawValueTriangle(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&q)[3], int32_t dx = 0,
                       int32_t dy = 0, std::vector<std::pair<int32_t, int32_t>>* spans = nullptr) {
    const int32_t sx[3] = {x[0] + dx, x[1] + dx, x[2] + dx}, sy[3] = {y[0] + dy, y[1] + dy, y[2] + dy};
    TriangleShape s;
    if (!ShapeTriangle(sx, sy, s)) return;
    int32_t qt, qm, qb;
    s.Sorted(q, qt, qm, qb);
    ValueFiller<kEqualEnds, kBits> f;
    f.start[0] = qt << 8;
    f.rowStep[0] = s.RowGradient(qt, qb);
    f.pixelStep[0] = s.PixelGradient(qt, qm, qb);
    f.spans = spans;
    WalkTriangle(f, s);
}

struct RowRange {
    int first = 200, last = -1;
};

RowRange DrawnRows() {
    RowRange r;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (DrawingTarget[y * 320 + x]) {
                if (y < r.first) r.first = y;
                r.last = y;
            }
    return r;
}

}  // namespace

TEST(TriangleWalker, HalvesAndDegenerateTriangles) {
    const struct {
        const char* what;
        int32_t x[3], y[3];
        int first, last;  // rows drawn; first > last: nothing
    } cases[] = {
        {"flat top: lower half only", {10, 100, 50}, {20, 20, 80}, 20, 79},
        // A pointed top row has no width: nothing is drawn on it.
        {"flat bottom: upper half only", {50, 10, 100}, {20, 80, 80}, 21, 79},
        {"both halves", {10, 100, 200}, {20, 50, 90}, 21, 88},
        {"one row", {10, 100, 200}, {20, 20, 20}, 200, -1},
        {"collinear", {10, 20, 40}, {10, 20, 40}, 200, -1},
        {"below the screen", {10, 20, 40}, {200, 220, 240}, 200, -1},
        {"above the screen", {10, 20, 40}, {-40, -20, -1}, 200, -1},
        {"thin: left and right x equal", {10, 10, 11}, {0, 10, 10}, 200, -1},
    };
    for (const auto& c : cases) {
        ClearTarget();
        DrawValueTriangle(c.x, c.y, {5, 5, 5});
        const RowRange r = DrawnRows();
        EXPECT_EQ(r.first, c.first) << c.what;
        EXPECT_EQ(r.last, c.last) << c.what;
    }
    // A filler that draws equal ends fills the thin triangle with one pixel per row.
    ClearTarget();
    DrawValueTriangle<true>({10, 10, 11}, {0, 10, 10}, {5, 5, 5});
    EXPECT_EQ(DrawnRows().last, 9);
}

TEST(TriangleWalker, ValuesFollowTheirGradient) {
    // The value at each corner is its x + 10: every pixel shows (nearly) its column + 10.
    const int32_t x[3] = {20, 200, 90}, y[3] = {10, 60, 150};
    ClearTarget();
    DrawValueTriangle(x, y, {30, 210, 100});
    int pixels = 0;
    for (int row = 0; row < 200; row++)
        for (int column = 0; column < 320; column++)
            if (uint8_t v = DrawingTarget[row * 320 + column]) {
                EXPECT_NEAR(v, column + 10, 2) << column << "," << row;
                pixels++;
            }
    // Area 0.5 · |(180 · 140) − (70 · 50)| = 10850.
    EXPECT_NEAR(pixels, 10850, 250);
}

TEST(TriangleWalker, ClippedTrianglesDrawExactlyTheirVisiblePart) {
    // Each triangle is drawn once crossing an edge of the screen and once
    // moved fully onto it; the overlapping pixels must be identical, values
    // included (long edge on the left and on the right).
    const struct {
        const char* what;
        int32_t x[3], y[3];
        int32_t dx, dy;  // moves the crossing triangle fully onto the screen
    } cases[] = {
        {"top, long edge left", {50, 120, 200}, {-30, 150, 40}, 0, 40},
        {"top, long edge right", {200, 120, 50}, {-30, 150, 40}, 0, 40},
        {"whole upper half above", {50, 120, 200}, {-60, 120, -10}, 0, 70},
        {"bottom", {50, 120, 200}, {100, 240, 150}, 0, -50},
        {"left, long edge left", {-40, 100, -20}, {10, 100, 180}, 70, 0},
        {"left, long edge right", {60, -60, 60}, {10, 100, 180}, 70, 0},
        {"right, long edge right", {300, 250, 400}, {0, 50, 100}, -90, 0},
        {"right, long edge left", {300, 380, 240}, {0, 50, 100}, -90, 0},
    };
    for (const auto& c : cases) {
        const int32_t q[3] = {10, 150, 240};
        ClearTarget();
        DrawValueTriangle(c.x, c.y, q);
        const std::vector<uint8_t> crossing = Target();
        ClearTarget();
        DrawValueTriangle(c.x, c.y, q, c.dx, c.dy);
        int compared = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                const int mx = x + c.dx, my = y + c.dy;
                if (mx < 0 || mx >= 320 || my < 0 || my >= 200) continue;
                // A row whose right end is column 0 is skipped, as every
                // filler of this walker does.
                if (x == 0 && c.dx > 0) continue;
                ASSERT_EQ(crossing[y * 320 + x], DrawingTarget[my * 320 + mx]) << c.what << " at " << x << "," << y;
                compared += crossing[y * 320 + x] != 0;
            }
        EXPECT_GT(compared, 1000) << c.what;
    }
}

TEST(TriangleWalker, CoarserEdgesCoverTheSameTriangle) {
    // 24.8 and 20.12 edges lose only fractions of a pixel against 16.16.
    const int32_t x[3] = {-30, 250, 90}, y[3] = {-20, 70, 190}, q[3] = {9, 9, 9};
    ClearTarget();
    DrawValueTriangle(x, y, q);
    const std::vector<uint8_t> reference = Target();
    for (int bits : {8, 12}) {
        ClearTarget();
        if (bits == 8)
            DrawValueTriangle<false, 8>(x, y, q);
        else
            DrawValueTriangle<false, 12>(x, y, q);
        int differing = 0, rows = 0;
        for (int row = 0; row < 200; row++) {
            int a = 0, b = 0;
            for (int column = 0; column < 320; column++) {
                a += reference[row * 320 + column] != 0;
                b += DrawingTarget[row * 320 + column] != 0;
            }
            differing += std::abs(a - b);
            rows += a != 0;
            EXPECT_LE(std::abs(a - b), 2) << bits << " bits, row " << row;
        }
        EXPECT_GT(rows, 150);
        EXPECT_LT(differing, rows);
    }
}

TEST(TriangleWalker, SpansStartAtTheLongEdge) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    ClearTarget();
    // Long edge on the right beyond column 319: spans run leftwards from 319.
    DrawValueTriangle({300, 250, 400}, {0, 50, 100}, {0, 0, 0}, 0, 0, &spans);
    ASSERT_FALSE(spans.empty());
    for (const auto& [first, count] : spans) EXPECT_LT(count, 0);
    EXPECT_EQ(spans.back().first, 319);
    spans.clear();
    DrawValueTriangle({60, -60, 60}, {10, 100, 180}, {0, 0, 0}, 0, 0, &spans);
    ASSERT_FALSE(spans.empty());
    for (const auto& [first, count] : spans) EXPECT_LT(count, 0);
    EXPECT_EQ(spans[0].first, 60);
    spans.clear();
    // Long edge on the left: rightwards, from column 0 where it is cut.
    DrawValueTriangle({-40, 100, -20}, {10, 100, 180}, {0, 0, 0}, 0, 0, &spans);
    ASSERT_FALSE(spans.empty());
    for (const auto& [first, count] : spans) EXPECT_GT(count, 0);
    EXPECT_EQ(spans[30].first, 0);
}
