// The triangle walker shared by the triangle fillers.
//
// A triangle is cut at its middle corner into an upper and a lower half.
// Every interpolated quantity has one constant gradient over the triangle, is
// carried down the long edge (top corner to bottom corner) only, and is
// stepped along each span by a constant per-pixel step. Edges are 16.16 (or
// 24.8, 20.12: the filler's choice) and start exactly at the corner's whole
// x; rows above the screen are skipped
// arithmetically, so a clipped triangle draws exactly the visible part of the
// unclipped one.
//
// A filler supplies its interpolants as 32-bit running words (8.8 values, or
// packed texture coordinates) and its span routine:
//
//   struct MyFiller {
//       static constexpr int kWords = 1;
//       int32_t start[kWords];      // at the top corner
//       int32_t rowStep[kWords];    // per row along the long edge
//       int32_t pixelStep[kWords];  // per pixel to the right
//       // count ≥ 1 pixels from pixel, stepping by kDirection (+1 right,
//       // −1 left) and adding kDirection · pixelStep to q per pixel.
//       template <int kDirection> void Span(uint8_t* pixel, int32_t count, int32_t* q);
//       // optional: static constexpr bool kDrawEqualEnds = true; draws one
//       // pixel where the two edges meet in the same column.
//       // optional: static constexpr int kEdgeBits = 8 (or 12): fraction bits
//       // of the edges' x, 16 without it.
//       // optional, instead of Span: a row routine of its own that
//       // receives the row, the left and right edge column (xl < 320,
//       // xr > 0, a drawn span by the rule above) and the long edge's
//       // running words, and clips and draws the span itself:
//       void Row(uint8_t* row, int32_t xl, int32_t xr, const int32_t* q, bool longOnLeft);
//   };
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/vga.h"

struct WorldPolygon;

struct TriangleShape {
    int top, middle, bottom;  // corner numbers 0..2, sorted by screen y
    int32_t xt, yt, xm, ym, xb, yb;
    int32_t frac;   // ((ym − yt) · 256) / (yb − yt)
    int32_t width;  // signed distance from the middle corner to the long edge on its row

    // Per-pixel gradient in 8.8 of a quantity given as whole numbers at the
    // top, middle and bottom corners.
    int32_t PixelGradient(int32_t qt, int32_t qm, int32_t qb) const {
        return ((qb - qt) * frac - (qm - qt) * 256) / width;
    }
    // Per-row step in 8.8 along the long edge.
    int32_t RowGradient(int32_t qt, int32_t qb) const { return ((qb - qt) * 256) / (yb - yt); }
    // Picks the value of the top, middle or bottom corner from a corner array.
    template <typename T>
    void Sorted(const T (&corner)[3], T& t, T& m, T& b) const {
        t = corner[top];
        m = corner[middle];
        b = corner[bottom];
    }
};

// Offset in a 256 x 256 texture of a packed texture coordinate: v from bits
// 24..31, u from bits 8..15, that is ((c >> 16) & 0xFF00) | ((c >> 8) & 0xFF).
// Every texture filler computes it once per pixel. On x86-64 it takes three
// instructions instead of five: c >> 16 holds v in its second byte and zeros
// above, and its low byte is then replaced by u, the second byte of c (the
// whole show about 2% faster headless, the perspective filler about 15%).
inline size_t TexelOffset(uint32_t c) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Q: registers with a second-byte name (%h), that is rax, rbx, rcx, rdx.
    // The 32-bit writes clear the upper half, so the offset indexes as it is.
    size_t offset;
    asm("movl %k1, %k0\n\tshrl $16, %k0\n\tmovb %h1, %b0" : "=&Q"(offset) : "Q"(c));
    return offset;
#else
    return ((c >> 16) & 0xFF00) | ((c >> 8) & 0xFF);
#endif
}

// The packed coordinate of texel coordinates given at the corners: its value
// at the top corner, its step per row along the long edge (packed
// arithmetically) and per pixel (u's half masked).
struct PackedSteps {
    int32_t start, rowStep, pixelStep;
};
inline PackedSteps PackedTriangleSteps(const TriangleShape& s, const int32_t (&u)[3], const int32_t (&v)[3]) {
    int32_t ut, um, ub, vt, vm, vb;
    s.Sorted(u, ut, um, ub);
    s.Sorted(v, vt, vm, vb);
    return {(ut << 8) + (vt << 24), s.RowGradient(ut, ub) + s.RowGradient(vt, vb) * 65536,
            (s.PixelGradient(vt, vm, vb) << 16) | (s.PixelGradient(ut, um, ub) & 0xFFFF)};
}

