/*
 * Sorts a triangle's corners by screen y and measures it for WalkTriangle. The shape's frac,
 * height and width are the divisors that the gradient steps later use, so ShapeTriangle refuses
 * any triangle where the height or width would be zero or where it lies wholly above or below the
 * screen.
 */
#include "raster/walker.h"

#include "raster/polygon.h"

void SortByY(const int32_t (&y)[3], int& t, int& m, int& b) {
    if (y[0] < y[1]) {
        if (y[1] < y[2])
            t = 0, m = 1, b = 2;
        else if (y[0] < y[2])
            t = 0, m = 2, b = 1;
        else
            t = 2, m = 0, b = 1;
    } else {
        if (y[0] < y[2])
            t = 1, m = 0, b = 2;
        else if (y[1] < y[2])
            t = 1, m = 2, b = 0;
        else
            t = 2, m = 1, b = 0;
    }
}

bool ShapeTriangle(const int32_t (&x)[3], const int32_t (&y)[3], TriangleShape& s) {
    int t, m, b;
    SortByY(y, t, m, b);
    s.top = t;
    s.middle = m;
    s.bottom = b;
    s.xt = x[t], s.yt = y[t];
    s.xm = x[m], s.ym = y[m];
    s.xb = x[b], s.yb = y[b];
    if (s.yt >= 200 || s.yb < 0 || s.yb - s.yt <= 0) return false;
    // Example: yt 10, ym 30, yb 50 gives frac = 20·256/40 = 128, the middle row halfway down. With
    // xt 0, xb 100 and xm 20, width = (128·100 >> 8) − 20 = 30, so the long edge lies 30 pixels
    // right of the middle corner.
    s.frac = ((s.ym - s.yt) * 256) / (s.yb - s.yt);
    s.width = ((s.frac * (s.xb - s.xt)) >> 8) - (s.xm - s.xt);
    return s.width != 0;
}

bool ShapePolygonTriangle(const WorldPolygon& polygon, TriangleShape& shape) {
    int32_t x[3], y[3];
    for (int k = 0; k < 3; k++) {
        const WorldPoint& p = RenderPoints[polygon.corner[k].point];
        x[k] = p.sx;
        y[k] = p.sy;
    }
    return ShapeTriangle(x, y, shape);
}

bool TriangleOffScreenSideways(const TriangleShape& s) {
    return (s.xt < 0 && s.xm < 0 && s.xb < 0) || (s.xt >= 320 && s.xm >= 320 && s.xb >= 320);
}
