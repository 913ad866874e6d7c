// Small scenes rendered headless through the whole pipeline with the flat
// filler: coverage, painter's order and clipping, checked in the pixels and
// written as pictures to build/test-output/engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "display/vga.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "raster/flat.h"

namespace {

// Base colours of the materials: blocks of 64 palette entries, one hue each;
// the shade rows 0..127 brighten within the block.
constexpr int16_t kBlue = 0, kRed = 64, kGreen = 128, kYellow = 192;

void PrepareShades() {
    for (int row = 0; row < 256; row++)
        for (int column = 0; column < 256; column++)
            BlendTable[row * 256 + column] = uint8_t((column & 0xC0) | (8 + (row & 127) * 55 / 127));
}

Material FlatMaterial(int16_t base) {
    Material m = {};
    m.baseColour = base;
    m.shadeTable = BlendTable;
    m.filler = FlatShadeFill;
    return m;
}

int Hue(uint8_t pixel) { return pixel >> 6; }

// A cube of half size s: four points and two triangles per face, wound so
// that the face normal points outwards; faces across x, y, z get materials
// 0, 1, 2.
void BuildCube(TestMesh& mesh, int32_t s) {
    for (int axis = 0; axis < 3; axis++) {
        for (int sign : {-1, 1}) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (sign < 0) std::swap(u, v);
            const int32_t base = int32_t(mesh.points.size());
            for (const auto& [i, j] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                int32_t c[3];
                c[axis] = sign * s;
                c[u] = (2 * i - 1) * s;
                c[v] = (2 * j - 1) * s;
                mesh.points.push_back({c[0], c[1], c[2]});
            }
            const int32_t n = int32_t(mesh.normals.size());
            mesh.normals.resize(n + 2);
            mesh.Triangle(base, base + 1, base + 2, axis, n);
            mesh.Triangle(base, base + 2, base + 3, axis, n + 1);
        }
    }
    mesh.materials = {FlatMaterial(kRed), FlatMaterial(kGreen), FlatMaterial(kBlue)};
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareShades();
        world = CreateWorld(30, 1900, 2700, 2700);
        UseOffscreenBuffer();
        Clear();
    }
    void TearDown() override { DestroyWorld(world); }
    void Clear() { std::memset(DrawingTarget, 0, kOffscreenBytes); }
    std::vector<uint8_t> Target() const { return std::vector<uint8_t>(DrawingTarget, DrawingTarget + 64000); }
    World* world = nullptr;
};

// Twice the signed area of (a, b, c) in screen coordinates.
int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Convex hull of the projected points (monotone chain), clockwise or not.
std::vector<std::pair<int64_t, int64_t>> Hull(std::vector<std::pair<int64_t, int64_t>> p) {
    std::sort(p.begin(), p.end());
    std::vector<std::pair<int64_t, int64_t>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 &&
               Cross(h[k - 2].first, h[k - 2].second, h[k - 1].first, h[k - 1].second, p[i].first, p[i].second) <= 0)
            k--;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && Cross(h[k - 2].first, h[k - 2].second, h[k - 1].first, h[k - 1].second, p[i - 1].first,
                               p[i - 1].second) <= 0)
            k--;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Distance in pixels of (x, y) inside the hull (negative: outside).
double InsideBy(const std::vector<std::pair<int64_t, int64_t>>& hull, double x, double y) {
    double inside = 1e9;
    for (size_t i = 0; i < hull.size(); i++) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % hull.size()];
        const double ex = double(b.first - a.first), ey = double(b.second - a.second);
        const double d = (ex * (y - a.second) - ey * (x - a.first)) / std::sqrt(ex * ex + ey * ey);
        inside = std::min(inside, d);
    }
    return inside;
}

}  // namespace