// The corners' order by y: top t, middle m, bottom b. Every rasteriser sorts
// through it, so that corners of equal y fall in the same order everywhere.
void SortByY(const int32_t (&y)[3], int& t, int& m, int& b);

// Sorts the corners by y and measures the triangle. False when it draws
// nothing: below or above the screen, no height, or no width on the middle row.
bool ShapeTriangle(const int32_t (&x)[3], const int32_t (&y)[3], TriangleShape& shape);
// The same for corners 0..2 of a polygon of the current frame.
bool ShapePolygonTriangle(const WorldPolygon& polygon, TriangleShape& shape);
// True when all three corners lie left of column 0 or right of column 319.
bool TriangleOffScreenSideways(const TriangleShape& shape);

template <typename Filler>
concept DrawsEqualEnds = Filler::kDrawEqualEnds;

template <typename Filler>
concept DrawsOwnRows = requires(Filler& f, uint8_t* row, const int32_t* q) {
    f.Row(row, 0, 0, q, true);
};

template <typename Filler>
constexpr int EdgeBits() {
    if constexpr (requires { Filler::kEdgeBits; })
        return Filler::kEdgeBits;
    else
        return 16;
}

template <typename Filler>
void WalkTriangleRows(Filler& f, const TriangleShape& s, int32_t firstRow, int32_t endRow, int32_t shortX0,
                      int32_t shortRow0, int32_t shortStep, int32_t longStep, uint8_t* target) {
    constexpr int kWords = Filler::kWords;
    constexpr int kBits = EdgeBits<Filler>();
    const bool longOnLeft = s.width < 0;
    const int32_t skippedLong = firstRow - s.yt;
    int32_t longX = (s.xt << kBits) + skippedLong * longStep;
    int32_t shortX = shortX0 + (firstRow - shortRow0) * shortStep;
    int32_t q[kWords];
    for (int k = 0; k < kWords; k++) q[k] = f.start[k] + skippedLong * f.rowStep[k];
    uint8_t* row = target + firstRow * 320;
    for (int32_t y = firstRow; y < endRow; y++, row += 320) {
        const int32_t xl = (longOnLeft ? longX : shortX) >> kBits;
        const int32_t xr = (longOnLeft ? shortX : longX) >> kBits;
        const bool drawn = DrawsEqualEnds<Filler> ? xr >= xl : xr > xl;
        if (xl < 320 && xr > 0 && drawn) {
            if constexpr (DrawsOwnRows<Filler>) {
                f.Row(row, xl, xr, q, longOnLeft);
            } else if (longOnLeft) {
                int32_t x = xl, span[kWords];
                for (int k = 0; k < kWords; k++) span[k] = q[k];
                if (x < 0) {
                    for (int k = 0; k < kWords; k++) span[k] -= x * f.pixelStep[k];
                    x = 0;
                }
                const int32_t end = xr < 319 ? xr : 319;
                f.template Span<1>(row + x, end - x + 1, span);
            } else {
                int32_t x = xr, span[kWords];
                for (int k = 0; k < kWords; k++) span[k] = q[k];
                if (x > 319) {
                    for (int k = 0; k < kWords; k++) span[k] += (319 - x) * f.pixelStep[k];
                    x = 319;
                }
                const int32_t end = xl > 0 ? xl : 0;
                f.template Span<-1>(row + x, x - end + 1, span);
            }
        }
        longX += longStep;
        shortX += shortStep;
        for (int k = 0; k < kWords; k++) q[k] += f.rowStep[k];
    }
}

// Draws the triangle of a shape that ShapeTriangle accepted into the drawing
// target (or another 320 x 200 picture) with the filler's running words and
// span routine.
template <typename Filler>
void WalkTriangle(Filler& f, const TriangleShape& s, uint8_t* target = DrawingTarget) {
    constexpr int kBits = EdgeBits<Filler>();
    const int32_t height = s.yb - s.yt;
    const int32_t longStep = ((s.xb - s.xt) << kBits) / height;
    auto clampRow = [](int32_t y) { return y < 0 ? 0 : y > 200 ? 200 : y; };
    if (s.ym > s.yt) {
        const int32_t step = ((s.xm - s.xt) << kBits) / (s.ym - s.yt);
        const int32_t first = clampRow(s.yt), end = clampRow(s.ym);
        if (first < end) WalkTriangleRows(f, s, first, end, s.xt << kBits, s.yt, step, longStep, target);
    }
    if (s.yb > s.ym) {
        const int32_t step = ((s.xb - s.xm) << kBits) / (s.yb - s.ym);
        const int32_t first = clampRow(s.ym), end = clampRow(s.yb);
        if (first < end) WalkTriangleRows(f, s, first, end, s.xm << kBits, s.ym, step, longStep, target);
    }
}
