// The TDDD importer: files written here (a cube with its edges in mixed
// directions, coplanar faces, brushes, a small tree with keyframes, broken
// files) through the reader and the converter, and through the import tool
// and the object tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "command.h"
#include "engine/objectfile.h"
#include "iff_fixture.h"
#include "import/iff.h"
#include "import/tddd.h"
#include "reader_fixtures.h"

namespace {

namespace fs = std::filesystem;

using Vec = std::array<double, 3>;

// Values are stored as 16.16 fixed point: v·65536, rounded and passed through int32 so negatives
// keep two's-complement bits. For example, -1 is written as 0xFFFF0000.
void PutFract(Bytes& b, double v) { PutU32(b, uint32_t(int32_t(std::lround(v * 65536)))); }
// A vector is written as x, y, z, three fixed-point words or 12 bytes.
void PutVec(Bytes& b, const Vec& v) {
    for (double c : v) PutFract(b, c);
}

// Desc is what DescBytes writes for one object. Edges are pairs of point indices and faces are
// triples of edge indices. Chunks are appended raw after the standard ones, and children are
// nested inside.
struct Desc {
    std::string name;
    Vec axes[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec position{};
    std::vector<Vec> points;
    std::vector<std::array<int, 2>> edges;
    std::vector<std::array<int, 3>> faces;  // edge indices
    bool phong = false;
    std::vector<Bytes> chunks;  // more chunks (brushes, cells)
    std::vector<Desc> children;
};

// DescBytes writes a DESC marker with length 0, then the NAME, AXIS, POSI, PNTS, EDGE, FACE and
// PRP2 chunks, then the extra chunks, each child's own DESC…TOBJ block, and a closing TOBJ with
// length 0. Nesting is shown by the DESC/TOBJ pairs, not by lengths.
Bytes DescBytes(const Desc& d) {
    Bytes out;
    PutId(out, "DESC");
    PutU32(out, 0);
    // The name goes into a fixed 18-byte field padded with zeros.
    Bytes name(18, 0);
    std::copy(d.name.begin(), d.name.end(), name.begin());
    Bytes axis, position, points, edges, faces;
    for (const Vec& a : d.axes) PutVec(axis, a);
    PutVec(position, d.position);
    // Each table is a 16-bit count followed by its elements.
    PutU16(points, uint32_t(d.points.size()));
    for (const Vec& p : d.points) PutVec(points, p);
    PutU16(edges, uint32_t(d.edges.size()));
    for (const auto& e : d.edges) PutU16(edges, e[0]), PutU16(edges, e[1]);
    PutU16(faces, uint32_t(d.faces.size()));
    for (const auto& f : d.faces) PutU16(faces, f[0]), PutU16(faces, f[1]), PutU16(faces, f[2]);
    // PRP2 is eight bytes, and the phong flag sits in byte 6.
    for (const Bytes& c : {Chunk("NAME", name), Chunk("AXIS", axis), Chunk("POSI", position), Chunk("PNTS", points),
                           Chunk("EDGE", edges), Chunk("FACE", faces), Chunk("PRP2", {0, 0, 0, 0, 0, 0, d.phong, 0})})
        out.insert(out.end(), c.begin(), c.end());
    for (const Bytes& c : d.chunks) out.insert(out.end(), c.begin(), c.end());
    for (const Desc& child : d.children) {
        const Bytes c = DescBytes(child);
        out.insert(out.end(), c.begin(), c.end());
    }
    PutId(out, "TOBJ");
    PutU32(out, 0);
    return out;
}

// TdddFile wraps the description in an "OBJ " chunk whose length is the real size, inside a FORM
// of type TDDD.
Bytes TdddFile(const Desc& root) {
    const Bytes desc = DescBytes(root);
    Bytes obj;
    PutId(obj, "OBJ ");
    PutU32(obj, uint32_t(desc.size()));
    obj.insert(obj.end(), desc.begin(), desc.end());
    return Form("TDDD", {obj});
}

// A BRS5 chunk holds: type, wrap, origin, three unit axes, size, 70 zero bytes, a one-byte name
// length and the name with no terminator.
Bytes Brush(uint16_t type, uint16_t wrap, const Vec& origin, const Vec& size, const std::string& name) {
    Bytes b;
    PutU16(b, type);
    PutU16(b, wrap);
    PutVec(b, origin);
    for (const Vec& a : {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}}) PutVec(b, a);
    PutVec(b, size);
    b.insert(b.end(), 70, 0);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return Chunk("BRS5", b);
}

// An ANID chunk holds: frame number, origin, three axes and a scale of (1, 1, 1).
Bytes Cell(int32_t number, const Vec& origin, const Vec (&axes)[3]) {
    Bytes b;
    PutU32(b, uint32_t(number));
    PutVec(b, origin);
    for (const Vec& a : axes) PutVec(b, a);
    PutVec(b, {1, 1, 1});
    return Chunk("ANID", b);
}

// Triangles given by their points become edges (each listed once, in the
// direction `flip` picks) and faces naming them in a rotated order.
void AddTriangles(Desc& d, const std::vector<std::array<int, 3>>& triangles, int seed) {
    // Keys are (smaller, larger) point pairs, so the two faces sharing an edge find the same edge
    // index.
    std::map<std::pair<int, int>, int> edgeOf;
    for (size_t t = 0; t < triangles.size(); t++) {
        std::array<int, 3> face;
        for (int k = 0; k < 3; k++) {
            int a = triangles[t][k], b = triangles[t][(k + 1) % 3];
            const auto key = std::minmax(a, b);
            auto found = edgeOf.find(key);
            if (found == edgeOf.end()) {
                // Example: a = 0, b = 1, seed 0 gives 0·7 + 1·3 + 0 = 3, which is odd, so the edge
                // is stored as {1, 0}, against the walk.
                const bool flip = (a * 7 + b * 3 + seed) % 2;
                d.edges.push_back(flip ? std::array<int, 2>{b, a} : std::array<int, 2>{a, b});
                found = edgeOf.emplace(key, int(d.edges.size() - 1)).first;
            }
            // The edge for step k goes into slot (k + t + seed) % 3. For triangle 1, step 0, seed
            // 0 that is slot 1, so faces never list edges in walking order and the converter must
            // chain them itself.
            face[size_t((k + t + size_t(seed)) % 3)] = found->second;
        }
        d.faces.push_back(face);
    }
}

// Twelve triangles, two for each side of the cube. Each names points by index, with bits 4, 2 and
// 1 choosing x, y and z.
const std::vector<std::array<int, 3>> kCubeTriangles = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},
                                                        {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},
                                                        {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};