TEST_F(SceneTest, CubeCoversItsSilhouetteWithFrontFacesOnly) {
    TestMesh mesh;
    BuildCube(mesh, 50);
    Object* cube = mesh.Finish(O1F_SortMidPoint);
    ComputeFaceNormals(cube, 256.0);
    SetObjectPosition(cube, 0, 0, 300);
    SetObjectAngles(cube, 300 | (500 << 16), 0);
    AddObject(world, cube);
    ComputeWorldBounds(world);
    RenderWorld(world);
    WriteTargetPng("cube.png");

    // Every pixel well inside the projected hull of the corners is drawn,
    // nothing well outside it is.
    std::vector<std::pair<int64_t, int64_t>> corners;
    for (int i = 0; i < RenderPointCount; i++) corners.push_back({RenderPoints[i].sx, RenderPoints[i].sy});
    const auto hull = Hull(corners);
    int drawn = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const double inside = InsideBy(hull, x + 0.5, y + 0.5);
            const bool set = DrawingTarget[y * 320 + x] != 0;
            if (inside > 1.5) {
                EXPECT_TRUE(set) << x << "," << y;
            } else if (inside < -1.5) {
                EXPECT_FALSE(set) << x << "," << y;
            }
            drawn += set;
        }
    EXPECT_GT(drawn, 8000);
    // Back faces were culled: three faces remain, one per hue, each lit by
    // its own normal.
    std::set<uint8_t> colours;
    for (int i = 0; i < 64000; i++)
        if (DrawingTarget[i]) colours.insert(DrawingTarget[i]);
    EXPECT_EQ(colours.size(), 3u);
    std::set<int> hues;
    for (uint8_t c : colours) hues.insert(Hue(c));
    EXPECT_EQ(hues.size(), 3u);
}

TEST_F(SceneTest, TetrahedronDrawsFarFacesFirst) {
    // Apex towards the camera, base behind it; both sides of every face are
    // drawn, so only the painter's order keeps the base hidden.
    TestMesh mesh;
    mesh.points = {{0, 0, 200}, {-100, -80, 400}, {100, -80, 400}, {0, 100, 400}};
    mesh.normals.resize(4);
    mesh.Triangle(1, 2, 3, 3, 0);  // base: yellow
    mesh.Triangle(0, 1, 2, 0, 1);
    mesh.Triangle(0, 2, 3, 1, 2);
    mesh.Triangle(0, 3, 1, 2, 3);
    mesh.materials = {FlatMaterial(kRed), FlatMaterial(kGreen), FlatMaterial(kBlue), FlatMaterial(kYellow)};
    Object* tetra = mesh.Finish(O1F_SortMidPoint | O1F_NoBackSideCull);
    ComputeFaceNormals(tetra, 256.0);
    // Right of it a fan of three wedges from one apex at three depths; they
    // overlap, and the nearer must cover the farther where they do.
    struct Wedge {
        double from, to;  // degrees, counter-clockwise from +x
        int32_t z, normalZ;
        int16_t base;
    };
    const Wedge wedges[3] = {{0, 25, 300, 256, kRed}, {15, 60, 310, 128, kGreen}, {-20, 40, 320, 64, kBlue}};
    TestMesh fan;
    const double pi = 3.141592653589793;
    for (int w = 0; w < 3; w++) {
        const Wedge& e = wedges[w];
        const int32_t p = int32_t(fan.points.size());
        fan.points.push_back({100, 0, e.z});
        for (double a : {e.from, e.to})
            fan.points.push_back(
                {100 + int32_t(80 * std::cos(a * pi / 180)), int32_t(80 * std::sin(a * pi / 180)), e.z});
        fan.normals.push_back({0, 0, e.normalZ});
        fan.Triangle(p, p + 1, p + 2, w, w);
        fan.materials.push_back(FlatMaterial(e.base));
    }
    AddObject(world, tetra);
    AddObject(world, fan.Finish(O1F_SortMidPoint | O1F_NoBackSideCull));
    ComputeWorldBounds(world);
    RenderWorld(world);
    WriteTargetPng("tetrahedron-fan.png");

    // The base would show through the sides if it were drawn after them.
    int tetraPixels = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 230; x++) {
            const uint8_t pixel = DrawingTarget[y * 320 + x];
            ASSERT_FALSE(pixel != 0 && Hue(pixel) == Hue(kYellow)) << "base visible at " << x << "," << y;
            tetraPixels += pixel != 0;
        }
    EXPECT_GT(tetraPixels, 5000);
    const struct {
        double angle;
        int16_t base;
        int row;
    } samples[] = {
        {20, kRed, 127},   // all three: the nearest
        {8, kRed, 127},    // red over blue
        {33, kGreen, 64},  // green over blue
        {50, kGreen, 64},  // green alone
        {-10, kBlue, 32},  // blue alone
    };
    for (const auto& c : samples) {
        const double x = 100 + 45 * std::cos(c.angle * pi / 180), y = 45 * std::sin(c.angle * pi / 180);
        const int sx = 159 + int(x * 256 / 310), sy = 99 - int(y * 256 / 310);
        EXPECT_EQ(DrawingTarget[sy * 320 + sx], BlendTable[c.row * 256 + c.base]) << "angle " << c.angle;
    }
}

