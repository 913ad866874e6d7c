// The forge's modelling and camera-path kits: shapes that are closed and face
// outwards, welding, smoothed normals, forged trees read back by the show's
// reader and drawn by its engine, and recordings of one sample per frame with
// no step beyond the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "common/png_io.h"
#include "engine/objectfile.h"
#include "engine/world.h"
#include "engine_fixture.h"
#include "forge/camera_path.h"
#include "forge/mesh.h"
#include "forge/procedural.h"

namespace {

// Volume enclosed by the triangles (positive when they face outwards).
double SignedVolume(const Mesh& mesh) {
    double v = 0;
    for (const MeshTriangle& t : mesh.triangles)
        v += Dot(mesh.points[size_t(t.point[0])],
                 Cross(mesh.points[size_t(t.point[1])], mesh.points[size_t(t.point[2])]));
    return v / 6;
}

// Every edge is used once in each direction: the surface is closed and its
// triangles all turn the same way. Returns the first fault, or "".
std::string ClosedAndConsistent(const Mesh& mesh) {
    std::map<std::pair<int, int>, int> directed;
    for (const MeshTriangle& t : mesh.triangles)
        for (int k = 0; k < 3; k++) directed[{t.point[k], t.point[(k + 1) % 3]}]++;
    for (const auto& [edge, count] : directed) {
        if (count != 1)
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " used " +
                   std::to_string(count) + " times one way";
        if (!directed.count({edge.second, edge.first}))
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " has no partner";
    }
    return "";
}

// The vase profile: from the pole at the foot, out, up round the belly, in
// at the neck, out at the lip, back to the pole on top.
std::vector<Vec2> VaseProfile() {
    return {{0, 0},     {0.45, 0},    {0.62, 0.25}, {0.7, 0.55}, {0.55, 0.95},
            {0.3, 1.2}, {0.28, 1.35}, {0.38, 1.5},  {0, 1.5}};
}

BlobField TestBlob() {
    BlobField field;
    field.blend = 0.25;
    field.Sphere({0, 0, 0}, 0.6);
    field.Sphere({0.55, 0.3, 0}, 0.35);
    field.Capsule({0, 0, 0}, {-0.3, -0.8, 0.2}, 0.25, 0.12);
    field.Sphere({0, 0.1, -0.55}, 0.22);
    field.Carve();
    return field;
}

const std::vector<Vec2> kLOutline = {{0, 0}, {1, 0}, {1, 0.3}, {0.3, 0.3}, {0.3, 1}, {0, 1}};

std::vector<Vec3> Helix() {
    std::vector<Vec3> path;
    for (int i = 0; i <= 24; i++) path.push_back({Cos(i * 0.3), i * 0.05, Sin(i * 0.3)});
    return path;
}

struct ShapeCase {
    const char* name;
    Mesh mesh;
    double volume;     // expected, or 0 for "some"
    double tolerance;  // relative
};

std::vector<ShapeCase> Shapes() {
    const std::vector<Vec2> square = {{-0.1, -0.1}, {0.1, -0.1}, {0.1, 0.1}, {-0.1, 0.1}};
    std::vector<Vec2> clockwise(square.rbegin(), square.rend());
    Mesh subdivided = MakeBox({1, 1, 1}, 0);
    Subdivide(subdivided, 2);
    Mesh cylinder = MakeLathe({{0, 0}, {1, 0}, {1, 2}, {0, 2}}, 64, 0);
    Mesh mirrored = MakeBox({1, 2, 3}, 0);
    ScaleMesh(mirrored, {-1, 1, 1});
    RotateMesh(mirrored, {0.3, 0.5, 0.7});
    return {
        {"box", MakeBox({1, 2, 3}, 0), 6, 1e-9},
        {"mirrored turned box", mirrored, 6, 1e-9},
        {"cylinder", cylinder, 2 * kPi * (64 / (2 * kPi)) * Sin(2 * kPi / 64), 1e-6},
        {"vase", MakeLathe(VaseProfile(), 24, 0), 0, 0},
        {"extruded L", MakeExtrusion(kLOutline, 0.5, 0), 0.51 * 0.5, 1e-9},
        {"helical tube", MakeSweep(square, Helix(), 0), 0, 0},
        {"helical tube, clockwise section", MakeSweep(clockwise, Helix(), 0), 0, 0},
        {"subdivided box", subdivided, 0, 0},
        {"polygonised sphere",
         Polygonise([](Vec3 p) { return Length(p) - 1; }, {-1.3, -1.3, -1.3}, {1.3, 1.3, 1.3}, 0.1, 0), 4 * kPi / 3,
         0.02},
        {"polygonised blob", Polygonise(TestBlob(), {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 0.08, 0), 0, 0},
    };
}

}  // namespace

TEST(ForgeKit, ArcTangentAgreesWithTheLibrary) {
    for (double y : {-3.0, -1.0, -0.2, 0.0, 0.5, 1.0, 7.0})
        for (double x : {-5.0, -1.0, -0.3, 0.0, 0.1, 1.0, 2.0})
            EXPECT_NEAR(std::atan2(y, x), Atan2(y, x), 1e-12) << y << ", " << x;
}

TEST(ForgeKit, ShapesAreClosedAndFaceOutwards) {
    for (ShapeCase& c : Shapes()) {
        SCOPED_TRACE(c.name);
        // Sweeps and caps make their own points per ring; welding joins them.
        Weld(c.mesh, 1e-9);
        EXPECT_EQ("", ClosedAndConsistent(c.mesh));
        const double volume = SignedVolume(c.mesh);
        EXPECT_GT(volume, 0);
        if (c.volume > 0) {
            EXPECT_NEAR(c.volume, volume, c.volume * c.tolerance);
        }
    }
}

TEST(ForgeKit, SubdivisionRoundsABoxInsideItself) {
    Mesh box = MakeBox({2, 2, 2}, 3);
    Subdivide(box, 3);
    EXPECT_EQ(12u * 64, box.triangles.size());
    double nearest = 10, farthest = 0;
    for (const Vec3& p : box.points) {
        nearest = std::min(nearest, Length(p));
        farthest = std::max(farthest, Length(p));
    }
    // Loop subdivision pulls the corners in (to about 0.58 of their reach) and
    // the faces' centres hardly: a rounded lump, no longer a box.
    EXPECT_LT(farthest, 1.1);
    EXPECT_GT(nearest, 0.5);
    EXPECT_LT(SignedVolume(box), 8);
    for (const MeshTriangle& t : box.triangles) EXPECT_EQ(3, t.material);
}

TEST(ForgeKit, SimplifyKeepsAClosedSurfaceAndItsShape) {
    Mesh sphere = Polygonise([](Vec3 p) { return Length(p) - 1; }, {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 0.06, 0);
    ASSERT_GT(sphere.triangles.size(), 8000u);
    Simplify(sphere, 600);
    EXPECT_LE(sphere.triangles.size(), 600u);
    EXPECT_GE(sphere.triangles.size(), 590u);
    EXPECT_EQ("", ClosedAndConsistent(sphere));
    EXPECT_NEAR(4 * kPi / 3, SignedVolume(sphere), 0.05 * 4 * kPi / 3);
    for (const Vec3& p : sphere.points) EXPECT_NEAR(1, Length(p), 0.03);
    // An open lathe (a bowl, no pole on top) keeps its rim where it was.
    Mesh bowl = MakeLathe({{0, 0}, {0.5, 0.05}, {0.8, 0.3}, {1, 0.7}}, 48, 0);
    Subdivide(bowl, 1);
    Simplify(bowl, 200);
    EXPECT_LE(bowl.triangles.size(), 200u);
    double rimLow = 1e9;
    for (const Vec3& p : bowl.points)
        if (p.y > 0.69) rimLow = std::min(rimLow, std::hypot(p.x, p.z));
    EXPECT_GT(rimLow, 0.98);
}

TEST(ForgeKit, WeldJoinsPointsWithinTheToleranceOnly) {
    Mesh mesh;
    const int a = mesh.AddPoint({0, 0, 0}), b = mesh.AddPoint({1, 0, 0}), c = mesh.AddPoint({0, 1, 0});
    const int a2 = mesh.AddPoint({0.0004, 0, 0}), far = mesh.AddPoint({0, 0, 0.01}), b2 = mesh.AddPoint({1, 0.0003, 0});
    mesh.AddPoint({5, 5, 5});  // used by nothing
    mesh.AddTriangle(a, b, c, 0);
    mesh.AddTriangle(a2, far, b, 1);
    mesh.AddTriangle(a, b2, c, 2);  // becomes a, b, c again: kept (a second face)
    mesh.AddTriangle(a, a2, c, 3);  // loses a corner
    Weld(mesh, 0.001);
    ASSERT_EQ(4u, mesh.points.size());
    ASSERT_EQ(3u, mesh.triangles.size());
    EXPECT_EQ(mesh.triangles[0].point[0], mesh.triangles[1].point[0]);
    EXPECT_EQ(mesh.triangles[0].point[1], mesh.triangles[2].point[1]);
    EXPECT_NE(mesh.triangles[1].point[1], mesh.triangles[1].point[0]);
    EXPECT_EQ(2, mesh.triangles[2].material);
}

TEST(ForgeKit, CornerNormalsSplitAtCreasesAndPointOutwards) {
    struct Case {
        const char* name;
        Mesh mesh;
        double crease;
        size_t points;  // expected after splitting
    };
    const Case cases[] = {
        {"box, sharp edges", MakeBox({1, 1, 1}, 0), 40, 24},
        {"box, everything smooth", MakeBox({1, 1, 1}, 0), 100, 8},
        // Rings of 16 round the sides, poles at the ends: the rims split.
        {"cylinder", MakeLathe({{0, 0}, {1, 0}, {1, 2}, {0, 2}}, 16, 0), 40, 2 + 4 * 16},
        {"sphere", MakeLathe({{0, -1}, {0.71, -0.71}, {1, 0}, {0.71, 0.71}, {0, 1}}, 16, 0), 60, 2 + 3 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeOptions options;
        options.units = 100;
        options.creaseDegrees = c.crease;
        const MeshNode node = MeshToNode(c.mesh, options);
        EXPECT_EQ(c.points, node.points.size());
        ASSERT_EQ(node.points.size(), node.cornerNormals.size());
        ASSERT_EQ(node.polygons.size(), node.faceNormals.size());
        // Every shape is centred on the y axis, half way up.
        double centreY = 0;
        for (const VectorLong& p : node.points) centreY += p.y;
        centreY /= double(node.points.size());
        for (size_t i = 0; i < node.points.size(); i++) {
            const VectorLong& n = node.cornerNormals[i];
            const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
            EXPECT_NEAR(255, length, 1.5);
            const VectorLong& p = node.points[i];
            EXPECT_GT(n.x * double(p.x) + n.y * (p.y - centreY) + n.z * double(p.z), 0) << i;
        }
        for (size_t t = 0; t < node.polygons.size(); t++) {
            const VectorLong& n = node.faceNormals[t];
            const VectorLong& p = node.points[size_t(node.polygons[t].point[0])];
            EXPECT_EQ(int(t), node.polygons[t].normal);
            EXPECT_GT(n.x * double(p.x) + n.y * (p.y - centreY) + n.z * double(p.z), 0) << t;
        }
    }
}

TEST(ForgeKit, TheEngineDrawsTheOutsideOfAForgedBox) {
    // Seen straight from the front, a box shows exactly its two front
    // triangles to the engine's back-face test; turned inside out, not those
    // but the back wall's.
    for (bool inverted : {false, true}) {
        Mesh box = MakeBox({200, 200, 200}, 0);
        if (inverted) FlipWinding(box);
        const MeshNode node = MeshToNode(box, {});
        TestMesh mesh;
        for (const VectorLong& p : node.points) mesh.points.push_back({p.x >> 16, p.y >> 16, p.z >> 16});
        mesh.polygons = node.polygons;
        mesh.normals = node.faceNormals;
        mesh.cornerNormals = node.cornerNormals;
        mesh.materials.push_back(RecordingMaterial());
        World* world = CreateWorld(0, 100, 100, 100);
        Object* object = mesh.Finish(0);
        SetObjectPosition(object, 0, 0, 1000);
        AddObject(world, object);
        RecordedFills.clear();
        RenderWorld(world);
        // Turned inside out, the inner sides of the four walls show as well.
        EXPECT_EQ(inverted ? 10u : 2u, RecordedFills.size());
        int front = 0, back = 0;
        for (const FillRecord& r : RecordedFills) {
            front += r.z[0] == 900 && r.z[1] == 900 && r.z[2] == 900;
            back += r.z[0] == 1100 && r.z[1] == 1100 && r.z[2] == 1100;
        }
        EXPECT_EQ(inverted ? 0 : 2, front);
        EXPECT_EQ(inverted ? 2 : 0, back);
        DestroyWorld(world);
    }
}

// One triangle, drawn from either side and never culled by the view cone,
// whose corners a test places: where the camera puts it shows where it looks.
struct MarkerTriangle {
    TestMesh mesh;
    Object* object;
    MarkerTriangle() {
        mesh.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        mesh.Triangle(0, 1, 2);
        mesh.materials.push_back(RecordingMaterial());
        object = mesh.Finish(O1F_NoBackSideCull | O1F_NoViewConeTest);
    }
};

TEST(ForgeKit, LookAnglesPutTheTargetInTheMiddleOfTheScreen) {
    struct Case {
        Vec3 eye, target;
    };
    const Case cases[] = {
        {{0, 0, -1000}, {0, 0, 0}},     {{800, 300, 200}, {-100, 50, 900}}, {{0, 900, 0}, {50, 0, 10}},
        {{-500, -400, 600}, {0, 0, 0}}, {{300, 0, 300}, {-300, 0, -300}},
    };
    MarkerTriangle marker;
    Object* object = marker.object;
    for (const Case& c : cases) {
        World* world = CreateWorld(0, 10, 10, 10);
        AddObject(world, object);
        SetObjectPosition(object, int32_t(c.target.x), int32_t(c.target.y), int32_t(c.target.z));
        double ax, ay;
        LookAngles(c.eye, c.target, ax, ay);
        SetCameraPosition(world, int32_t(c.eye.x), int32_t(c.eye.y), int32_t(c.eye.z));
        SetCameraAngles(world, int32_t((uint32_t(std::lround(ax)) & 0xFFFF) | uint32_t(std::lround(ay)) << 16), 0);
        RecordedFills.clear();
        RenderWorld(world);
        ASSERT_EQ(1u, RecordedFills.size());
        EXPECT_NEAR(159, RecordedFills[0].x[0], 1) << c.eye.x << " " << c.eye.y << " " << c.eye.z;
        EXPECT_NEAR(99, RecordedFills[0].y[0], 1);
        EXPECT_GT(RecordedFills[0].z[0], 0);
        DestroyWorld(world);
    }
}

namespace {

// A test tree: a lathed vase with a polygonised blob as its child, the blob
// bobbing and turning on three keyframes.
std::vector<MeshNode> VaseAndBlob() {
    NodeOptions options;
    options.units = 100;
    options.flags = O1F_SortMidPoint | O1F_XYCornerNormals;
    MeshNode vase = MeshToNode(MakeLathe(VaseProfile(), 20, 0), options);
    vase.materials.push_back(MakeDefMaterial(0x02, 256, 2.0f, 64, 64));
    options.creaseDegrees = 180;
    MeshNode blob = MeshToNode(Polygonise(TestBlob(), {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 0.15, 0), options);
    blob.materials.push_back(MakeDefMaterial(0x02, 128, 1.5f, 128, 64));
    PlaceNode(blob, {0, 250, 0});
    blob.keyframes = {MakeKeyframe(0, {0, 250, 0}, {0, 0, 0}), MakeKeyframe(10, {0, 300, 0}, {0, 1.5, 0}),
                      MakeKeyframe(20, {0, 250, 0}, {0, 3, 0.3})};
    vase.children.push_back(blob);
    return {vase};
}

struct TempFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("forge-kit-test-" + std::to_string(getpid()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

TEST(ForgeKit, AForgedTreeReadsBackThroughTheShowsReader) {
    const std::vector<MeshNode> tree = VaseAndBlob();
    std::vector<uint8_t> bytes = WriteObjectTree(tree);
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    ASSERT_EQ(ObjectReadStatus::Ok, ParseObjectTree(&stream, &root));
    EXPECT_EQ(bytes.size(), stream.position);
    const MeshNode* nodes[2] = {&tree[0], &tree[0].children[0]};
    const Object* objects[2] = {root, root->child};
    for (int n = 0; n < 2; n++) {
        const MeshNode& m = *nodes[n];
        const Object* o = objects[n];
        ASSERT_NE(nullptr, o);
        ASSERT_EQ(int(m.points.size()), o->Point_Collection.n);
        ASSERT_EQ(o->Point_Collection.n, o->CornerNormal_Collection.n);
        ASSERT_EQ(int(m.polygons.size()), o->Polygon_Collection.n);
        for (int i = 0; i < o->Point_Collection.n; i++) EXPECT_EQ(m.points[size_t(i)].y, o->Point_Collection.v[i].y);
        for (int i = 0; i < o->Polygon_Collection.n; i++)
            EXPECT_EQ(m.polygons[size_t(i)].point[2], o->Polygon_Collection.p[i].point[2]);
    }
    // The show's scaling brings the blob to its place above the vase, and its
    // keyframes animate it there.
    ScaleObjectPoints(root, 1);
    ScaleObjectPoints(root, 1);
    ScaleObjectTranslations(root, 1);
    EXPECT_EQ(250, root->child->baseMatrix.m[10]);
    EXPECT_EQ(20 << 8, AnimationLength(root->child));
    AnimateTree(root, 10 << 8);
    EXPECT_EQ(300, root->child->baseMatrix.m[10]);
    FreeObjectTree(root);
}

TEST(ForgeKit, ObjectToolDrawsAForgedTree) {
    TempFolder folder;
    const std::filesystem::path file = folder.path / "vase.eob", png = folder.path / "vase.png";
    WriteFile(file, WriteObjectTree(VaseAndBlob()));
    const CommandResult run = RunTool("object --file " + file.string() + " --png " + png.string() +
                                      " --angles 4 --frame 10 --program /nonexistent");
    ASSERT_EQ(0, run.exitCode) << run.output;
    RgbImage sheet;
    std::string error;
    ASSERT_TRUE(ReadPng(png.string(), sheet, error)) << error;
    // Four views side by side; each shows the object in colour over the dark
    // background, centred in its frame.
    for (int v = 0; v < 4; v++) {
        int lit = 0, coloured = 0;
        for (int y = 24; y < 224; y++)
            for (int x = 10 + 340 * v; x < 330 + 340 * v; x++) {
                const uint32_t c = sheet.pixels[size_t(y) * size_t(sheet.width) + size_t(x)];
                const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
                lit += r + g + b > 120;
                coloured += std::abs(r - b) > 40;
            }
        EXPECT_GT(lit, 3000) << v;
        EXPECT_GT(coloured, 1500) << v;
    }
    // Kept for looking at.
    std::filesystem::copy_file(png, TestOutputPath("forged-vase.png"),
                               std::filesystem::copy_options::overwrite_existing);

    const struct {
        const char* arguments;
        const char* message;
    } errors[] = {
        {" --angles 0", "--angles takes a count from 1 to 32"},
        {" --frame 21", "--frame 21 lies outside the keyframes (0..20)"},
        {" --palette nothing.col", "the data has no entry 'nothing.col'"},
    };
    for (const auto& e : errors) {
        const CommandResult bad = RunTool("object --file " + file.string() + " --png " + png.string() +
                                          " --program /nonexistent" + e.arguments);
        EXPECT_EQ(1, bad.exitCode) << e.arguments;
        EXPECT_NE(std::string::npos, bad.output.find(e.message)) << bad.output;
    }
}

TEST(ForgeKit, ObjectToolTakesTexturesFromTheData) {
    // The vase wears a chequered texture from a data file of its own; a
    // texture the data lacks, or one too short for the fillers, is reported
    // instead of ending the tool or being read past its end.
    TempFolder folder;
    const std::filesystem::path data = folder.path / "data", archive = folder.path / "data.dat";
    const std::filesystem::path file = folder.path / "vase.eob", png = folder.path / "vase.png";
    std::filesystem::create_directories(data);
    std::vector<uint8_t> checker(768 + 65536);
    for (int i = 0; i < 256; i++) {
        checker[3 * size_t(i)] = uint8_t(i % 64);
        checker[3 * size_t(i) + 1] = uint8_t(i < 128 ? 10 : 50);
        checker[3 * size_t(i) + 2] = uint8_t(63 - i % 64);
    }
    checker[0] = checker[1] = checker[2] = 0;  // the background
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++)
            checker[768 + size_t(v) * 256 + size_t(u)] = uint8_t(((u / 32 + v / 32) % 2) * 128 + 64);
    WriteFile(data / "checker.raw", checker);
    WriteFile(data / "short.raw", std::vector<uint8_t>(768 + 64000, 1));
    const CommandResult pack = RunTool("data pack " + data.string() + " -o " + archive.string());
    ASSERT_EQ(0, pack.exitCode) << pack.output;
    const struct {
        const char* texture;
        const char* output;
        int exitCode;
    } cases[] = {
        {"D:\\ART\\MARBLE.PIC", "needs the texture 'MARBLE.raw', which the data lacks", 1},
        {"c:\\art\\short.pic", "the texture 'short.raw' holds 64768 bytes", 1},
        {"c:\\art\\checker.pic", "AffineTextureFill", 0},
    };
    for (const auto& c : cases) {
        std::vector<MeshNode> tree = VaseAndBlob();
        tree[0].materials[0] = MakeDefMaterial(0x01, 0, 1, 0, 32, c.texture, 256, 256);
        WriteFile(file, WriteObjectTree(tree));
        const CommandResult run = RunTool("object --file " + file.string() + " --png " + png.string() +
                                          " --palette checker.raw --program " + archive.string());
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.output)) << run.output;
    }
    // Both squares of the chequer show on the vase.
    RgbImage sheet;
    std::string error;
    ASSERT_TRUE(ReadPng(png.string(), sheet, error)) << error;
    int green = 0, dark = 0;
    for (uint32_t c : sheet.pixels) {
        green += (c >> 8 & 255) > 180;
        dark += (c >> 8 & 255) > 30 && (c >> 8 & 255) < 60;
    }
    EXPECT_GT(green, 2000);
    EXPECT_GT(dark, 2000);
    std::filesystem::copy_file(png, TestOutputPath("forged-textured-vase.png"),
                               std::filesystem::copy_options::overwrite_existing);
}

// ---- camera paths ---------------------------------------------------------------

namespace {

// Twice round a tower, rising, then in close: the y angle runs on past a
// whole turn.
std::vector<CameraKey> OrbitKeys(int samples) {
    std::vector<CameraKey> keys;
    const int turning = (samples - 1) * 7 / 8;
    AddOrbitKeys(keys, 0, turning, {0, 0, 0}, {0, 200, 0}, 0, 2, 2000, 2000, 300, 860);
    keys.push_back(AimedKey(samples - 1, {0, 940, -600}, {0, 200, 0}));
    return keys;
}

}  // namespace

TEST(ForgeKit, APathHasOneSampleAFrameAndPassesThroughItsKeys) {
    const int samples = RecordingTargetSamples("hy_cam.rec");
    ASSERT_EQ(5604, samples);
    const std::vector<CameraKey> keys = OrbitKeys(samples);
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(BuildRecording(keys, samples, {64, 48}, path, error)) << error;
    ASSERT_EQ(size_t(samples), path.size());
    for (const CameraKey& k : keys) {
        const MotionSample& s = path[size_t(k.frame)];
        EXPECT_EQ(std::lround(k.position.x), s.x);
        EXPECT_EQ(std::lround(k.position.y), s.y);
        EXPECT_EQ(std::lround(k.position.z), s.z);
    }
    // The camera goes round twice: its y angle ends two turns on, and the
    // orbit keeps its radius between the keys (but for the first and last
    // stretch, which start and stop).
    ASSERT_EQ(34u, keys.size());
    EXPECT_NEAR(path.front().angleY - 2 * 4096, path[size_t(keys[32].frame)].angleY, 2);
    for (int f = keys[1].frame; f < keys[31].frame; f++)
        EXPECT_NEAR(2000, std::hypot(path[size_t(f)].x, path[size_t(f)].z), 3) << f;
    const RecordingSteps steps = LargestSteps(path);
    EXPECT_LE(steps.position, 64);
    EXPECT_LE(steps.angle, 48);
    EXPECT_GT(steps.angle, 0);
    // Bytes: 12 per sample, and back again.
    const std::vector<uint8_t> bytes = RecordingBytes(path);
    ASSERT_EQ(size_t(samples) * 12, bytes.size());
    const std::vector<MotionSample> again = DecodeMotionSamples(bytes.data(), bytes.size());
    ASSERT_EQ(path.size(), again.size());
    EXPECT_EQ(0, std::memcmp(path.data(), again.data(), path.size() * sizeof(MotionSample)));
}

TEST(ForgeKit, APathThatBreaksItsRulesIsRefused) {
    const int n = RecordingTargetSamples("sh_proj2.rec");
    ASSERT_EQ(1192, n);
    struct Case {
        const char* name;
        std::vector<CameraKey> keys;
        StepLimit limit;
        const char* message;
    };
    const Vec3 o{0, 0, 0}, far{0, 0, 1000};
    const Case cases[] = {
        {"too fast", {AimedKey(0, o, far), AimedKey(n - 1, {40000 / 2, 0, 0}, far)}, {12, 48}, "moves by"},
        {"turns too fast", {TurnedKey(0, o, 0, 0), TurnedKey(n - 1, o, 0, 30000)}, {64, 30}, "angle y moves by"},
        {"short of the end", {AimedKey(0, o, far), AimedKey(n - 2, o, far)}, {}, "to frame 1191"},
        {"not from 0", {AimedKey(1, o, far), AimedKey(n - 1, o, far)}, {}, "from frame 0"},
        {"backwards",
         {AimedKey(0, o, far), AimedKey(500, o, far), AimedKey(400, o, far), AimedKey(n - 1, o, far)},
         {},
         "key 2"},
        {"mixed", {AimedKey(0, o, far), TurnedKey(n - 1, o, 0, 0)}, {}, "mixes"},
        {"one key", {AimedKey(0, o, far)}, {}, "two keys"},
        {"off the 16-bit range",
         {AimedKey(0, o, far), AimedKey(600, {40000, 0, 0}, far), AimedKey(n - 1, o, far)},
         {500, 48},
         "16-bit"},
    };
    for (const Case& c : cases) {
        std::vector<MotionSample> path;
        std::string error;
        EXPECT_FALSE(BuildRecording(c.keys, n, c.limit, path, error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << ": " << error;
    }
    // The step that is exactly the limit passes; one unit more fails, naming the frame.
    std::vector<MotionSample> path;
    std::string error;
    const std::vector<CameraKey> line = {TurnedKey(0, o, 0, 0), TurnedKey(10, {100, 0, 0}, 0, 0)};
    ASSERT_TRUE(BuildRecording(line, 11, {15, 10}, path, error)) << error;
    const int largest = LargestSteps(path).position;
    EXPECT_TRUE(BuildRecording(line, 11, {largest, 10}, path, error)) << error;
    EXPECT_FALSE(BuildRecording(line, 11, {largest - 1, 10}, path, error));
    EXPECT_NE(std::string::npos, error.find("frame 5: x moves by " + std::to_string(largest))) << error;
}

TEST(ForgeKit, AForgedPathPlaysBackThroughTheShowsPlayer) {
    // Forged, written, read by the show's reader and played: at every key the
    // camera stands at the key's place with its target in the middle of the
    // screen.
    const int samples = RecordingTargetSamples("end_cam.rec");
    const std::vector<CameraKey> keys = {
        AimedKey(0, {-3000, 800, -2500}, {0, 100, 0}), AimedKey(900, {2500, 400, -1500}, {200, 0, 300}),
        AimedKey(1800, {1200, 1500, 2600}, {0, 300, 0}, 200), AimedKey(samples - 1, {-400, 200, 900}, {0, 150, 0})};
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(BuildRecording(keys, samples, {}, path, error)) << error;
    std::vector<uint8_t> bytes = RecordingBytes(path);
    std::vector<MotionSample> read = DecodeMotionSamples(bytes.data(), bytes.size());
    ASSERT_EQ(size_t(samples), read.size());
    MotionRecording recording{0, 0, int32_t(read.size()), read.data()};

    MarkerTriangle marker;
    Object* object = marker.object;
    World* world = CreateWorld(0, 10, 10, 10);
    AddObject(world, object);
    for (const CameraKey& k : keys) {
        recording.frameIndex = k.frame;
        PlayMotionSample(world, &recording);
        const VectorLong camera = GetCameraPosition(world);
        EXPECT_NEAR(k.position.x, camera.x, 1);
        EXPECT_NEAR(k.position.z, camera.z, 1);
        EXPECT_EQ(int16_t(std::lround(k.roll)), GetCameraAngles(world).z);
        SetObjectPosition(object, int32_t(k.target.x), int32_t(k.target.y), int32_t(k.target.z));
        RecordedFills.clear();
        RenderWorld(world);
        ASSERT_EQ(1u, RecordedFills.size());
        // The angles are whole units: a unit is about 1/650 of the distance sideways.
        EXPECT_NEAR(159, RecordedFills[0].x[0], 3) << k.frame;
        EXPECT_NEAR(99, RecordedFills[0].y[0], 3) << k.frame;
    }
    DestroyWorld(world);
}

TEST(ForgeKit, OffCentreTargetPlacesTheSubjectWhereAsked) {
    // Aimed at the target the kit gives, the show's camera draws the subject
    // at the asked place, from above, level and below.
    MarkerTriangle marker;
    Object* object = marker.object;
    World* world = CreateWorld(0, 10, 10, 10);
    AddObject(world, object);
    const Vec3 subject{-800, 40, 500};
    struct Case {
        Vec3 camera;
        double dx, dy;
    } cases[] = {{{-800, 1800, -1500}, 80, -40},
                 {{2000, 300, 900}, -80, -40},
                 {{-900, -600, 3000}, 100, 60},
                 {{0, 0, -3000}, 0, 0}};
    for (const Case& c : cases) {
        std::vector<MotionSample> path;
        std::string error;
        const Vec3 target = OffCentreTarget(c.camera, subject, c.dx, c.dy);
        ASSERT_TRUE(BuildRecording({AimedKey(0, c.camera, target), AimedKey(1, c.camera, target)}, 2, {}, path, error))
            << error;
        MotionRecording recording{0, 0, 2, path.data()};
        PlayMotionSample(world, &recording);
        SetObjectPosition(object, int32_t(subject.x), int32_t(subject.y), int32_t(subject.z));
        RecordedFills.clear();
        RenderWorld(world);
        ASSERT_EQ(1u, RecordedFills.size());
        // The angles are whole units: a unit is about a third of a pixel here.
        EXPECT_NEAR(160 + c.dx, RecordedFills[0].x[0], 2) << c.dx << " " << c.dy;
        EXPECT_NEAR(100 - c.dy, RecordedFills[0].y[0], 2) << c.dx << " " << c.dy;
    }
    DestroyWorld(world);
}

TEST(ForgeKit, ClearanceFromTrianglesAndInsideClosedSurfaces) {
    const Vec3 a{0, 0, 0}, b{1000, 0, 0}, c{0, 1000, 0};
    struct Case {
        const char* name;
        Vec3 p;
        double distance;
    } cases[] = {
        {"above the face", {200, 300, 400}, 400},
        {"beyond edge a-b", {500, -300, 0}, 300},
        {"beyond the long edge", {600, 600, 0}, 200 * std::sqrt(0.5)},
        {"beyond corner b", {1300, -400, 0}, 500},
        {"beyond corner c", {0, 1000, -700}, 700},
        {"behind corner a", {-300, -400, 1200}, 1300},
    };
    for (const Case& k : cases) EXPECT_NEAR(k.distance, TriangleDistance(k.p, a, b, c), 1e-6) << k.name;
    // A triangle fallen to a line is still measured to its corners.
    EXPECT_NEAR(500, TriangleDistance({0, 500, 0}, a, b, b), 1e-6);

    // A cube of 12 triangles from 0 to 1000 on each axis.
    std::vector<Vec3> cube;
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    auto corner = [](int i) { return Vec3{i & 1 ? 1000.0 : 0, i & 2 ? 1000.0 : 0, i & 4 ? 1000.0 : 0}; };
    for (const auto& f : faces)
        for (int t : {1, 2})
            for (int k : {0, t, t + 1}) cube.push_back(corner(f[k]));
    struct Point {
        Vec3 p;
        bool inside;
    } points[] = {{{500, 500, 500}, true}, {{10, 990, 500}, true},    {{1001, 500, 500}, false},
                  {{-5, -5, -5}, false},   {{500, 2000, 500}, false}, {{999, 1, 999}, true}};
    for (const Point& q : points)
        EXPECT_EQ(q.inside, InsideSurface(q.p, cube)) << q.p.x << " " << q.p.y << " " << q.p.z;
}

TEST(ForgeKit, RecordingToolReportsAndDrawsAForgedPath) {
    TempFolder folder;
    const int samples = RecordingTargetSamples("cl_cam1.rec");
    std::vector<MotionSample> path;
    std::string error;
    ASSERT_TRUE(BuildRecording(OrbitKeys(samples), samples, {}, path, error)) << error;
    const std::filesystem::path file = folder.path / "cl_cam1.rec", png = folder.path / "path.png";
    WriteFile(file, RecordingBytes(path));
    const CommandResult run = RunTool("recording --file " + file.string() + " --png " + png.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("21876 bytes, 1823 samples (26.04 seconds)")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("warning")) << run.output;
    const RecordingSteps steps = LargestSteps(path);
    EXPECT_NE(std::string::npos, run.output.find("largest step: position " + std::to_string(steps.position) +
                                                 " (into frame " + std::to_string(steps.positionFrame) + ")"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("y           300 ..    940")) << run.output;
    RgbImage image;
    ASSERT_TRUE(ReadPng(png.string(), image, error)) << error;
    EXPECT_EQ(2 * 560 + 3 * 40, image.width);
    std::filesystem::copy_file(png, TestOutputPath("forged-path.png"),
                               std::filesystem::copy_options::overwrite_existing);

    // A file cut inside a sample, and one of another length than the show plays.
    std::vector<uint8_t> cut = RecordingBytes(path);
    cut.resize(cut.size() - 12 - 5);
    WriteFile(file, cut);
    const CommandResult short_ = RunTool("recording --file " + file.string());
    EXPECT_EQ(0, short_.exitCode);
    EXPECT_NE(std::string::npos, short_.output.find("1821 samples")) << short_.output;
    EXPECT_NE(std::string::npos, short_.output.find("7 bytes after the last whole sample")) << short_.output;
    EXPECT_NE(std::string::npos, short_.output.find("the show plays 1823 samples of cl_cam1.rec")) << short_.output;
    WriteFile(file, {});
    const CommandResult empty = RunTool("recording --file " + file.string() + " --png " + png.string());
    EXPECT_EQ(1, empty.exitCode);
    EXPECT_NE(std::string::npos, empty.output.find("an empty recording has no path to draw")) << empty.output;
}
