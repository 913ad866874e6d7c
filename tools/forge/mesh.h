// The forge's modelling kit: triangle meshes built from code (boxes, lathes,
// sweeps and extrusions, smooth subdivision, surfaces of blended primitives),
// welded, given face and corner normals and turned into object-file nodes.
//
// Meshes are in the modeller's own units and orientation; MeshToNode scales
// them to engine units. A triangle's corners go counter-clockwise seen from
// outside: (p1 - p0) x (p2 - p0) points outward, which is the side the
// engine's back-face test keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "forge/object_writer.h"

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double f) { return {a.x * f, a.y * f, a.z * f}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 v);
// The unit vector along v; v itself when it is zero.
Vec3 Normalised(Vec3 v);
Vec3 Lerp(Vec3 a, Vec3 b, double t);

// A point of a two-dimensional outline: a lathe's profile (radius, height) or
// a sweep's cross-section (across, up).
struct Vec2 {
    double a = 0, b = 0;
};

struct MeshTriangle {
    int point[3];
    int material = 0;
    double uv[3][2] = {};  // texture coordinates of the corners, 0..1 across the texture
};

struct Mesh {
    std::vector<Vec3> points;
    std::vector<MeshTriangle> triangles;

    int AddPoint(Vec3 p);
    void AddTriangle(int p0, int p1, int p2, int material, const double (*uv)[2] = nullptr);
};

// ---- shapes -------------------------------------------------------------------

// An axis-aligned box of the given size centred on the origin; u and v run
// across each face.
Mesh MakeBox(Vec3 size, int material);

// A surface of revolution about the y axis: the profile (radius, height) from
// its first to its last point, turned through segments steps. A profile point
// of radius 0 becomes one pole point. u runs around, v along the profile. A
// profile going upwards with the radius on the outside faces outwards.
Mesh MakeLathe(const std::vector<Vec2>& profile, int segments, int material);

struct SweepOptions {
    bool closedPath = false;    // the path is a loop (no caps)
    bool capped = true;         // open paths: close both ends with the cross-section
    std::vector<double> scale;  // per path point, the cross-section's size (empty: 1)
    Vec3 up{0, 1, 0};           // where the cross-section's "up" points at the first path point
    int capMaterial = -1;       // −1: the sweep's material
};

// The closed cross-section, in (across, up) where across = up x along the
// path (for a path along +z with "up" +y: (x, y)), carried along the path
// without twisting (each frame turned from the one before as little as the
// path's bend asks); its winding is taken care of, the surface faces out
// either way. u runs around the section, v along the path.
Mesh MakeSweep(const std::vector<Vec2>& section, const std::vector<Vec3>& path, int material,
               const SweepOptions& options = {});

// The outline (counter-clockwise in x, y) pushed from z = 0 to z = depth
// (towards the viewer of the outline), with both ends closed.
Mesh MakeExtrusion(const std::vector<Vec2>& outline, double depth, int material);

// Triangles covering a simple polygon (counter-clockwise), by ear clipping:
// index triples into the outline, each counter-clockwise.
std::vector<int> TriangulateOutline(const std::vector<Vec2>& outline);

// ---- surfaces of blended primitives --------------------------------------------

// A signed field: negative inside, positive outside, about the distance to
// the surface near it. Primitives join with a smooth minimum over the blend
// distance; carved primitives cut away with the same smoothness.
struct BlobField {
    enum class Kind { Sphere, Ellipsoid, Capsule };
    struct Primitive {
        Kind kind;
        Vec3 a, b;           // centre (and second end of a capsule)
        Vec3 radii;          // ellipsoid: the three radii; sphere and capsule: x (and y at b for a capsule)
        bool carve = false;  // taken away instead of added
    };
    std::vector<Primitive> primitives;
    double blend = 0.2;

    void Sphere(Vec3 centre, double radius);
    void Ellipsoid(Vec3 centre, Vec3 radii);
    // A rod from a (radius ra) to b (radius rb) with round ends.
    void Capsule(Vec3 a, Vec3 b, double ra, double rb);
    // The last primitive added becomes a carved one.
    void Carve();

    double Value(Vec3 p) const;
    Vec3 Gradient(Vec3 p) const;
};

// The surface where field is 0 inside the box low..high, by marching
// tetrahedra over a grid of cubes of the given size; each point is drawn onto
// the surface and the triangles face outwards (towards growing values).
// Needs the field to be positive on the box's faces for a closed surface.
Mesh Polygonise(const std::function<double(Vec3)>& field, Vec3 low, Vec3 high, double cell, int material);
Mesh Polygonise(const BlobField& field, Vec3 low, Vec3 high, double cell, int material);

// ---- editing -----------------------------------------------------------------

// Points closer than tolerance become one (the first of them); triangles that
// lose a corner that way and points no triangle uses are dropped.
void Weld(Mesh& mesh, double tolerance);

// Loop subdivision, levels times: every triangle into four, points moved
// towards the smooth limit surface (borders stay on their curve). Weld first
// so that neighbouring triangles share their points.
void Subdivide(Mesh& mesh, int levels);

// Fewer triangles for the same shape: edges collapse one at a time, the one
// that moves the surface least (by the summed squared distances to the
// planes of the triangles around it) first, until at most target triangles
// are left or no edge can go without folding a triangle over or tearing the
// surface. Borders stay where they are as far as they can. Weld first.
// Texture coordinates stay with their corners.
void Simplify(Mesh& mesh, size_t target);

void Append(Mesh& mesh, const Mesh& part);
void Translate(Mesh& mesh, Vec3 offset);
void ScaleMesh(Mesh& mesh, Vec3 factors);  // a mirroring factor turns the triangles round as well
// Turns about the x, then the y, then the z axis (radians, the right-hand rule).
void RotateMesh(Mesh& mesh, Vec3 radians);
void FlipWinding(Mesh& mesh);

// The outward normal of a triangle (unit length; zero for a degenerate one).
Vec3 TriangleNormal(const Mesh& mesh, const MeshTriangle& triangle);

// ---- into object files ------------------------------------------------------------

struct NodeOptions {
    double units = 1;           // engine units per mesh unit
    double creaseDegrees = 40;  // neighbouring faces further apart than this keep their own corner normals
    double textureSize = 255;   // texels per 1.0 of u and v (255: the far edge stays on the texture's last texel)
    uint32_t flags = 0;
};

// The mesh as an object node: points in the file's 16.16 form, one face
// normal per triangle, corner normals (length 255: a component of 256 would
// fall one row past the phong texture's disc) smoothed over the faces that
// meet at a point within the crease angle; a point where faces meet at a
// sharper angle is split, one copy per smooth group.
MeshNode MeshToNode(const Mesh& mesh, const NodeOptions& options);

// A keyframe of a node's placement relative to its parent: position in
// engine units, angles in radians (x turned first).
Keyframe MakeKeyframe(int32_t frame, Vec3 position, Vec3 radians);
// The node placed at position (engine units) relative to its parent.
void PlaceNode(MeshNode& node, Vec3 position);
