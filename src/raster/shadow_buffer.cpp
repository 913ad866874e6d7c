// The shadow buffer and its triangle rasteriser.
#include "raster/shadow_buffer.h"

#include "raster/walker.h"

uint32_t* ShadowBuffer = nullptr;
uint8_t FrameStamp = 0;

namespace {

// count words from row: each keeps the larger of itself and value + i · step
// (a form the compiler turns into vector maxima; stepping the value rather
// than multiplying spares the vector loop its emulated 32-bit products).
void KeepNearer(uint32_t* row, int32_t count, uint32_t value, uint32_t step) {
    for (int32_t i = 0; i < count; i++, value += step) row[i] = row[i] < value ? value : row[i];
}

// One span of a row: from the long edge's column towards the short edge's,
// the value stepping by s per pixel. True when the span is drawn.
bool ShadowSpan(uint32_t* row, int32_t longX, int32_t shortX, uint32_t value, int32_t s, bool longOnLeft) {
    if (longOnLeft) {
        if (longX > 319 || shortX < 0) return false;
        if (longX < 0) {
            value += uint32_t(-longX) * uint32_t(s);
            longX = 0;
        }
        const int32_t end = shortX < 319 ? shortX : 319;
        KeepNearer(row + longX, end - longX + 1, value, uint32_t(s));
    } else {
        if (shortX > 319 || longX < 0) return false;
        if (longX > 319) {
            value -= uint32_t(longX - 319) * uint32_t(s);
            longX = 319;
        }
        const int32_t end = shortX > 0 ? shortX : 0;
        // The same span walked from its left end: the value there is the
        // long edge's minus one step per pixel.
        const int32_t count = longX - end + 1;
        if (count > 0) KeepNearer(row + end, count, value - uint32_t(count - 1) * uint32_t(s), uint32_t(s));
    }
    return true;
}

}  // namespace

int32_t RasteriseShadowTriangle(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&w)[3]) {
    int t, m, b;
    SortByY(y, t, m, b);
    const int32_t xt = x[t], yt = y[t], xm = x[m], ym = y[m], xb = x[b], yb = y[b];
    const int32_t height = yb - yt;
    const int32_t maxX = xt > xm ? (xt > xb ? xt : xb) : (xm > xb ? xm : xb);
    const int32_t minX = xt < xm ? (xt < xb ? xt : xb) : (xm < xb ? xm : xb);
    if (yt >= 199 || yb < 0 || height <= 0 || maxX < 0 || minX > 319) return 0;
    const int32_t border = (maxX > 318 || minX < 1 || yb > 198 || yt < 1) ? 2 : 0;

    // Depth parts as 32-bit words that wrap like the hardware's.
    const uint32_t wt = uint32_t(w[t]) * 4096u, wm = uint32_t(w[m]) * 4096u, wb = uint32_t(w[b]) * 4096u;
    const int32_t f = ((ym - yt) << 8) / height;
    const int32_t k = ((f * (xb - xt)) >> 8) - (xm - xt);
    if (k == 0) return 3;
    const int32_t s = int32_t(uint32_t(f) * uint32_t(int32_t(wb - wt) >> 8) - (wm - wt)) / k;
    const int32_t rowStep = int32_t(wb - wt) / height;
    const int32_t longStep = ((xb - xt) << 16) / height;
    const uint32_t start = (wt & 0xFFFFFF) | (uint32_t(FrameStamp) << 24);
    const bool longOnLeft = k < 0;

    bool written = false;
    auto walk = [&](int32_t from, int32_t to, int32_t shortX0, int32_t shortRow0, int32_t shortStep) {
        if (to > 199) to = 199;  // row 199 is never written
        int32_t longX = (xt << 16) + (from - yt) * longStep;
        uint32_t value = start + uint32_t(from - yt) * uint32_t(rowStep);
        int32_t shortX = shortX0 + (from - shortRow0) * shortStep;
        for (int32_t row = from; row < to; row++) {
            if (ShadowSpan(ShadowBuffer + row * kShadowWidth, longX >> 16, shortX >> 16, value, s, longOnLeft))
                written = true;
            longX += longStep;
            shortX += shortStep;
            value += uint32_t(rowStep);
        }
    };
    if (yt != ym && ym >= 0) walk(yt > 0 ? yt : 0, ym, xt << 16, yt, ((xm - xt) << 16) / (ym - yt));
    if (yb != ym) walk(ym > 0 ? ym : 0, yb, xm << 16, ym, ((xb - xm) << 16) / (yb - ym));
    return border | (written ? 1 : 0);
}
