// The triangle walker, the span-buffer flat filler, the projector's shadow
// rasteriser and a whole frame of a 2,700-polygon scene through the world
// pipeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "display/vga.h"
#include "engine/projector.h"
#include "engine/world.h"
#include "raster/flat.h"
#include "raster/walker.h"

namespace {

struct ScreenTriangle {
    int32_t x[3], y[3];
};

// Triangles of about the given size scattered over (and a little past) the screen.
std::vector<ScreenTriangle> RandomTriangles(int size) {
    // The fixed seed gives every run and every size argument the same sequence. Centres run from
    // -20..339 and -20..219, which is 20 pixels past each edge of the 320 x 200 screen. Each of
    // the 1024 triangles' corners is offset by up to ±size on each axis, with no set winding.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> cx(-20, 339), cy(-20, 219), d(-size, size);
    std::vector<ScreenTriangle> triangles(1024);
    for (ScreenTriangle& t : triangles) {
        const int x = cx(random), y = cy(random);
        for (int k = 0; k < 3; k++) {
            t.x[k] = x + d(random);
            t.y[k] = y + d(random);
        }
    }
    return triangles;
}

// The 256 x 256 texel table is indexed as v * 256 + u.
uint8_t g_texture[65536];

// An affine texture span: one packed coordinate, one texel per pixel.
struct TextureFiller {
    static constexpr int kWords = 1;
    int32_t start[1], rowStep[1], pixelStep[1];