TEST_F(SceneTest, FloorCrossingTheNearPlaneIsClipped) {
    TestMesh mesh;
    mesh.points = {{-2000, -100, -1000}, {2000, -100, -1000}, {2000, -100, 3000}, {-2000, -100, 3000}};
    mesh.normals = {{0, 0, 100}, {0, 0, 200}};
    mesh.Triangle(0, 3, 2, 0, 0);
    mesh.Triangle(0, 2, 1, 1, 1);
    mesh.materials = {FlatMaterial(kGreen), FlatMaterial(kBlue)};
    Object* floor = mesh.Finish(O1F_SortMidPoint);
    AddObject(world, floor);
    ComputeWorldBounds(world);

    for (uint8_t clipType : {0, 1}) {
        SetClipType(world, clipType);
        Clear();
        RenderWorld(world);
        EXPECT_EQ(Target(), std::vector<uint8_t>(64000, 0)) << "clip type " << int(clipType);
    }
    SetClipType(world, 2);
    Clear();
    RenderWorld(world);
    WriteTargetPng("floor.png");
    // The far edge (z = 3000) lies on row 99 + 25600 / 3000 = 107; from
    // there down to the bottom every row is covered from border to border.
    for (int y = 0; y < 200; y++) {
        int set = 0;
        for (int x = 0; x < 320; x++) set += DrawingTarget[y * 320 + x] != 0;
        if (y < 106) {
            EXPECT_EQ(set, 0) << "row " << y;
        } else if (y > 108) {
            EXPECT_EQ(set, 320) << "row " << y;
        }
    }
    // Both triangles crossed z = 50: each got two new points on the plane
    // (within the rounding of a 1/1024 step over 4000 units of depth).
    EXPECT_EQ(RenderPointCount, 8);
    for (int i = 4; i < 8; i++) {
        EXPECT_LE(RenderPoints[i].z, 50);
        EXPECT_GE(RenderPoints[i].z, 46);
    }
}

TEST_F(SceneTest, ScreenEdgesCutExactlyTheVisiblePart) {
    // Moving the screen centre moves every projected point by whole pixels:
    // the cube crossing the left or right border shows exactly the columns of
    // the whole cube that remain on the screen.
    TestMesh mesh;
    BuildCube(mesh, 60);
    Object* cube = mesh.Finish(O1F_SortMidPoint);
    ComputeFaceNormals(cube, 256.0);
    SetObjectPosition(cube, 0, 0, 260);
    SetObjectAngles(cube, 200 | (300 << 16), 100);
    AddObject(world, cube);
    ComputeWorldBounds(world);
    SetClipType(world, 2);

    world->centreX = 160;
    RenderWorld(world);
    const std::vector<uint8_t> whole = Target();
    for (int shift : {-130, 130}) {
        Clear();
        world->centreX = 160 + shift;
        RenderWorld(world);
        WriteTargetPng(shift < 0 ? "cube-left-edge.png" : "cube-right-edge.png");
        int compared = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                const int from = x - shift;
                if (from < 0 || from >= 320) continue;
                ASSERT_EQ(DrawingTarget[y * 320 + x], whole[y * 320 + from]) << shift << ": " << x << "," << y;
                compared += whole[y * 320 + from] != 0;
            }
        EXPECT_GT(compared, 2000);
        int cut = 0;
        const int edge = shift < 0 ? 0 : 319;
        for (int y = 0; y < 200; y++) cut += DrawingTarget[y * 320 + edge] != 0;
        EXPECT_GT(cut, 40) << "the cube reaches the border";
    }
}