Desc Cube(int seed) {
    Desc d;
    d.name = "cube";
    // Bit 4 of i gives x, bit 2 gives y and bit 1 gives z. For example, point 5 is (1, -1, 1).
    for (int i = 0; i < 8; i++) d.points.push_back({i & 4 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 1 ? 1.0 : -1.0});
    std::vector<std::array<int, 3>> triangles = kCubeTriangles;
    // Another file order: faces listed from the back, some of them wound the other way.
    if (seed) {
        std::reverse(triangles.begin(), triangles.end());
        // After the reverse, triangles 0, 3, 6 and 9 get their first two points swapped, which
        // turns those four the other way round.
        for (size_t i = 0; i < triangles.size(); i += 3) std::swap(triangles[i][0], triangles[i][1]);
    }
    AddTriangles(d, triangles, seed);
    return d;
}

// Imported frees the converted tree on destruction. fault says why parsing or conversion stopped
// when tree stays null.
struct Imported {
    Object* tree = nullptr;
    ImportFault fault;
    ~Imported() { FreeObjectTree(tree); }
};

// This source reports every brush as unreadable.
BrushSource NoBrushes() {
    return [](const std::string&, BrushHeader&) { return false; };
}

void Import(const Bytes& file, Imported& out, uint32_t flags = IOF_MakeNormals | IOF_MakeCornerNormals,
            const ObjOpts* options = nullptr, const BrushSource& brushes = NoBrushes()) {
    TdddDesc root;
    // ConvertTddd runs only after ParseTddd succeeds. Otherwise tree stays null and the fault
    // comes from the parse.
    if (ParseTddd(file, root, out.fault)) out.tree = ConvertTddd(root, flags, options, brushes, out.fault);
}

// Every directed edge of a closed surface appears once, and its reverse once.
void ExpectConsistentWinding(const Object* o) {
    // On a closed surface with one consistent winding, each directed edge is used once and its
    // reverse once. A single face wound the other way makes some direction count twice.
    std::map<std::pair<int, int>, int> directed;
    for (int32_t i = 0; i < o->Polygon_Collection.n; i++) {
        const DefPolygon& p = o->Polygon_Collection.p[i];
        for (int k = 0; k < 3; k++) directed[{p.point[k], p.point[(k + 1) % 3]}]++;
    }
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "->" << edge.second;
    }
}

// Winding returns the sign (-1, 0 or 1) of each component of (b − a) × (c − a), so it can be
// compared with a normal's direction whatever its length. Multiplying by (fabs > 0) turns
// copysign's ±1 into 0 for a zero component.
VectorLong Winding(const Object* o, const DefPolygon& p) {
    const VectorLong* v = o->Point_Collection.v;
    const VectorLong a = v[p.point[0]], b = v[p.point[1]], c = v[p.point[2]];
    const double u[3] = {double(b.x - a.x), double(b.y - a.y), double(b.z - a.z)};
    const double w[3] = {double(c.x - a.x), double(c.y - a.y), double(c.z - a.z)};
    return {int32_t(std::copysign(1, u[1] * w[2] - u[2] * w[1]) * (std::fabs(u[1] * w[2] - u[2] * w[1]) > 0)),
            int32_t(std::copysign(1, u[2] * w[0] - u[0] * w[2]) * (std::fabs(u[2] * w[0] - u[0] * w[2]) > 0)),
            int32_t(std::copysign(1, u[0] * w[1] - u[1] * w[0]) * (std::fabs(u[0] * w[1] - u[1] * w[0]) > 0))};
}