    template <int kDirection>
    void Span(uint8_t* pixel, int32_t count, int32_t* q) {
        // c holds u as 8.8 fixed point in its low 16 bits and v in its high 16 bits. The index
        // puts v's integer byte at bits 8..15 and u's at bits 0..7. Example: u = 3, v = 5 gives c
        // = 3 << 8 | 5 << 24 and index 5 * 256 + 3 = 1283.
        uint32_t c = uint32_t(q[0]);
        const uint32_t step = uint32_t(pixelStep[0]);
        // kDirection is +1 or -1, so a span can be drawn rightwards or leftwards. Going leftwards,
        // the coordinate steps backwards by subtracting the step.
        for (int32_t i = 0; i < count; i++, pixel += kDirection) {
            *pixel = g_texture[((c >> 16) & 0xFF00) | ((c >> 8) & 0xFF)];
            if constexpr (kDirection > 0)
                c += step;
            else
                c -= step;
        }
    }
};

int64_t CountPixels() {
    int64_t n = 0;
    // This counts the non-zero pixels among the 64000 of the 320 x 200 target.
    for (int i = 0; i < 64000; i++) n += DrawingTarget[i] != 0;
    return n;
}

void BM_WalkerTriangles(benchmark::State& state) {
    UseOffscreenBuffer();
    // Texels run 1..255 and are never 0, so every drawn pixel is non-zero.
    for (int i = 0; i < 65536; i++) g_texture[i] = uint8_t(1 + (i * 7) % 255);
    const std::vector<ScreenTriangle> triangles = RandomTriangles(int(state.range(0)));
    // Each triangle maps its corners to texels (0,0), (255,0) and (0,255).
    const int32_t u[3] = {0, 255, 0}, v[3] = {0, 0, 255};
    for (auto _ : state) {
        for (const ScreenTriangle& t : triangles) {
            TriangleShape s;
            // Triangles that ShapeTriangle rejects are skipped, but they are still counted in the
            // items below.
            if (!ShapeTriangle(t.x, t.y, s)) continue;
            int32_t ut, um, ub, vt, vm, vb;
            // Sorted reorders the per-corner values into the shape's top, middle and bottom order,
            // which is the order the gradient calls expect.
            s.Sorted(u, ut, um, ub);
            s.Sorted(v, vt, vm, vb);
            TextureFiller f;
            // The start value uses the same packing as the span loop: u from bit 8, v from bit 24.
            f.start[0] = (ut << 8) + (vt << 24);
            // Multiplying by 65536 moves the v row gradient into the high half, beside u's in the
            // low half.
            f.rowStep[0] = s.RowGradient(ut, ub) + s.RowGradient(vt, vb) * 65536;
            // Masking u's pixel gradient to 16 bits keeps its sign bits from spilling into v's
            // half.
            f.pixelStep[0] = (s.PixelGradient(vt, vm, vb) << 16) | (s.PixelGradient(ut, um, ub) & 0xFFFF);
            WalkTriangle(f, s);
        }
        benchmark::DoNotOptimize(DrawingTarget[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    // kIsIterationInvariantRate multiplies by the iteration count and divides by elapsed time,
    // which gives triangles per second.
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WalkerTriangles)->Arg(8)->Arg(32)->Arg(96);

void BM_FlatFillTriangles(benchmark::State& state) {
    UseOffscreenBuffer();
    // Shade entries run 1..255, never 0.
    for (int i = 0; i < 65536; i++) BlendTable[i] = uint8_t(1 + i % 255);
    const std::vector<ScreenTriangle> triangles = RandomTriangles(int(state.range(0)));
    // The corner points start zeroed, and only sx and sy are rewritten for each triangle. The face
    // normal stays fixed along z.
    WorldPoint points[3] = {};
    VectorLong normal = {0, 0, 200};
    Material material = {};
    material.shadeTable = BlendTable;
    material.baseColour = 7;
    WorldPolygon polygon = {};
    polygon.count = 3;
    polygon.faceNormal = &normal;
    polygon.material = &material;
    for (int k = 0; k < 3; k++) polygon.corner[k].point = k;
    // FlatShadeFill finds the corners through RenderPoints, so this global must point at the local
    // array before the loop.
    RenderPoints = points;
    for (auto _ : state) {
        for (const ScreenTriangle& t : triangles) {
            for (int k = 0; k < 3; k++) {
                points[k].sx = t.x[k];
                points[k].sy = t.y[k];
            }
            FlatShadeFill(&polygon);
        }
        benchmark::DoNotOptimize(DrawingTarget[0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlatFillTriangles)->Arg(8)->Arg(32)->Arg(96);

// Triangles into the projector's shadow buffer: every span keeps the nearer
// of the stored and the interpolated depth word.
void BM_ShadowTriangles(benchmark::State& state) {
    std::vector<uint32_t> shadow(kShadowWidth * kShadowHeight);
    ShadowBuffer = shadow.data();
    const std::vector<ScreenTriangle> triangles = RandomTriangles(int(state.range(0)));
    // These are the depth words at the three corners, the same for every triangle.
    const int32_t w[3] = {300, 900, 2000};
    for (auto _ : state) {
        for (const ScreenTriangle& t : triangles) benchmark::DoNotOptimize(RasteriseShadowTriangle(t.x, t.y, w));
        benchmark::DoNotOptimize(shadow[0]);
    }
    // Clearing the global keeps it from pointing at the vector after the vector is destroyed.
    ShadowBuffer = nullptr;
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShadowTriangles)->Arg(8)->Arg(32)->Arg(96);

// A torus of 45 x 30 quads: 1,350 points and 2,700 triangles with outward
// face normals, drawn with the flat filler.
struct Torus {
    // normals holds one entry per polygon, and ComputeFaceNormals fills it at the end of the
    // constructor.
    std::vector<VectorLong> points, normals;
    std::vector<DefPolygon> polygons;
    Material material = {};
    Object object = {};

    Torus() {
        constexpr int kMajor = 45, kMinor = 30;
        const double pi = 3.141592653589793;
        for (int i = 0; i < kMajor; i++)
            for (int j = 0; j < kMinor; j++) {
                // The centre circle has radius 120 and the tube radius 50; ring is the point's
                // distance from the z axis. Example: i = 0, j = 0 gives ring 170 and the point
                // (170, 0, 0) at index 0.
                const double a = 2 * pi * i / kMajor, b = 2 * pi * j / kMinor, ring = 120 + 50 * std::cos(b);
                points.push_back({int32_t(ring * std::cos(a)), int32_t(ring * std::sin(a)), int32_t(50 * std::sin(b))});
            }
        // The indices wrap, so the last quads on each circle join the first ones.
        auto index = [](int i, int j) { return (i % kMajor) * kMinor + (j % kMinor); };
        for (int i = 0; i < kMajor; i++)
            for (int j = 0; j < kMinor; j++) {
                const int q[4] = {index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j + 1)};
                for (const auto& tri : {std::array{q[0], q[1], q[2]}, std::array{q[0], q[2], q[3]}}) {
                    DefPolygon d = {};
                    // Each polygon's normal index is its own position in polygons.
                    d.normal = int32_t(polygons.size());
                    for (int k = 0; k < 3; k++) d.point[k] = tri[k];
                    // Wind every triangle so that its normal points away from the ring's core.
                    const double a = 2 * pi * i / kMajor;
                    const VectorLong n = FaceNormal(points[tri[0]], points[tri[1]], points[tri[2]], 256.0);
                    const VectorLong& p = points[tri[0]];
                    // This is the dot product of the face normal with the vector from the centre
                    // circle to the first corner. A negative value means the normal points inward;
                    // swapping two corners reverses the winding.
                    const double out = (p.x - 120 * std::cos(a)) * n.x + (p.y - 120 * std::sin(a)) * n.y + p.z * n.z;
                    if (out < 0) std::swap(d.point[1], d.point[2]);
                    polygons.push_back(d);
                }
            }
        normals.resize(polygons.size());
        material.shadeTable = BlendTable;
        material.baseColour = 3;
        material.filler = FlatShadeFill;
        object.Point_Collection = {int32_t(points.size()), points.data()};
        object.Polygon_Collection = {int32_t(polygons.size()), polygons.data()};
        object.Normal_Collection = {int32_t(normals.size()), normals.data()};
        object.Material_Collection = {1, &material};
        object.baseMatrix = kFixedIdentity;
        // The flag asks for the depth sort to use midpoints.
        object.flags = O1F_SortMidPoint;
        ComputeFaceNormals(&object, 256.0);
    }
};

void BM_RenderWorld2700(benchmark::State& state) {
    // An argument of 1 keeps back-face culling; 0 sets O1F_NoBackSideCull, so every polygon is
    // drawn.
    const bool cullBackFaces = state.range(0) != 0;
    for (int i = 0; i < 65536; i++) BlendTable[i] = uint8_t(1 + i % 255);
    Torus torus;
    if (!cullBackFaces) torus.object.flags |= O1F_NoBackSideCull;
    World* world = CreateWorld(30, 1900, 2700, 2700);
    SetObjectPosition(&torus.object, 0, 0, 420);
    AddObject(world, &torus.object);
    ComputeWorldBounds(world);
    UseOffscreenBuffer();
    int frame = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        // The angles change every frame, so each iteration renders a different view. The first
        // argument packs frame * 7 into the low 16 bits and frame * 5 into the high 16 bits.
        SetObjectAngles(&torus.object, (frame * 7) | ((frame * 5) << 16), frame * 3);
        // Clearing the target makes CountPixels see only this frame's pixels.
        std::memset(DrawingTarget, 0, 64000);
        RenderWorld(world);
        frame++;
        // Only the first frame's coverage is counted, which is the "frame 0" counter.
        if (frame == 1) pixels = CountPixels();
    }
    state.counters["polygons"] = double(torus.polygons.size());
    // One frame per iteration, turned into a rate.
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["polygons/s"] =
        benchmark::Counter(double(torus.polygons.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels (frame 0)"] = double(pixels);
    DestroyWorld(world);
}
BENCHMARK(BM_RenderWorld2700)->ArgName("cull")->Arg(1)->Arg(0);

// The depth sort of 2,700 polygons: keys all different (a shuffled range, the
// common case of a scene's mean depths) or drawn from 64 values (many ties).
void BM_SortPolygons(benchmark::State& state) {
    constexpr int kCount = 2700;
    std::vector<WorldPolygon> polygons(kCount);
    std::vector<SortEntry> entries(kCount);
    std::mt19937 random(5);
    std::vector<int32_t> keys(kCount);
    // With distinct keys, 3 * i - 4000 spans -4000..4097 in steps of 3 (i = 2699 gives 4097).
    // Otherwise the keys are random values 0..63. Both sets are then shuffled.
    for (int i = 0; i < kCount; i++) keys[size_t(i)] = state.range(0) ? 3 * i - 4000 : int32_t(random() % 64);
    std::shuffle(keys.begin(), keys.end(), random);
    for (int i = 0; i < kCount; i++) polygons[size_t(i)].depth = keys[size_t(i)];
    // SortPolygons reads the depths through RenderPolygons. The polygons never change, so every
    // iteration sorts the same keys.
    RenderPolygons = polygons.data();
    for (auto _ : state) {
        SortPolygons(entries.data(), kCount);
        benchmark::DoNotOptimize(entries[0]);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SortPolygons)->ArgName("distinct")->Arg(1)->Arg(0);

}  // namespace
