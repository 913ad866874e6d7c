// Pixels per second of every filler family on the same triangles: about
// 8, 24 and 64 pixels a side, scattered over (and a little past) the screen,
// all wound clockwise on the screen (the only way round that every filler
// draws), with depths 200..800 and random unit normals.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "data/memlib.h"
#include "display/vga.h"
#include "engine/projector.h"
#include "engine/world.h"
#include "positions/main/relief_fill.h"
#include "raster/effect.h"
#include "raster/environment.h"
#include "raster/flat.h"
#include "raster/overlay.h"
#include "raster/perspective.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/projector_fill.h"
#include "raster/texture.h"

namespace {

struct Scene {
    std::vector<WorldPoint> points;  // three per triangle
    std::vector<WorldPolygon> polygons;
    std::vector<std::array<int32_t, 4>> boxes;  // on-screen x0, y0, x1, y1
};

uint8_t texture[65536], phong[65536];
std::vector<uint8_t> pictureA(kBlendPictureBytes), pictureB(kBlendPictureBytes);
VectorLong faceNormal = {0, 0, 200};
Material material = {};

Scene MakeScene(int size) {
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> cx(-20, 339), cy(-20, 219), d(-size, size), z(200, 800), uv(0, 255);
    std::normal_distribution<double> n(0, 1);
    Scene s;
    constexpr int kTriangles = 1024;
    s.points.resize(3 * kTriangles);
    s.polygons.resize(kTriangles);
    for (int t = 0; t < kTriangles; t++) {
        const int x = cx(random), y = cy(random);
        WorldPoint* p = &s.points[3 * t];
        for (int k = 0; k < 3; k++) {
            double v[3] = {n(random), n(random), n(random)};
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            p[k] = {0,
                    0,
                    z(random),
                    int32_t(256 * v[0] / l),
                    int32_t(256 * v[1] / l),
                    int32_t(256 * v[2] / l),
                    x + d(random),
                    y + d(random),
                    1};
        }
        // Clockwise on the screen (y down).
        const int64_t e =
            int64_t(p[1].sx - p[0].sx) * (p[2].sy - p[0].sy) - int64_t(p[1].sy - p[0].sy) * (p[2].sx - p[0].sx);
        if (e < 0) std::swap(p[1], p[2]);
        WorldPolygon& w = s.polygons[t];
        w.count = 3;
        for (int k = 0; k < 3; k++) w.corner[k] = {3 * t + k, uv(random), uv(random) % 200, {0, 0, 0}};
        w.material = &material;
        w.faceNormal = &faceNormal;
        w.depth = (p[0].z + p[1].z + p[2].z) / 3;
        int32_t x0 = 319, y0 = 199, x1 = 0, y1 = 0;
        for (int k = 0; k < 3; k++) {
            x0 = std::min(x0, p[k].sx), x1 = std::max(x1, p[k].sx);
            y0 = std::min(y0, p[k].sy), y1 = std::max(y1, p[k].sy);
        }
        s.boxes.push_back({std::max(x0, 0), std::max(y0, 0), std::min(x1, 319), std::min(y1, 199)});
    }
    return s;
}

void PrepareTables() {
    static bool done = false;
    if (done) return;
    done = true;
    BuildRowOffsetTable();
    BuildEnvironmentTable();
    // Every table and texture value non-zero, so that drawn pixels can be counted.
    for (int i = 0; i < 65536; i++) {
        BlendTable[i] = uint8_t(1 + (i * 13) % 255);
        texture[i] = uint8_t(1 + (i * 7) % 255);
        phong[i] = uint8_t(1 + i % 100);  // plus a face brightness below 156
    }
    for (size_t i = 0; i < pictureA.size(); i++) {
        pictureA[i] = uint8_t(1 + i % 250);
        pictureB[i] = uint8_t(1 + i % 199);
    }
    material.brightnessScale = 100;
    material.baseColour = 7;
    material.shadeTable = BlendTable;
    material.texture = texture;
    material.secondTexture = phong;
}

// Pixels each triangle draws on its own, counted in its bounding box.
int64_t CountPixels(Scene& s, FillFunction fill) {
    int64_t n = 0;
    RenderPoints = s.points.data();
    for (size_t t = 0; t < s.polygons.size(); t++) {
        const auto& b = s.boxes[t];
        if (b[0] > b[2] || b[1] > b[3]) continue;
        for (int y = b[1]; y <= b[3]; y++) std::memset(OffscreenBuffer + y * 320 + b[0], 0, size_t(b[2] - b[0] + 1));
        fill(&s.polygons[t]);
        for (int y = b[1]; y <= b[3]; y++)
            for (int x = b[0]; x <= b[2]; x++) n += OffscreenBuffer[y * 320 + x] != 0;
    }
    return n;
}

void TransparentTriangle(WorldPolygon* polygon) {
    TextureVertex v[3];
    for (int k = 0; k < 3; k++) {
        const WorldPoint& p = RenderPoints[polygon->corner[k].point];
        v[k] = {p.sx, p.sy, polygon->corner[k].v, polygon->corner[k].u};
    }
    TransparentTextureTriangle(v[0], v[1], v[2], texture);
}

void BM_Filler(benchmark::State& state, FillFunction fill, bool pictures, void (*adjust)(Scene&) = nullptr) {
    UseOffscreenBuffer();
    PrepareTables();
    if (pictures)
        SetBlendPictures(material, pictureA, pictureB);
    else {
        material.texture = texture;
        material.secondTexture = phong;
    }
    Scene scene = MakeScene(int(state.range(0)));
    if (adjust) adjust(scene);
    const int64_t pixels = CountPixels(scene, fill);
    RenderPoints = scene.points.data();
    for (auto _ : state) {
        for (WorldPolygon& p : scene.polygons) fill(&p);
        benchmark::DoNotOptimize(OffscreenBuffer[0]);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels/triangle"] = double(pixels) / double(scene.polygons.size());
}

// The hall's relief: a face normal that is not seen head-on, depths in the
// polygons, a height map of ridges and the filler's private buffers. Its
// pixels/triangle counts only what lands inside each triangle's own box, and
// the relief stands off its triangle along the normal: compare its time.
void BM_ReliefFiller(benchmark::State& state) {
    static std::vector<uint8_t> block(kReliefBlockBytes), heights(65536);
    static std::vector<int32_t> bump(65536);
    for (int i = 0; i < 65536; i++) heights[size_t(i)] = uint8_t((i * 5) % 97);
    BuildBumpOffsetTable(heights.data(), bump.data());
    ReliefState = {bump.data(), block.data()};
    EffectBottomLimit = 255;
    material.positionData = heights.data();
    const VectorLong headOn = faceNormal;
    faceNormal = {30000, -20000, 50000};
    // Each triangle level in depth: the relief is extruded from the nearer
    // side of the row, and random depths per corner would bury most of it.
    BM_Filler(state, ReliefFill, false, [](Scene& scene) {
        for (size_t t = 0; t < scene.polygons.size(); t++)
            for (int k = 0; k < 3; k++) scene.points[3 * t + size_t(k)].z = scene.polygons[t].depth;
    });
    faceNormal = headOn;
    EffectBottomLimit = 200;
}
BENCHMARK(BM_ReliefFiller)->Name("BM_Filler/Relief")->Arg(8)->Arg(24)->Arg(64);

// The relief filler's texture build alone: triangles already turned into the
// 256 x 256 texture (about the given size a side round its centre), the
// relief raised along the rows with a moderate slope.
void BM_ReliefTextureBuild(benchmark::State& state) {
    static std::vector<uint8_t> block(kReliefBlockBytes), heights(65536);
    static std::vector<int32_t> bump(65536);
    for (int i = 0; i < 65536; i++) heights[size_t(i)] = uint8_t((i * 5) % 97);
    BuildBumpOffsetTable(heights.data(), bump.data());
    ReliefState = {bump.data(), block.data()};
    PrepareTables();
    EffectBottomLimit = 255;
    const int size = int(state.range(0));
    std::mt19937 random(99);
    std::uniform_int_distribution<int> d(-size, size), uv(0, 255);
    std::vector<std::array<EffectVertex, 4>> triangles(256);
    for (auto& t : triangles) {
        t = {};
        for (int k = 0; k < 3; k++)
            t[size_t(k)] = {0,          0,          0,          0,          0, 500, 128 + d(random), 128 + d(random),
                            uv(random), uv(random), uv(random), uv(random), {}};
    }
    int64_t rows = 0;
    for (auto _ : state) {
        for (auto& t : triangles) {
            std::array<EffectVertex, 4> records = t;
            BuildReliefTexture(records.data(), 6 * 40, heights.data(), texture, phong);
            rows += EffectEndRow - EffectFirstRow;
        }
        benchmark::DoNotOptimize(block[kReliefTextureOffset]);
    }
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    EffectBottomLimit = 200;
}
BENCHMARK(BM_ReliefTextureBuild)->Arg(8)->Arg(24)->Arg(64);

// The shadow scene's projector filler: each triangle seen by a projector
// that stands where the camera does (its image where the triangle's screen
// image is), with inverse depths 1000..4000; the shadow buffer holds nearer
// surfaces over a third of its words, so that pixels are lit and shadowed.
// Triangles that reach the buffer's border take the filler's border path.
void BM_ProjectorFiller(benchmark::State& state) {
    static std::vector<uint32_t> shadow(65536);
    static std::vector<uint8_t> image(10240);
    static std::vector<int32_t> index(65536);
    static std::vector<uint8_t> cells(65536);
    // Shadows in blocks of 16 x 16 cells (one in three), the other words of an older frame.
    FrameStamp = 2;
    for (int i = 0; i < 65536; i++)
        shadow[size_t(i)] = ((i % 320) / 16 + (i / 320) / 16) % 3 == 0 ? (2u << 24) | 0xFFFFFF : 1u << 24;
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i % 16);
    for (int i = 0; i < 64000; i++) index[size_t(i)] = ((2 * (i / 320)) / 5) * 128 + (2 * (i % 320)) / 5;
    GatherProjectedCells(image.data(), index.data(), cells.data());
    ShadowBuffer = shadow.data();
    ProjectedCells = cells.data();
    BM_Filler(state, ProjectorFill, false, [](Scene& scene) {
        std::mt19937 depths(5);
        for (size_t t = 0; t < scene.polygons.size(); t++) {
            WorldPolygon& w = scene.polygons[t];
            bool border = false;
            for (int k = 0; k < 3; k++) {
                const WorldPoint& p = scene.points[3 * t + size_t(k)];
                w.corner[k].projector[0] = p.sx << 16;
                w.corner[k].projector[1] = p.sy << 16;
                w.corner[k].projector[2] = int32_t(1000 + depths() % 3000) << 12;
                border = border || p.sx < 1 || p.sx > 318 || p.sy < 1 || p.sy > 198;
            }
            w.projectorStatus = border ? 3 : 1;
        }
    });
    ShadowBuffer = nullptr;
    ProjectedCells = nullptr;
}
BENCHMARK(BM_ProjectorFiller)->Name("BM_Filler/Projector")->Arg(8)->Arg(24)->Arg(64);

#define FILLER(name, fill, pictures) BENCHMARK_CAPTURE(BM_Filler, name, fill, pictures)->Arg(8)->Arg(24)->Arg(64)

FILLER(Flat, FlatShadeFill, false);
FILLER(AffineTexture, AffineTextureFill, false);
FILLER(TransparentTexture, TransparentTriangle, false);
FILLER(PictureBlend, PictureBlendFill, true);
FILLER(PerspectiveTexture, PerspectiveTextureFill, false);
FILLER(PerspectivePictureBlend, PerspectivePictureBlendFill, true);
FILLER(PerspectiveFog, PerspectiveFogTextureFill, false);
FILLER(PhongMap, PhongMapFill, false);
FILLER(PhongTexture, PhongTextureFill, false);
FILLER(PhongBright, PhongBrightFill, false);
FILLER(NormalOverlay, NormalOverlayFill, false);
FILLER(TextureOverlay, TextureOverlayFill, false);
FILLER(EnvironmentMap, EnvironmentMapFill, false);
FILLER(EnvironmentPhong, EnvironmentPhongFill, false);

}  // namespace