TEST(TdddImport, ACubeGetsOneWindingSixNormalsAndDiagonalCornerNormals) {
    for (int seed : {0, 1}) {
        SCOPED_TRACE(seed ? "faces reversed, some wound the other way" : "file order");
        Imported cube;
        // With seed 1 the converter gets reversed face order, rotated edge slots and four
        // triangles wound backwards, yet it must produce the same consistent result.
        Import(TdddFile(Cube(seed)), cube);
        ASSERT_TRUE(cube.tree) << cube.fault.message;
        const Object* o = cube.tree;
        EXPECT_EQ(o->Point_Collection.n, 8);
        EXPECT_EQ(o->Polygon_Collection.n, 12);
        ExpectConsistentWinding(o);
        // Two coplanar triangles per side share its normal.
        ASSERT_EQ(o->Normal_Collection.n, 6);
        int outward = 0;
        for (int32_t i = 0; i < 12; i++) {
            const DefPolygon& p = o->Polygon_Collection.p[i];
            ASSERT_GE(p.normal, 0);
            const VectorLong n = o->Normal_Collection.v[p.normal];
            const VectorLong w = Winding(o, p);
            // A cube side's normal is ±255 on one axis and 0 on the others, so dividing by 255
            // gives its sign, which must match the winding's cross product.
            EXPECT_EQ(VectorLong({n.x / 255, n.y / 255, n.z / 255}).x, w.x);
            EXPECT_EQ(n.y / 255, w.y);
            EXPECT_EQ(n.z / 255, w.z);
            EXPECT_EQ(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 255);
            const VectorLong corner = o->Point_Collection.v[p.point[0]];
            // The cube is centred on the origin, so a face's corner dotted with its normal is
            // positive exactly when the normal points outward.
            outward += (int64_t(n.x) * corner.x + int64_t(n.y) * corner.y + int64_t(n.z) * corner.z) > 0;
        }
        EXPECT_TRUE(outward == 0 || outward == 12) << "all normals point the same way";
        // Every corner touches three sides: (±147, ±147, ±147), the sign of its point's, or all opposite.
        ASSERT_EQ(o->CornerNormal_Collection.n, 8);
        // If every face normal points inward, each corner normal is expected on the opposite side
        // as well.
        const int sign = outward ? 1 : -1;
        for (int i = 0; i < 8; i++) {
            const VectorLong c = o->CornerNormal_Collection.v[i], p = o->Point_Collection.v[i];
            // Three unit axis normals averaged and scaled to length 255 give 255/√3 ≈ 147.2 per
            // component, stored as 147.
            EXPECT_EQ(c.x, sign * (p.x > 0 ? 147 : -147)) << i;
            EXPECT_EQ(c.y, sign * (p.y > 0 ? 147 : -147)) << i;
            EXPECT_EQ(c.z, sign * (p.z > 0 ? 147 : -147)) << i;
        }
    }
}

// The same cube is converted three ways: plain, with polygons flipped, and with only normals
// flipped.
TEST(TdddImport, FlipOptionsReverseTheWindingAndTheNormals) {
    Imported plain, flipped, normalsFlipped;
    Import(TdddFile(Cube(0)), plain);
    Import(TdddFile(Cube(0)), flipped, IOF_MakeNormals | IOF_MakeFlippedPolygons);
    Import(TdddFile(Cube(0)), normalsFlipped, IOF_MakeNormals | IOF_MakeFlippedNormals);
    ASSERT_TRUE(plain.tree && flipped.tree && normalsFlipped.tree);
    ExpectConsistentWinding(flipped.tree);
    for (int32_t i = 0; i < 12; i++) {
        const DefPolygon& a = plain.tree->Polygon_Collection.p[i];
        const DefPolygon& b = flipped.tree->Polygon_Collection.p[i];
        EXPECT_EQ(std::set<int>(a.point, a.point + 3), std::set<int>(b.point, b.point + 3));
        const VectorLong na = plain.tree->Normal_Collection.v[a.normal];
        const VectorLong nb = flipped.tree->Normal_Collection.v[b.normal];
        const VectorLong nf =
            normalsFlipped.tree->Normal_Collection.v[normalsFlipped.tree->Polygon_Collection.p[i].normal];
        // Flipped polygons keep their three points but are wound the other way, so the normal is
        // negated. Flipped normals are negated while the point order stays as in the plain import.
        EXPECT_EQ(nb.x + na.x, 0);
        EXPECT_EQ(nb.z + na.z, 0);
        EXPECT_EQ(nf.y + na.y, 0);
        EXPECT_EQ(std::vector<int>(a.point, a.point + 3),
                  std::vector<int>(normalsFlipped.tree->Polygon_Collection.p[i].point,
                                   normalsFlipped.tree->Polygon_Collection.p[i].point + 3));
    }
    EXPECT_EQ(flipped.tree->CornerNormal_Collection.n, 0) << "no corner normals asked for";
}

// Four triangles fan around centre point 4 in the plane z = 0. Being coplanar they share one
// normal, and point 4 touches only these faces, so its corner normal equals that normal.
TEST(TdddImport, CoplanarFacesShareOneNormalWhichIsTheirCornerNormal) {
    Desc d;
    d.name = "tiles";
    d.points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}};
    AddTriangles(d, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, 1);
    Imported tiles;
    Import(TdddFile(d), tiles);
    ASSERT_TRUE(tiles.tree) << tiles.fault.message;
    const Object* o = tiles.tree;
    ASSERT_EQ(o->Normal_Collection.n, 1);
    const VectorLong n = o->Normal_Collection.v[0];
    EXPECT_EQ(std::abs(n.z), 255);
    for (int i = 0; i < 4; i++) EXPECT_EQ(o->Polygon_Collection.p[i].normal, 0);
    const VectorLong centre = o->CornerNormal_Collection.v[4];
    EXPECT_EQ(centre.x, n.x);
    EXPECT_EQ(centre.y, n.y);
    EXPECT_EQ(centre.z, n.z);
}

TEST(TdddImport, AnEdgeOfThreeFacesIsReportedAndTheConversionGoesOn) {
    Desc d;
    d.name = "fin";
    d.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    // The first triangle's step from 0 to 1 creates edge 0, and all three triangles use the pair
    // 0–1. The converter prints the overload on stdout and still keeps all three polygons.
    AddTriangles(d, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 0);
    testing::internal::CaptureStdout();
    Imported fin;
    Import(TdddFile(d), fin);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fin.tree) << fin.fault.message;
    EXPECT_EQ(fin.tree->Polygon_Collection.n, 3);
    EXPECT_EQ(out, "Error, edge 0 is connected to more than 2 polys (0, 1, 2)\n");
}

// FixedBrush fakes a brush reader: names containing "missing" fail, and any other name gets a
// width × height image with every pixel set to 1.
BrushSource FixedBrush(int width, int height) {
    return [=](const std::string& name, BrushHeader& brush) {
        if (name.find("missing") != std::string::npos) return false;
        brush.width = width;
        brush.height = height;
        brush.pixels.assign(size_t(width) * height, 1);
        return true;
    };
}

// Two squares across the brush's y axis: the one inside 0..1 takes the flat
// brush with its texture coordinates, the one partly outside keeps material
// 0. An environment map then goes to every polygon.
TEST(TdddImport, AFlatBrushMapsOnlyPolygonsInsideItsRange) {
    Desc d;
    d.name = "board";
    d.phong = true;
    // Points 0 to 3 have y 0.5, inside the brush's y range 0..1. Point 5 has y 1.5, so triangles 2
    // and 3, which use it, stay on material 0.
    d.points = {{0, 0.5, 0}, {2, 0.5, 0}, {2, 0.5, 1}, {0, 0.5, 1}, {0, 0.5, 2}, {2, 1.5, 2}};
    AddTriangles(d, {{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 4}}, 0);
    d.chunks = {Brush(0, 0, {0, 0, 0}, {2, 1, 1}, "DH0:brushes/wood.ilbm")};
    // These options are named after the object, so the base material takes color 40 and
    // specularity 128 while rangesize keeps its default 128.
    ObjOpts options = DefaultObjOpts();
    options.color = 40;
    options.specularity = 128;
    std::strcpy(options.name, "board");
    Imported board;
    Import(TdddFile(d), board, IOF_MakeNormals, &options, FixedBrush(256, 32));
    ASSERT_TRUE(board.tree) << board.fault.message;
    const Object* o = board.tree;
    ASSERT_EQ(o->DefMaterial_Collection.n, 2);
    const DefMaterial& base = o->DefMaterial_Collection.m[0];
    const DefMaterial& wood = o->DefMaterial_Collection.m[1];
    EXPECT_EQ(base.flags, 0x02);
    EXPECT_EQ(base.color, 40);
    EXPECT_EQ(base.specularity, 128);
    EXPECT_EQ(base.rangesize, 128);
    EXPECT_EQ(wood.flags, 0x03);
    EXPECT_STREQ(wood.textureName, "DH0:brushes/wood.ilbm");
    EXPECT_EQ(wood.texture_width, 256);
    EXPECT_EQ(wood.texture_height, 32);
    EXPECT_EQ(wood.color, 40);
    for (int i = 0; i < 4; i++) EXPECT_EQ(o->Polygon_Collection.p[i].material, i < 2 ? 1 : 0) << i;
    // Corner (2, 0.5, 1) of the brush of size (2, 1, 1): u = 256, v = 32 · (1 − 1) = 0; corner (0, 0.5, 0): 0, 32.
    for (int i = 0; i < 2; i++) {
        const DefPolygon& p = o->Polygon_Collection.p[i];
        for (int k = 0; k < 3; k++) {
            const VectorLong v = o->Point_Collection.v[p.point[k]];
            EXPECT_NEAR(p.uv[k][0], v.x > 0 ? 256 : 0, 1) << i << " " << k;
            EXPECT_NEAR(p.uv[k][1], v.z > 0 ? 0 : 32, 1) << i << " " << k;
        }
    }

    // A type 4 brush is added and the import runs with no options. The new brush becomes material
    // 2 and is then applied to all four polygons, replacing the flat brush on the first two.
    d.chunks.push_back(Brush(4, 0, {0, 0, 0}, {1, 1, 1}, "chrome.ilbm"));
    Imported shiny;
    Import(TdddFile(d), shiny, 0, nullptr, FixedBrush(256, 256));
    ASSERT_TRUE(shiny.tree) << shiny.fault.message;
    EXPECT_EQ(shiny.tree->DefMaterial_Collection.m[2].flags, 0x06);
    for (int i = 0; i < 4; i++) EXPECT_EQ(shiny.tree->Polygon_Collection.p[i].material, 2);
}

// With wrap 2 the points lie at radius 1 around the z axis, and every polygon takes material 1,
// whatever its range.
TEST(TdddImport, ACylindricalBrushTakesEveryPolygon) {
    Desc d;
    d.name = "can";
    d.points = {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 0}, {-1, 0, 1}};
    AddTriangles(d, {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}}, 0);
    d.chunks = {Brush(0, 2, {0, 0, 0}, {1, 1, 1}, "label.ilbm")};
    Imported can;
    Import(TdddFile(d), can, 0, nullptr, FixedBrush(256, 64));
    ASSERT_TRUE(can.tree) << can.fault.message;
    for (int i = 0; i < 4; i++) {
        const DefPolygon& p = can.tree->Polygon_Collection.p[i];
        EXPECT_EQ(p.material, 1);
        for (int k = 0; k < 3; k++) {
            const VectorLong v = can.tree->Point_Collection.v[p.point[k]];
            // u = atan2(x, y) / 2π · 256: (1, 0) a quarter turn, (0, 1) none, (−1, 0) minus a quarter.
            EXPECT_NEAR(p.uv[k][0], v.x > 0 ? 64 : v.x < 0 ? -64 : 0, 1);
            // v is 64 at z = 0 and 0 at z = 1: the height of the size-1 range maps to the texture
            // counting down from its top.
            EXPECT_NEAR(p.uv[k][1], v.z > 0 ? 0 : 64, 1);
        }
    }
}

// body has the children arm and leg (leg written last, so first in the
// list); each frame and cell is stored relative to the parent's.
Desc SmallTree() {
    Desc body;
    body.name = "body";
    body.position = {1, 0, 0};
    body.points = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
    AddTriangles(body, {{0, 1, 2}}, 0);
    // quarterZ sends the x axis to y and the y axis to −x, a quarter turn about z.
    const Vec identity[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Vec quarterZ[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // The body moves one unit along z between frame 0 and frame 10.
    body.chunks = {Cell(0, {1, 0, 0}, identity), Cell(10, {1, 0, 1}, identity)};
    Desc arm;
    arm.name = "arm";
    arm.position = {3, 0, 0};
    // The arm's own x axis points along world y, so its point (3, 1, 0), one unit above its
    // position (3, 0, 0), is one unit along its own x.
    arm.axes[0] = {0, 1, 0};
    arm.axes[1] = {-1, 0, 0};
    arm.points = {{3, 1, 0}, {3, 0, 0}, {3, 0, 1}};
    AddTriangles(arm, {{0, 1, 2}}, 1);
    arm.chunks = {Cell(0, {3, 0, 0}, identity), Cell(10, {3, 0, 3}, quarterZ)};
    Desc leg;
    leg.name = "leg";
    leg.position = {1, -2, 0};
    leg.points = {{1, -2, 0}, {1, -3, 0}, {2, -3, 0}};
    AddTriangles(leg, {{0, 1, 2}}, 0);
    // arm is written first and leg last, so the converted child list starts with leg.
    body.children = {arm, leg};
    return body;
}

TEST(TdddImport, ATreeKeepsItsChildrenNewestFirstWithRelativeFramesAndKeyframes) {
    Imported tree;
    Import(TdddFile(SmallTree()), tree);
    ASSERT_TRUE(tree.tree) << tree.fault.message;
    const Object* body = tree.tree;
    ASSERT_TRUE(body->child);
    const Object* leg = body->child;
    ASSERT_TRUE(leg->next);
    const Object* arm = leg->next;
    EXPECT_EQ(body->next, nullptr);
    EXPECT_EQ(arm->next, nullptr);
    EXPECT_EQ(leg->Point_Collection.n, 3);
    // Base matrices: body at 1 (256 per unit), arm 2 further and turned a quarter about z, leg 2 down.
    const int32_t bodyExpected[12] = {256, 0, 0, 0, 256, 0, 0, 0, 256, 256, 0, 0};
    // Translations are relative to the parent at 256 per unit. The arm's (3, 0, 0) minus the
    // body's (1, 0, 0) gives 512 in x, and the leg's (1, −2, 0) minus it gives −512 in y.
    const int32_t armExpected[12] = {0, 256, 0, -256, 0, 0, 0, 0, 256, 512, 0, 0};
    const int32_t legExpected[12] = {256, 0, 0, 0, 256, 0, 0, 0, 256, 0, -512, 0};
    for (int i = 0; i < 12; i++) {
        EXPECT_NEAR(body->baseMatrix.m[i], bodyExpected[i], 1) << i;
        EXPECT_NEAR(arm->baseMatrix.m[i], armExpected[i], 1) << i;
        EXPECT_NEAR(leg->baseMatrix.m[i], legExpected[i], 1) << i;
    }
    // Points in each object's own frame: the arm's (3, 1, 0) is one unit along its own x axis.
    const VectorLong p = arm->Point_Collection.v[0];
    // Points use 65536 per unit, while matrices use 256 per unit.
    EXPECT_NEAR(p.x, 65536, 2);
    EXPECT_NEAR(p.y, 0, 2);
    // The body's point (2, 0, 0) less its position (1, 0, 0) is one unit, or 65536.
    EXPECT_NEAR(body->Point_Collection.v[1].x, 65536, 2);
    // Keyframes: the body's cells against nothing, the arm's against the body's cell at the same place.
    ASSERT_TRUE(body->keyframes && body->keyframes->Next && !body->keyframes->Next->Next);
    ASSERT_TRUE(arm->keyframes && arm->keyframes->Next && !arm->keyframes->Next->Next);
    EXPECT_EQ(leg->keyframes, nullptr);
    const Keyframe& b10 = *body->keyframes->Next;
    EXPECT_EQ(b10.frame, 10);
    // The body has no parent cell, so its frame-10 cell keeps its absolute position (1, 0, 1).
    EXPECT_NEAR(b10.position.x, 1, 1e-3);
    EXPECT_NEAR(b10.position.z, 1, 1e-3);
    const Keyframe& a0 = *arm->keyframes;
    const Keyframe& a10 = *arm->keyframes->Next;
    EXPECT_EQ(a0.frame, 0);
    // The arm's cell less the body's cell of the same frame: (3, 0, 0) − (1, 0, 0) = (2, 0, 0) at
    // frame 0, and (3, 0, 3) − (1, 0, 1) = (2, 0, 2) at frame 10.
    EXPECT_NEAR(a0.position.x, 2, 1e-3);
    EXPECT_NEAR(a0.angles.z, 0, 1e-3);
    EXPECT_NEAR(a10.position.x, 2, 1e-3);
    EXPECT_NEAR(a10.position.z, 2, 1e-3);
    EXPECT_NEAR(a10.angles.x, 0, 1e-3);
    EXPECT_NEAR(a10.angles.y, 0, 1e-3);
    EXPECT_NEAR(a10.angles.z, M_PI / 2, 1e-3);
    // The pose the engine builds from those angles is the cell's rotation.
    Object copy = *arm;
    AnimateObject(&copy, 10 * 256);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(copy.baseMatrix.m[i], armExpected[i], 1) << i;
}

TEST(TdddImport, VerboseModePrintsTheTreeAndTheSteps) {
    // TdddVerbose is a global flag. It is switched off again before any assertion, so a failure
    // cannot leave later tests verbose.
    TdddVerbose = true;
    testing::internal::CaptureStdout();
    Imported tree;
    Import(TdddFile(SmallTree()), tree);
    const std::string out = testing::internal::GetCapturedStdout();
    TdddVerbose = false;
    ASSERT_TRUE(tree.tree);
    // The tree dump shows body, then its child leg, then arm as leg's next, matching the
    // newest-first child list.
    EXPECT_NE(out.find("Tree:\nobj: body\nsub of body:\nobj: leg\nnext of leg:\nobj: arm\n\nEnd.\n"), std::string::npos)
        << out;
    // These steps are matched exactly as printed, spelling included.
    for (const char* step : {"New desc (child object)\n", "Name: arm\n", "Phong   = No\n", "tobj (end of subobj)\n",
                             "Read CellNo=10 :", "\nMake object points..\n", "Mk poly 4\n",
                             "\nMake object c-normals..\n", "Relateive. Cell 10 is:\n", "\n.. Make object done.\n"})
        EXPECT_NE(out.find(step), std::string::npos) << step;
}

// message only has to appear somewhere inside the fault's message.
struct Broken {
    const char* what;
    Bytes file;
    ImportFault::Kind kind;
    const char* message;  // a part of it
};

// Each entry breaks one thing in an otherwise valid cube file.
std::vector<Broken> BrokenFiles() {
    Desc cube = Cube(0);
    Desc badEdge = cube;
    // The cube has 8 points, indexed 0 to 7, so point 8 is one past the end.
    badEdge.edges[3][1] = 8;
    Desc badFace = cube;
    // The cube has 12 sides plus 6 diagonals, 18 edges indexed 0 to 17, so edge 18 is one past the
    // end.
    badFace.faces[11][2] = 18;
    Desc flat = cube;
    // A zero third axis leaves the axes spanning no volume.
    flat.axes[2] = {0, 0, 0};
    Desc nameless = cube;
    nameless.chunks = {Brush(0, 0, {0, 0, 0}, {1, 1, 1}, "")};
    Desc narrow = cube;
    narrow.chunks = {Brush(0, 0, {0, 0, 0}, {1, 1, 1}, "narrow.ilbm")};
    Desc missing = cube;
    missing.chunks = {Brush(0, 0, {0, 0, 0}, {1, 1, 1}, "missing.ilbm")};
    Desc sizeless = cube;
    sizeless.chunks = {Brush(0, 0, {0, 0, 0}, {1, 0, 1}, "wood.ilbm")};
    Desc shortPoints = cube;
    Bytes nine;
    // This extra PNTS chunk claims 9 points but holds none, and it follows the valid one.
    PutU16(nine, 9);
    shortPoints.chunks = {Chunk("PNTS", nine)};

    Bytes cut = TdddFile(cube);
    const Bytes points = Chunk("PNTS", {});
    // The file is cut 20 bytes after the first PNTS id: its 8-byte header plus 12 bytes. The
    // chunk's declared length then runs past the end.
    cut.resize(size_t(std::search(cut.begin(), cut.end(), points.begin(), points.begin() + 4) - cut.begin()) + 20);
    Bytes noTobj = TdddFile(cube);
    // Dropping the last 8 bytes removes the closing TOBJ id and length.
    noTobj.resize(noTobj.size() - 8);
    Bytes noDesc = TdddFile(cube);
    // Offset 20 follows the FORM header (12 bytes) and the OBJ header (8 bytes), so the DESC id
    // itself is replaced.
    std::copy_n("DESK", 4, noDesc.begin() + 20);
    Bytes notObj = TdddFile(cube);
    // Offset 12 is the OBJ chunk's id, right after FORM, its size and TDDD.
    std::copy_n("OBJX", 4, notObj.begin() + 12);
    return {
        {"no FORM", {'L', 'I', 'S', 'T', 0, 0, 0, 0}, ImportFault::Fatal, "No FORM"},
        {"another form", Form("ILBM", {}), ImportFault::Fatal, "No TDDD"},
        {"no OBJ", notObj, ImportFault::Fatal, "No OBJ"},
        {"no DESC", noDesc, ImportFault::Fatal, "No OBJ"},
        {"an edge beyond the points", TdddFile(badEdge), ImportFault::Fatal,
         "edge 3 of object 'cube' names point 8 of 8"},
        {"a face beyond the edges", TdddFile(badFace), ImportFault::Fatal,
         "face 11 of object 'cube' names edge 18 of 18"},
        {"a count larger than its chunk", TdddFile(shortPoints), ImportFault::Fatal,
         "the PNTS chunk holds fewer elements than its count"},
        {"a chunk past the end", cut, ImportFault::Fatal, "runs past the end of the file"},
        {"no TOBJ", noTobj, ImportFault::Fatal, "the file ends inside the description of 'cube'"},
        {"300 levels", TdddNested(300), ImportFault::Fatal, "nest deeper than 256 levels"},
        {"flat axes", TdddFile(flat), ImportFault::Fatal, "the axes of object 'cube' span no volume"},
        {"a brush without a name", TdddFile(nameless), ImportFault::GU, "no brushname"},
        {"a brush 128 wide", TdddFile(narrow), ImportFault::Assertion, "bh.width==256"},
        {"a brush that cannot be read", TdddFile(missing), ImportFault::Fatal,
         "brush read error2\n name : missing.ilbm \n"},
        {"a brush of size 0", TdddFile(sizeless), ImportFault::Fatal, "brush 'wood.ilbm' has a size of 0"},
    };
}

TEST(TdddImport, BrokenFilesGiveTheirMessage) {
    const BrushSource brushes = [](const std::string& name, BrushHeader& brush) {
        if (name.starts_with("missing")) return false;
        // Names starting with "narrow" come back 128 wide, which triggers the width-256 assertion.
        // Every other readable brush is 256 wide.
        brush.width = name.starts_with("narrow") ? 128 : 256;
        brush.height = 8;
        brush.pixels.assign(size_t(brush.width) * 8, 0);
        return true;
    };
    for (const Broken& b : BrokenFiles()) {
        Imported result;
        Import(b.file, result, IOF_MakeNormals, nullptr, brushes);
        EXPECT_EQ(result.tree, nullptr) << b.what;
        EXPECT_EQ(result.fault.kind, b.kind) << b.what;
        EXPECT_NE(result.fault.message.find(b.message), std::string::npos) << b.what << ": " << result.fault.message;
    }
}

TEST(ImportTool, ImportThenObjectPolygonsShowsTheConvertedTree) {
    const fs::path dir = TempFolder("importtool");
    Desc root = SmallTree();
    Desc cube = Cube(1);
    // The brush spans −1..1 on each axis, the whole cube. Only CHECKER.ILBM is placed in the
    // --brushes folder, and the import succeeds with it.
    cube.chunks = {Brush(0, 0, {-1, -1, -1}, {2, 2, 2}, "C:\\ART\\CHECKER.ILBM")};
    root.children.push_back(cube);
    WriteBytes(dir / "tree.tddd", TdddFile(root));
    fs::create_directories(dir / "brushes");
    WriteBytes(dir / "brushes" / "CHECKER.ILBM", MakeIlbm(256, 16, 2, Bytes(256 * 16, 2), true));
    WriteBytes(dir / "opts.txt", Bytes{'c', 'u', 'b', 'e', '.', 'c', 'o', 'l', 'o', 'r', ':', ' ', '9', '\n'});

    const std::string out = (dir / "tree.eob").string();
    const CommandResult imported =
        RunTool("import " + (dir / "tree.tddd").string() + " --options " + (dir / "opts.txt").string() + " --brushes " +
                (dir / "brushes").string() + " -o " + out);
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    // Four objects: body, arm, leg and cube. Points are 3 + 3 + 3 + 8 = 17 and polygons are 1 + 1
    // + 1 + 12 = 15.
    EXPECT_NE(imported.output.find("4 objects, 17 points, 15 polygons"), std::string::npos) << imported.output;
    Bytes texture;
    ASSERT_TRUE(ReadWholeFile((dir / "CHECKER.raw").c_str(), texture)) << imported.output;
    // The .raw file is 768 bytes followed by the 256·16 pixels. Its last byte is a pixel from the
    // image filled with value 2.
    EXPECT_EQ(texture.size(), 768u + 256 * 16);
    EXPECT_EQ(texture.back(), 2);
    const CommandResult shown = RunTool("object --file " + out + " --polygons");
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    // Pre-order: body, then its children newest first: cube, leg, arm.
    std::istringstream lines(shown.output);
    std::string line;
    std::vector<std::string> nodes;
    std::map<std::pair<int, int>, int> cubeEdges;
    std::set<int> cubeNormals, cubeMaterials;
    while (std::getline(lines, line)) {
        if (line.find("node, depth") != std::string::npos) nodes.push_back(line);
        int i, a, b, c, n, m;
        // After the second node header, the lines belong to the cube, the first child in
        // pre-order.
        if (nodes.size() == 2 &&
            std::sscanf(line.c_str(), "    polygon %d: %d %d %d normal %d material %d", &i, &a, &b, &c, &n, &m) == 6) {
            cubeEdges[{a, b}]++, cubeEdges[{b, c}]++, cubeEdges[{c, a}]++;
            cubeNormals.insert(n);
            cubeMaterials.insert(m);
        }
    }
    ASSERT_EQ(nodes.size(), 4u) << shown.output;
    EXPECT_NE(nodes[0].find(
                  "node, depth 0: 3 points, 1 polygons, 1 face normals, 3 corner normals, 1 materials, 2 keyframes"),
              std::string::npos)
        << nodes[0];
    EXPECT_NE(
        nodes[1].find("depth 1: 8 points, 12 polygons, 6 face normals, 8 corner normals, 2 materials, 0 keyframes"),
        std::string::npos)
        << nodes[1];
    EXPECT_NE(
        nodes[3].find("depth 1: 3 points, 1 polygons, 1 face normals, 3 corner normals, 1 materials, 2 keyframes"),
        std::string::npos)
        << nodes[3];
    EXPECT_NE(shown.output.find("\n  polygon 0: 1 0 2 normal 0 material 0\n"), std::string::npos) << shown.output;
    // 12 triangles × 3 directed edges = 36, each distinct when the winding is consistent.
    ASSERT_EQ(cubeEdges.size(), 36u);
    for (const auto& [edge, count] : cubeEdges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(cubeEdges.count({edge.second, edge.first}), 1u) << "edge " << edge.first << "->" << edge.second;
    }
    EXPECT_EQ(cubeNormals, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(cubeMaterials, std::set<int>{1}) << "the brush spans the whole cube";
    // The range starts at the options file's color 9 and spans the default rangesize of 128, so it
    // ends at 9 + 128 − 1 = 136.
    EXPECT_NE(shown.output.find("colours 9..136, texture \"C:\\ART\\CHECKER.ILBM\" -> CHECKER.raw (256 x 16)"),
              std::string::npos)
        << shown.output;
    fs::remove_all(dir);
}

TEST(ImportTool, BrokenFilesPrintTheirMessageAndExitWithOne) {
    const fs::path dir = TempFolder("importbroken");
    const std::vector<Broken> broken = BrokenFiles();
    // This subset covers: no FORM, a bad edge, a cut chunk, deep nesting, a nameless brush, a
    // narrow brush and an unreadable brush.
    for (const Broken& b : {broken[0], broken[4], broken[7], broken[9], broken[11], broken[12], broken[13]}) {
        WriteBytes(dir / "bad.tddd", b.file);
        WriteBytes(dir / "narrow.ilbm", MakeIlbm(128, 2, 1, Bytes(256), false));
        const CommandResult r = RunTool("import " + (dir / "bad.tddd").string() + " -o " + (dir / "bad.eob").string());
        EXPECT_EQ(r.exitCode, 1) << b.what << ": " << r.output;
        std::string message = b.message;
        while (message.back() == '\n' || message.back() == ' ') message.pop_back();
        std::replace(message.begin(), message.end(), '\n', ' ');
        EXPECT_NE(r.output.find(message), std::string::npos) << b.what << ": " << r.output;
        EXPECT_FALSE(fs::exists(dir / "bad.eob")) << b.what;
    }
    const CommandResult none = RunTool("import " + (dir / "none.tddd").string() + " -o " + (dir / "x.eob").string());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("file " + (dir / "none.tddd").string() + " not found"), std::string::npos);
    WriteBytes(dir / "opts.txt", Bytes{'a', '.', 'b', '.', 'c', ':', '1', '\n'});
    // none.tddd does not exist, yet the options fault is what is reported, so the options file is
    // read before the model file.
    const CommandResult opts = RunTool("import " + (dir / "none.tddd").string() + " --options " +
                                       (dir / "opts.txt").string() + " -o " + (dir / "x.eob").string());
    EXPECT_EQ(opts.exitCode, 1);
    EXPECT_NE(opts.output.find("ReadObjOpts 2"), std::string::npos) << opts.output;
    fs::remove_all(dir);
}

TEST(TdddImport, ManySiblingObjectsKeepTheirOrder) {
    TdddDesc root;
    ImportFault fault;
    // 30000 siblings come back newest first: the one written last heads the list.
    ASSERT_TRUE(ParseTddd(TdddSiblings(30000), root, fault)) << fault.message;
    ASSERT_EQ(root.children.size(), 30000u);
    EXPECT_EQ(root.children.front().name, "last");
    EXPECT_EQ(root.children.back().name, "first");
}

TEST(ImportTool, ManySiblingObjectsGiveAnObjectFileTheReaderTakes) {
    // The importer, the writer and the reader take a list of siblings one
    // after the other, not one call deeper each.
    const fs::path dir = TempFolder("importwide");
    WriteBytes(dir / "wide.tddd", TdddSiblings(30000));
    const std::string out = (dir / "wide.eob").string();
    const CommandResult imported = RunTool("import " + (dir / "wide.tddd").string() + " -o " + out);
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    // 30001 counts the root plus its 30000 children.
    EXPECT_NE(imported.output.find("30001 objects, 0 points, 0 polygons"), std::string::npos) << imported.output;
    const CommandResult shown =
        RunCommand(std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool object --file " + out + " 2>&1 >/dev/null");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    fs::remove_all(dir);
}

TEST(TdddImport, ImportTdddEndsTheProgramOnAMissingFile) {
    // A file that cannot be opened ends the program with exit code 1.
    EXPECT_EXIT(ImportTddd("/nonexistent/x.tddd", 0, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
