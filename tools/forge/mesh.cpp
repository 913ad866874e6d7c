/*
 * Builds triangle meshes in several ways: boxes, lathes, sweeps and extrusions, and surfaces of
 * implicit fields cut into tetrahedra. It then edits them by welding, subdividing, simplifying and
 * transforming, and turns them into object-file nodes. A Mesh is a list of points plus triangles
 * that hold indices into it, each with a material and three per-corner texture coordinates. Every
 * builder grows the mesh through AddPoint and AddTriangle. Every editor that rebuilds the point
 * list renumbers the triangles to match, and DropUnusedPoints compacts what is left. MeshToNode
 * comes last: it splits points into smooth groups, scales everything to the file's integer units
 * and writes per-corner and per-face normals.
 */
#include "forge/mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "forge/procedural.h"

double Length(Vec3 v) { return std::sqrt(Dot(v, v)); }

// A zero-length vector comes back unchanged as zero, which MakeSweep relies on at open path ends
// and Polygonise tolerates for degenerate triangles.
Vec3 Normalised(Vec3 v) {
    const double l = Length(v);
    return l > 0 ? v * (1 / l) : v;
}

Vec3 Lerp(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }

// Returns the new point's index, its position in points, for use in AddTriangle.
int Mesh::AddPoint(Vec3 p) {
    points.push_back(p);
    return int(points.size()) - 1;
}

// When uv is null the triangle keeps whatever texture coordinates MeshTriangle starts with;
// Polygonise and the sweep caps add triangles this way.
void Mesh::AddTriangle(int p0, int p1, int p2, int material, const double (*uv)[2]) {
    MeshTriangle t;
    t.point[0] = p0;
    t.point[1] = p1;
    t.point[2] = p2;
    t.material = material;
    if (uv)
        for (int k = 0; k < 3; k++) {
            t.uv[k][0] = uv[k][0];
            t.uv[k][1] = uv[k][1];
        }
    triangles.push_back(t);
}

namespace {

// A quad of corners a, b, c, d (counter-clockwise from outside) with their
// texture coordinates, as two triangles.
void AddQuad(Mesh& mesh, const int (&p)[4], const double (&uv)[4][2], int material) {
    // The quad is split along the diagonal p0–p2; both halves keep the quad's corner order, so
    // they share its winding and its uv corners.
    const double first[3][2] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}, {uv[2][0], uv[2][1]}};
    const double second[3][2] = {{uv[0][0], uv[0][1]}, {uv[2][0], uv[2][1]}, {uv[3][0], uv[3][1]}};
    mesh.AddTriangle(p[0], p[1], p[2], material, first);
    mesh.AddTriangle(p[0], p[2], p[3], material, second);
}

// The z of (a − o) × (b − o), positive when o, a, b turn counter-clockwise: o = (0, 0), a = (1,
// 0), b = (0, 1) gives 1.
double Cross2(Vec2 o, Vec2 a, Vec2 b) { return (a.a - o.a) * (b.b - o.b) - (a.b - o.b) * (b.a - o.a); }

// Twice the signed area by the shoelace sum, positive for a counter-clockwise outline: the unit
// square (0,0), (1,0), (1,1), (0,1) gives 2.
double Area2(const std::vector<Vec2>& outline) {
    double area = 0;
    for (size_t i = 0; i < outline.size(); i++) {
        const Vec2 p = outline[i], q = outline[(i + 1) % outline.size()];
        area += p.a * q.b - q.a * p.b;
    }
    return area;
}

// Turns v about the unit axis by the angle whose cosine and sine are given.
Vec3 RotateAbout(Vec3 v, Vec3 axis, double c, double s) {
    // Rodrigues' rotation formula; axis must be unit length, and c and s the cosine and sine of
    // one angle.
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

}  // namespace

// A box centred on the origin. Bit 0 of the corner number picks the sign of x, bit 1 of y and bit
// 2 of z, so corner 5 is (+h.x, −h.y, +h.z).
Mesh MakeBox(Vec3 size, int material) {
    Mesh mesh;
    const Vec3 h = size * 0.5;
    for (int i = 0; i < 8; i++) mesh.AddPoint({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    // Each face's corners counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // Every face is mapped onto the whole 0..1 texture square.
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& f : faces) AddQuad(mesh, f, uv, material);
    return mesh;
}

// Revolves a profile of (radius a, height b) pairs about the y axis. It returns an empty mesh for
// fewer than 2 profile points or fewer than 3 segments.
Mesh MakeLathe(const std::vector<Vec2>& profile, int segments, int material) {
    Mesh mesh;
    const size_t n = profile.size();
    if (n < 2 || segments < 3) return mesh;
    // Per profile point: its ring of points, or one pole point repeated.
    std::vector<std::vector<int>> rings(n);
    for (size_t i = 0; i < n; i++) {
        const Vec2 p = profile[i];
        // A profile point exactly on the axis gives one pole point. Its index fills all segments +
        // 1 slots so that the quad loop below can index it like a ring.
        if (p.a == 0) {
            rings[i].assign(size_t(segments) + 1, mesh.AddPoint({0, p.b, 0}));
            continue;
        }
        for (int s = 0; s < segments; s++) {
            const double angle = 2 * kPi * s / segments;
            rings[i].push_back(mesh.AddPoint({p.a * Cos(angle), p.b, -p.a * Sin(angle)}));
        }
        // The first index is repeated at the end so that s + 1 never needs wrapping. The seam
        // point is shared, but u still reaches 1 there because uv is stored per triangle.
        rings[i].push_back(rings[i][0]);
    }
    for (size_t i = 0; i + 1 < n; i++)
        for (int s = 0; s < segments; s++) {
            // u runs around the ring and v along the profile; three profile points give v = 0, 0.5
            // and 1.
            const double u0 = double(s) / segments, u1 = double(s + 1) / segments;
            const double v0 = double(i) / double(n - 1), v1 = double(i + 1) / double(n - 1);
            const int a = rings[i][size_t(s)], b = rings[i][size_t(s) + 1];
            const int c = rings[i + 1][size_t(s) + 1], d = rings[i + 1][size_t(s)];
            // Quads that meet a pole lose a corner.
            const double uvLow[3][2] = {{u0, v0}, {u1, v0}, {u1, v1}};
            const double uvHigh[3][2] = {{u0, v0}, {u1, v1}, {u0, v1}};
            // When ring i is a pole, a equals b and the first triangle would be degenerate; when
            // ring i + 1 is a pole, c equals d and the second is skipped.
            if (a != b) mesh.AddTriangle(a, b, c, material, uvLow);
            if (c != d) mesh.AddTriangle(a, c, d, material, uvHigh);
        }
    return mesh;
}

// Ear clipping. It returns index triples into outline, and expects a counter-clockwise, simple
// outline, since only corners with positive Cross2 count as convex. Three points give one
// triangle; fewer give an empty result.
std::vector<int> TriangulateOutline(const std::vector<Vec2>& outline) {
    std::vector<int> result, left(outline.size());
    std::iota(left.begin(), left.end(), 0);
    while (left.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < left.size() && !clipped; i++) {
            // a, b and c are the previous, current and next of the points still left; b is the
            // candidate ear tip.
            const int a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
            if (Cross2(outline[size_t(a)], outline[size_t(b)], outline[size_t(c)]) <= 0) continue;  // a reflex corner
            bool empty = true;
            for (int k : left) {
                if (k == a || k == b || k == c) continue;
                const Vec2 p = outline[size_t(k)];
                // A remaining point inside the triangle, or on any of its edges, keeps the ear
                // from being cut.
                if (Cross2(outline[size_t(a)], outline[size_t(b)], p) >= 0 &&
                    Cross2(outline[size_t(b)], outline[size_t(c)], p) >= 0 &&
                    Cross2(outline[size_t(c)], outline[size_t(a)], p) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            result.insert(result.end(), {a, b, c});
            // Only the tip leaves the polygon. The scan restarts from the first remaining point
            // after each cut, so a polygon of n points takes n − 3 cuts.
            left.erase(left.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
        // Only a self-crossing or degenerate outline has no ear: fan the rest.
        if (!clipped) {
            // The fallback fans from the first remaining point, so the result still has
            // left.size() − 2 triangles even when some overlap.
            for (size_t i = 1; i + 1 < left.size(); i++) result.insert(result.end(), {left[0], left[i], left[i + 1]});
            return result;
        }
    }
    if (left.size() == 3) result.insert(result.end(), {left[0], left[1], left[2]});
    return result;
}

// Sweeps a 2D section along a 3D path, using section coordinates (a, b) as (across, up) in a frame
// carried along the path. It returns an empty mesh for fewer than 2 path points or fewer than 3
// section points.
Mesh MakeSweep(const std::vector<Vec2>& section, const std::vector<Vec3>& path, int material,
               const SweepOptions& options) {
    Mesh mesh;
    const size_t n = path.size(), m = section.size();
    if (n < 2 || m < 3) return mesh;
    // Tangents: the mean direction of the neighbouring segments.
    std::vector<Vec3> tangent(n);
    for (size_t i = 0; i < n; i++) {
        const bool loop = options.closedPath;
        // At an open end one neighbour is missing and contributes a zero vector, so the tangent is
        // just the one segment's direction. At the middle of (0,0,0), (0,0,1), (1,0,1) it is
        // (0.707, 0, 0.707).
        const Vec3 before = (i > 0 || loop) ? path[i] - path[(i + n - 1) % n] : Vec3{};
        const Vec3 after = (i + 1 < n || loop) ? path[(i + 1) % n] - path[i] : Vec3{};
        tangent[i] = Normalised(Normalised(before) + Normalised(after));
    }
    // Frames carried along the path: each "up" turned by the rotation that
    // takes one tangent to the next.
    std::vector<Vec3> up(n), across(n);
    // options.up is made perpendicular to the first tangent. When the two are parallel the
    // projection vanishes, and any perpendicular is built from the x axis, or from the y axis when
    // the tangent lies close to x.
    up[0] = Normalised(options.up - tangent[0] * Dot(options.up, tangent[0]));
    if (Length(up[0]) < 1e-9)
        up[0] = Normalised(Cross(tangent[0], std::fabs(tangent[0].x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
    for (size_t i = 1; i < n; i++) {
        const Vec3 axis = Cross(tangent[i - 1], tangent[i]);
        const double s = Length(axis), c = Dot(tangent[i - 1], tangent[i]);
        // Since both tangents are unit, the cross product's length is the sine and the dot the
        // cosine of the turn between them. Re-projecting afterwards removes drift, so up stays
        // perpendicular to the tangent.
        up[i] = s > 1e-12 ? RotateAbout(up[i - 1], axis * (1 / s), c, s) : up[i - 1];
        up[i] = Normalised(up[i] - tangent[i] * Dot(up[i], tangent[i]));
    }
    // across = up × tangent, so for a path along +z with up +y it is +x; with up and tangent both
    // unit and perpendicular it is unit too.
    for (size_t i = 0; i < n; i++) across[i] = Cross(up[i], tangent[i]);
    auto place = [&](size_t i, Vec2 q) {
        // Scale is read per path point, and points past the end of the list reuse its last value;
        // an empty list means 1.
        const double f = options.scale.empty() ? 1.0 : options.scale[std::min(i, options.scale.size() - 1)];
        return path[i] + (across[i] * q.a + up[i] * q.b) * f;
    };
    // With the section counter-clockwise in (across, up), the quad (i, k),
    // (i, k+1), (i+1, k+1), (i+1, k) turns counter-clockwise seen from
    // outside; a clockwise section takes the corners the other way round.
    const bool reversed = Area2(section) < 0;
    std::vector<std::vector<int>> rings(n);
    for (size_t i = 0; i < n; i++)
        for (size_t k = 0; k < m; k++) rings[i].push_back(mesh.AddPoint(place(i, section[k])));
    // A closed path joins its last ring back to its first through j = (i + 1) % n, and then v
    // reaches 1 on that closing band.
    const size_t segments = options.closedPath ? n : n - 1;
    for (size_t i = 0; i < segments; i++)
        for (size_t k = 0; k < m; k++) {
            const size_t j = (i + 1) % n, l = (k + 1) % m;
            const double u0 = double(k) / double(m), u1 = double(k + 1) / double(m);
            const double v0 = double(i) / double(segments), v1 = double(i + 1) / double(segments);
            if (reversed) {
                const int quad[4] = {rings[i][k], rings[j][k], rings[j][l], rings[i][l]};
                const double uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
                AddQuad(mesh, quad, uv, material);
            } else {
                const int quad[4] = {rings[i][k], rings[i][l], rings[j][l], rings[j][k]};
                const double uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
                AddQuad(mesh, quad, uv, material);
            }
        }
    // Each cap gets its own copies of the end ring's points. Its corners therefore share no edge
    // with the side triangles, and MeshToNode never smooths across that rim.
    if (options.closedPath || !options.capped) return mesh;
    // The caps: the section triangulated, facing back at the start and
    // forward at the end.
    std::vector<Vec2> ccw = section;
    // TriangulateOutline needs a counter-clockwise outline; reversing keeps the same points in the
    // other order.
    if (reversed) std::reverse(ccw.begin(), ccw.end());
    const std::vector<int> triangles = TriangulateOutline(ccw);
    // A negative cap material means the caps use the side material.
    const int capMaterial = options.capMaterial >= 0 ? options.capMaterial : material;
    for (int end = 0; end < 2; end++) {
        const size_t i = end == 0 ? 0 : n - 1;
        std::vector<int> cap;
        for (const Vec2& q : ccw) cap.push_back(mesh.AddPoint(place(i, q)));
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            int a = cap[size_t(triangles[t])], b = cap[size_t(triangles[t + 1])], c = cap[size_t(triangles[t + 2])];
            // Counter-clockwise in (across, up) faces along the path.
            if (end == 0) std::swap(b, c);
            mesh.AddTriangle(a, b, c, capMaterial);
        }
    }
    return mesh;
}

// The outline's (a, b) lands directly on (x, y) and runs from z = 0 to z = depth. Every other
// option keeps its SweepOptions default.
Mesh MakeExtrusion(const std::vector<Vec2>& outline, double depth, int material) {
    // Along +z, "up" is +y; then "across" is up x along = +x.
    SweepOptions options;
    options.up = {0, 1, 0};
    return MakeSweep(outline, {{0, 0, 0}, {0, 0, depth}}, material, options);
}

// ---- surfaces of blended primitives --------------------------------------------

void BlobField::Sphere(Vec3 centre, double radius) {
    // A sphere stores its centre in both a and b and its radius in all three radii; only a and
    // radii.x are read.
    primitives.push_back({Kind::Sphere, centre, centre, {radius, radius, radius}});
}

void BlobField::Ellipsoid(Vec3 centre, Vec3 radii) { primitives.push_back({Kind::Ellipsoid, centre, centre, radii}); }

void BlobField::Capsule(Vec3 a, Vec3 b, double ra, double rb) {
    // The capsule's radius ra belongs to end a and rb to end b, kept in radii.x and radii.y.
    primitives.push_back({Kind::Capsule, a, b, {ra, rb, 0}});
}

void BlobField::Carve() {
    // Marks only the latest primitive as cut away; it does nothing on an empty field.
    if (!primitives.empty()) primitives.back().carve = true;
}

namespace {

// Signed distance, negative inside the primitive.
double PrimitiveDistance(const BlobField::Primitive& q, Vec3 p) {
    switch (q.kind) {
        case BlobField::Kind::Sphere: return Length(p - q.a) - q.radii.x;
        case BlobField::Kind::Ellipsoid: {
            // The usual bound: exact on the axes, close elsewhere.
            const Vec3 d = p - q.a;
            const Vec3 s{d.x / q.radii.x, d.y / q.radii.y, d.z / q.radii.z};
            const Vec3 s2{s.x / q.radii.x, s.y / q.radii.y, s.z / q.radii.z};
            const double k0 = Length(s), k1 = Length(s2);
            // On an axis the bound is exact: radii (2, 1, 1) and p = (4, 0, 0) give k0 = 2, k1 =
            // 1, distance 2 · 1 / 1 = 2. At the centre k1 is 0, and minus the smallest radius is
            // returned instead.
            return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min({q.radii.x, q.radii.y, q.radii.z});
        }
        case BlobField::Kind::Capsule: {
            const Vec3 ab = q.b - q.a;
            const double l2 = Dot(ab, ab);
            // t is p projected onto segment a–b and clamped to 0..1, or 0 when the ends coincide.
            // The radius subtracted is Mix of the two end radii at that t.
            const double t = l2 > 0 ? Clamp(Dot(p - q.a, ab) / l2, 0, 1) : 0;
            return Length(p - (q.a + ab * t)) - Mix(q.radii.x, q.radii.y, t);
        }
    }
    return 0;
}

// The polynomial smooth minimum: equal to min(a, b) where they differ by
// more than k, rounded in between.
double SmoothMin(double a, double b, double k) {
    if (k <= 0) return std::min(a, b);
    // Equal inputs x give h = 0.5 and x − k/4, the deepest rounding. Once b − a reaches k, h is 1
    // and the result is a alone.
    const double h = Clamp(0.5 + 0.5 * (b - a) / k, 0, 1);
    return Mix(b, a, h) - k * h * (1 - h);
}

}  // namespace

// Every non-carved primitive is blended in before any carve, whatever order they were added in. A
// carve is applied as a smooth max of d and minus its distance. The 1e30 start lets the first
// distance through unchanged; an empty field is 1e30, outside, everywhere.
double BlobField::Value(Vec3 p) const {
    double d = 1e30;
    for (const Primitive& q : primitives)
        if (!q.carve) d = SmoothMin(d, PrimitiveDistance(q, p), blend);
    for (const Primitive& q : primitives)
        if (q.carve) d = -SmoothMin(-d, PrimitiveDistance(q, p), blend);
    return d;
}

// Central differences are not divided by 2e, so only the direction is meaningful.
Vec3 BlobField::Gradient(Vec3 p) const {
    const double e = 1e-4;
    return {Value(p + Vec3{e, 0, 0}) - Value(p - Vec3{e, 0, 0}), Value(p + Vec3{0, e, 0}) - Value(p - Vec3{0, e, 0}),
            Value(p + Vec3{0, 0, e}) - Value(p - Vec3{0, 0, e})};
}

Mesh Polygonise(const BlobField& field, Vec3 low, Vec3 high, double cell, int material) {
    return Polygonise([&field](Vec3 p) { return field.Value(p); }, low, high, cell, material);
}

// Marching tetrahedra on a grid from low in steps of cell; negative values are inside. The cell
// counts round up, so the grid can reach up to one cell past high. A non-positive cell gives an
// empty mesh.
Mesh Polygonise(const std::function<double(Vec3)>& field, Vec3 low, Vec3 high, double cell, int material) {
    Mesh mesh;
    if (cell <= 0) return mesh;
    const int nx = std::max(1, int(std::ceil((high.x - low.x) / cell))),
              ny = std::max(1, int(std::ceil((high.y - low.y) / cell))),
              nz = std::max(1, int(std::ceil((high.z - low.z) / cell)));
    // x varies fastest: with nx = ny = 2, corner (1, 1, 1) is (1 · 3 + 1) · 3 + 1 = 13; position
    // inverts this.
    auto index = [&](int x, int y, int z) { return (int64_t(z) * (ny + 1) + y) * (nx + 1) + x; };
    auto position = [&](int64_t i) {
        const int x = int(i % (nx + 1)), y = int(i / (nx + 1) % (ny + 1)), z = int(i / (int64_t(nx + 1) * (ny + 1)));
        return low + Vec3{x * cell, y * cell, z * cell};
    };
    // One field sample per grid corner, (nx + 1)(ny + 1)(nz + 1) in all, each taken once.
    std::vector<double> values(size_t(index(nx, ny, nz)) + 1);
    for (size_t i = 0; i < values.size(); i++) values[i] = field(position(int64_t(i)));
    auto gradient = [&](Vec3 p) {
        const double e = cell * 1e-3;
        return Vec3{field(p + Vec3{e, 0, 0}) - field(p - Vec3{e, 0, 0}),
                    field(p + Vec3{0, e, 0}) - field(p - Vec3{0, e, 0}),
                    field(p + Vec3{0, 0, e}) - field(p - Vec3{0, 0, e})};
    };
    // One point per grid edge the surface crosses, shared by every
    // tetrahedron on that edge; found by a few steps of bisection on the
    // field (a straight interpolation of the corner values bends curved
    // surfaces inwards).
    std::map<std::pair<int64_t, int64_t>, int> edgePoints;
    auto crossing = [&](int64_t a, int64_t b) {
        // Ordering the pair makes a request for an edge from either end find the same shared
        // point.
        if (a > b) std::swap(a, b);
        const auto found = edgePoints.find({a, b});
        if (found != edgePoints.end()) return found->second;
        Vec3 inside = position(a), outside = position(b);
        double vi = values[size_t(a)], vo = values[size_t(b)];
        // The callers pass one negative and one non-negative corner, so after the swap inside
        // holds the negative value.
        if (vi >= 0) {
            std::swap(inside, outside);
            std::swap(vi, vo);
        }
        // Regula falsi starting from the straight interpolation: vi = −1 and vo = 3 give t = 0.25.
        // Each step keeps the crossing bracketed.
        Vec3 p = Lerp(inside, outside, vi / (vi - vo));
        for (int step = 0; step < 6; step++) {
            const double v = field(p);
            if (v < 0) {
                inside = p;
                vi = v;
            } else {
                outside = p;
                vo = v;
            }
            // When the bracket's values do not increase, the step falls back to the midpoint.
            p = vo - vi > 0 ? Lerp(inside, outside, -vi / (vo - vi)) : Lerp(inside, outside, 0.5);
        }
        const int point = mesh.AddPoint(p);
        edgePoints[{a, b}] = point;
        return point;
    };
    auto emit = [&](int p0, int p1, int p2) {
        // Skips triangles that name a point twice.
        if (p0 == p1 || p1 == p2 || p0 == p2) return;
        const Vec3 a = mesh.points[size_t(p0)], b = mesh.points[size_t(p1)], c = mesh.points[size_t(p2)];
        // Face towards growing field values: outwards.
        if (Dot(Cross(b - a, c - a), gradient((a + b + c) * (1.0 / 3))) < 0) std::swap(p1, p2);
        mesh.AddTriangle(p0, p1, p2, material);
    };
    // Six tetrahedra per cube around its main diagonal, the same split in
    // every cube so that the faces of neighbours match.
    static const int kTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                          {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++) {
                int64_t corner[8];
                for (int k = 0; k < 8; k++) corner[k] = index(x + (k & 1), y + (k >> 1 & 1), z + (k >> 2 & 1));
                for (const auto& t : kTetrahedra) {
                    std::vector<int64_t> in, out;
                    for (int k : t) (values[size_t(corner[k])] < 0 ? in : out).push_back(corner[k]);
                    if (in.empty() || out.empty()) continue;
                    // One corner apart from the other three: the surface cuts the three edges from
                    // that corner, giving one triangle.
                    if (in.size() == 1 || out.size() == 1) {
                        const std::vector<int64_t>& lone = in.size() == 1 ? in : out;
                        const std::vector<int64_t>& rest = in.size() == 1 ? out : in;
                        emit(crossing(lone[0], rest[0]), crossing(lone[0], rest[1]), crossing(lone[0], rest[2]));
                    } else {
                        const int p0 = crossing(in[0], out[0]), p1 = crossing(in[0], out[1]);
                        const int p2 = crossing(in[1], out[1]), p3 = crossing(in[1], out[0]);
                        emit(p0, p1, p2);
                        emit(p0, p2, p3);
                    }
                }
            }
    // Crossings that landed on one grid corner become one point.
    Weld(mesh, cell * 1e-3);
    return mesh;
}

// ---- editing -----------------------------------------------------------------

namespace {

// Drops the points no triangle uses, keeping the others in their order of
// first use.
void DropUnusedPoints(Mesh& mesh) {
    // renumber holds −1 until a triangle first uses the point.
    std::vector<int> renumber(mesh.points.size(), -1);
    std::vector<Vec3> points;
    for (MeshTriangle& t : mesh.triangles)
        for (int& p : t.point) {
            if (renumber[size_t(p)] < 0) {
                renumber[size_t(p)] = int(points.size());
                points.push_back(mesh.points[size_t(p)]);
            }
            p = renumber[size_t(p)];
        }
    mesh.points = std::move(points);
}

}  // namespace

// Greedy merging: each point joins the first kept point within tolerance, and the kept point keeps
// its first position. Triangles left with a repeated point are dropped. A non-positive tolerance
// merges only exact duplicates.
void Weld(Mesh& mesh, double tolerance) {
    // Points hash into cells of the tolerance's size; a point looks for an
    // earlier one in its cell and the 26 around it.
    const double cell = tolerance > 0 ? tolerance : 1e-12;
    struct Key {
        int64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            // Large odd multipliers XORed together spread neighbouring cells across the buckets.
            return size_t(k.x * 73856093) ^ size_t(k.y * 19349663) ^ size_t(k.z * 83492791);
        }
    };
    std::unordered_map<Key, std::vector<int>, KeyHash> cells;
    std::vector<int> target(mesh.points.size());
    std::vector<Vec3> kept;
    for (size_t i = 0; i < mesh.points.size(); i++) {
        const Vec3 p = mesh.points[i];
        const Key k{int64_t(std::floor(p.x / cell)), int64_t(std::floor(p.y / cell)), int64_t(std::floor(p.z / cell))};
        int found = -1;
        // Because cells are tolerance wide, a kept point within tolerance always lies in one of
        // these 27 cells. The search stops at the first match.
        for (int dz = -1; dz <= 1 && found < 0; dz++)
            for (int dy = -1; dy <= 1 && found < 0; dy++)
                for (int dx = -1; dx <= 1 && found < 0; dx++) {
                    const auto c = cells.find({k.x + dx, k.y + dy, k.z + dz});
                    if (c == cells.end()) continue;
                    for (int j : c->second)
                        if (Length(kept[size_t(j)] - p) <= tolerance) {
                            found = j;
                            break;
                        }
                }
        if (found < 0) {
            found = int(kept.size());
            kept.push_back(p);
            cells[k].push_back(found);
        }
        target[i] = found;
    }
    std::vector<MeshTriangle> triangles;
    for (MeshTriangle t : mesh.triangles) {
        for (int& p : t.point) p = target[size_t(p)];
        if (t.point[0] != t.point[1] && t.point[1] != t.point[2] && t.point[0] != t.point[2]) triangles.push_back(t);
    }
    mesh.points = std::move(kept);
    mesh.triangles = std::move(triangles);
    DropUnusedPoints(mesh);
}

// Loop's subdivision scheme, once per level. Each triangle becomes four, and each level adds one
// point per edge after the n existing points.
void Subdivide(Mesh& mesh, int levels) {
    for (int level = 0; level < levels; level++) {
        const size_t n = mesh.points.size();
        // Edges with the triangles' far corners beside them.
        struct Edge {
            // opposite holds the far corners of the first two triangles on the edge; count tallies
            // all of them.
            int opposite[2] = {-1, -1};
            int count = 0;
            int midpoint = -1;
        };
        std::map<std::pair<int, int>, Edge> edges;
        auto key = [](int a, int b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
        for (const MeshTriangle& t : mesh.triangles)
            for (int k = 0; k < 3; k++) {
                Edge& e = edges[key(t.point[k], t.point[(k + 1) % 3])];
                if (e.count < 2) e.opposite[e.count] = t.point[(k + 2) % 3];
                e.count++;
            }
        // Neighbours of every point, and which points lie on a border.
        std::vector<std::vector<int>> neighbours(n), borderNeighbours(n);
        for (const auto& [ends, e] : edges) {
            neighbours[size_t(ends.first)].push_back(ends.second);
            neighbours[size_t(ends.second)].push_back(ends.first);
            // An edge with one triangle, or with more than two, counts as border.
            if (e.count != 2) {
                borderNeighbours[size_t(ends.first)].push_back(ends.second);
                borderNeighbours[size_t(ends.second)].push_back(ends.first);
            }
        }
        std::vector<Vec3> points(n);
        for (size_t i = 0; i < n; i++) {
            const Vec3 p = mesh.points[i];
            if (!borderNeighbours[i].empty()) {
                // A border point follows its border; a corner where more
                // than two border edges meet stays.
                points[i] = borderNeighbours[i].size() == 2 ? p * 0.75 + (mesh.points[size_t(borderNeighbours[i][0])] +
                                                                          mesh.points[size_t(borderNeighbours[i][1])]) *
                                                                             0.125
                                                            : p;
                continue;
            }
            const double k = double(neighbours[i].size());
            // With k = 6 neighbours, c = 0.5 and beta = (0.625 − 0.25) / 6 = 1/16, so the point
            // becomes 0.625 p plus 1/16 of each neighbour.
            const double c = 0.375 + 0.25 * Cos(2 * kPi / k);
            // A point no edge reaches has k = 0 and beta 0, so it stays where it is.
            const double beta = k > 0 ? (0.625 - c * c) / k : 0;
            Vec3 sum;
            for (int j : neighbours[i]) sum = sum + mesh.points[size_t(j)];
            points[i] = p * (1 - k * beta) + sum * beta;
        }
        for (auto& [ends, e] : edges) {
            const Vec3 a = mesh.points[size_t(ends.first)], b = mesh.points[size_t(ends.second)];
            Vec3 m = (a + b) * 0.5;
            // An interior edge's new point is 3/8 of each end plus 1/8 of each far corner; a
            // border edge's is the plain midpoint.
            if (e.count == 2)
                m = (a + b) * 0.375 + (mesh.points[size_t(e.opposite[0])] + mesh.points[size_t(e.opposite[1])]) * 0.125;
            // Midpoints go after the first n points, so the old indices still name the moved
            // originals.
            e.midpoint = int(points.size());
            points.push_back(m);
        }
        std::vector<MeshTriangle> triangles;
        for (const MeshTriangle& t : mesh.triangles) {
            int mid[3];
            double uvMid[3][2];
            for (int k = 0; k < 3; k++) {
                mid[k] = edges[key(t.point[k], t.point[(k + 1) % 3])].midpoint;
                // Midpoint uvs come from each triangle's own corners, so triangles on either side
                // of a texture seam keep their own values.
                for (int c = 0; c < 2; c++) uvMid[k][c] = (t.uv[k][c] + t.uv[(k + 1) % 3][c]) / 2;
            }
            auto add = [&](int p0, const double* uv0, int p1, const double* uv1, int p2, const double* uv2) {
                MeshTriangle s;
                s.point[0] = p0;
                s.point[1] = p1;
                s.point[2] = p2;
                s.material = t.material;
                for (int c = 0; c < 2; c++) {
                    s.uv[0][c] = uv0[c];
                    s.uv[1][c] = uv1[c];
                    s.uv[2][c] = uv2[c];
                }
                triangles.push_back(s);
            };
            // The three corner triangles and the middle one all keep the parent's winding.
            add(t.point[0], t.uv[0], mid[0], uvMid[0], mid[2], uvMid[2]);
            add(t.point[1], t.uv[1], mid[1], uvMid[1], mid[0], uvMid[0]);
            add(t.point[2], t.uv[2], mid[2], uvMid[2], mid[1], uvMid[1]);
            add(mid[0], uvMid[0], mid[1], uvMid[1], mid[2], uvMid[2]);
        }
        mesh.points = std::move(points);
        mesh.triangles = std::move(triangles);
    }
}

namespace {

// The summed squared distance to a set of planes, as the symmetric 4 x 4
// matrix of the planes' (a, b, c, d) outer products (upper half, by rows).
struct Quadric {
    // The ten entries, by rows, are (0,0), (0,1), (0,2), (0,3), (1,1), (1,2), (1,3), (2,2), (2,3),
    // (3,3). Error doubles the off-diagonal ones to evaluate (x, y, z, 1) Q (x, y, z, 1).
    double q[10] = {};

    void AddPlane(Vec3 n, double d, double weight) {
        const double p[4] = {n.x, n.y, n.z, d};
        int k = 0;
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++) q[k++] += weight * p[i] * p[j];
    }
    void Add(const Quadric& o) {
        for (int k = 0; k < 10; k++) q[k] += o.q[k];
    }
    double Error(Vec3 v) const {
        const double x = v.x, y = v.y, z = v.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
               2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
};

}  // namespace

// Quadric-error edge collapse, run until at most target triangles remain or no candidates are
// left. Each collapse keeps point a and moves it to whichever of a, b or their midpoint costs
// least. Old heap entries are recognised by version numbers rather than removed.
void Simplify(Mesh& mesh, size_t target) {
    const size_t n = mesh.points.size();
    std::vector<Quadric> quadric(n);
    std::vector<std::vector<int>> around(n);  // triangles at each point
    std::vector<bool> alive(mesh.triangles.size(), true);
    std::map<std::pair<int, int>, int> edgeUse;
    for (size_t t = 0; t < mesh.triangles.size(); t++) {
        const MeshTriangle& tri = mesh.triangles[t];
        const Vec3 a = mesh.points[size_t(tri.point[0])];
        const Vec3 cross = Cross(mesh.points[size_t(tri.point[1])] - a, mesh.points[size_t(tri.point[2])] - a);
        const Vec3 normal = Normalised(cross);
        for (int k = 0; k < 3; k++) {
            // Each plane is weighted by its triangle's area, so large faces hold their points more
            // firmly.
            quadric[size_t(tri.point[k])].AddPlane(normal, -Dot(normal, a), Length(cross) / 2);
            around[size_t(tri.point[k])].push_back(int(t));
            const int p = tri.point[k], q = tri.point[(k + 1) % 3];
            edgeUse[{std::min(p, q), std::max(p, q)}]++;
        }
    }
    // A border edge holds its points to a plane standing on it, heavily.
    for (size_t t = 0; t < mesh.triangles.size(); t++) {
        const MeshTriangle& tri = mesh.triangles[t];
        for (int k = 0; k < 3; k++) {
            const int p = tri.point[k], q = tri.point[(k + 1) % 3];
            if (edgeUse[{std::min(p, q), std::max(p, q)}] != 1) continue;
            const Vec3 a = mesh.points[size_t(p)], b = mesh.points[size_t(q)];
            // The plane holds the border edge and the face normal, and its weight of 1000 times
            // the edge's squared length keeps borders close to their place.
            const Vec3 side = Normalised(Cross(b - a, TriangleNormal(mesh, tri)));
            const double weight = 1000 * Dot(b - a, b - a);
            quadric[size_t(p)].AddPlane(side, -Dot(side, a), weight);
            quadric[size_t(q)].AddPlane(side, -Dot(side, a), weight);
        }
    }
    std::vector<int> version(n, 0);
    struct Candidate {
        double cost;
        int a, b, versionA, versionB;
        Vec3 to;
        bool operator>(const Candidate& o) const { return cost > o.cost; }
    };
    std::vector<Candidate> heap;
    auto consider = [&](int a, int b) {
        Quadric q = quadric[size_t(a)];
        q.Add(quadric[size_t(b)]);
        const Vec3 pa = mesh.points[size_t(a)], pb = mesh.points[size_t(b)];
        Candidate best{q.Error(pa), a, b, version[size_t(a)], version[size_t(b)], pa};
        for (Vec3 p : {pb, (pa + pb) * 0.5})
            if (q.Error(p) < best.cost) {
                best.cost = q.Error(p);
                best.to = p;
            }
        heap.push_back(best);
        // std::greater turns the heap into a min-heap on cost.
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
    };
    for (const auto& [ends, uses] : edgeUse) consider(ends.first, ends.second);
    auto neighbours = [&](int p) {
        std::vector<int> result;
        for (int t : around[size_t(p)])
            if (alive[size_t(t)])
                for (int q : mesh.triangles[size_t(t)].point)
                    if (q != p) result.push_back(q);
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    };
    size_t left = mesh.triangles.size();
    while (left > target && !heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const Candidate c = heap.back();
        heap.pop_back();
        // Any collapse since this candidate was made changes a version, and a removed point's −1
        // never matches, so stale entries drop here.
        if (c.versionA != version[size_t(c.a)] || c.versionB != version[size_t(c.b)]) continue;
        // The two triangles on the edge go; their far corners must be the
        // only points both ends share, or the surface would pinch.
        std::vector<int> shared, na = neighbours(c.a), nb = neighbours(c.b);
        // The edge may have vanished when a triangle between its ends died.
        if (!std::binary_search(na.begin(), na.end(), c.b)) continue;
        std::set_intersection(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(shared));
        int onEdge = 0;
        for (int t : around[size_t(c.a)]) {
            const MeshTriangle& tri = mesh.triangles[size_t(t)];
            if (alive[size_t(t)] && (tri.point[0] == c.b || tri.point[1] == c.b || tri.point[2] == c.b)) onEdge++;
        }
        // An interior edge has 2 triangles and 2 shared neighbours. A third shared neighbour would
        // leave a triangle joined to the rest at one edge only.
        if (int(shared.size()) != onEdge) continue;
        // No remaining triangle may turn over.
        bool folds = false;
        for (int end : {c.a, c.b})
            for (int t : around[size_t(end)]) {
                const MeshTriangle& tri = mesh.triangles[size_t(t)];
                if (!alive[size_t(t)] || folds) continue;
                const bool hasBoth = (tri.point[0] == c.a || tri.point[1] == c.a || tri.point[2] == c.a) &&
                                     (tri.point[0] == c.b || tri.point[1] == c.b || tri.point[2] == c.b);
                if (hasBoth) continue;
                Vec3 p[3];
                for (int k = 0; k < 3; k++) p[k] = tri.point[k] == end ? c.to : mesh.points[size_t(tri.point[k])];
                const Vec3 after = Cross(p[1] - p[0], p[2] - p[0]);
                // A moved triangle must stay within about 78 degrees (cosine 0.2) of its old
                // normal. One collapsing to zero area normalises to zero and fails too.
                if (Dot(Normalised(after), TriangleNormal(mesh, tri)) < 0.2) folds = true;
            }
        if (folds) continue;
        // Triangles holding both ends die; the others have b renamed to a and join a's list, which
        // can also hold dead triangles, so alive is checked everywhere.
        for (int t : around[size_t(c.b)]) {
            if (!alive[size_t(t)]) continue;
            MeshTriangle& tri = mesh.triangles[size_t(t)];
            const bool hasA = tri.point[0] == c.a || tri.point[1] == c.a || tri.point[2] == c.a;
            if (hasA) {
                alive[size_t(t)] = false;
                left--;
                continue;
            }
            for (int& p : tri.point)
                if (p == c.b) p = c.a;
            around[size_t(c.a)].push_back(t);
        }
        around[size_t(c.b)].clear();
        mesh.points[size_t(c.a)] = c.to;
        quadric[size_t(c.a)].Add(quadric[size_t(c.b)]);
        version[size_t(c.a)]++;
        version[size_t(c.b)] = -1;
        // Every edge still at a gets a fresh candidate with the merged quadric.
        for (int q : neighbours(c.a)) consider(c.a, q);
    }
    std::vector<MeshTriangle> kept;
    for (size_t t = 0; t < mesh.triangles.size(); t++)
        if (alive[t]) kept.push_back(mesh.triangles[t]);
    mesh.triangles = std::move(kept);
    DropUnusedPoints(mesh);
}

void Append(Mesh& mesh, const Mesh& part) {
    // part's point indices are shifted by the number of points already in mesh.
    const int base = int(mesh.points.size());
    mesh.points.insert(mesh.points.end(), part.points.begin(), part.points.end());
    for (MeshTriangle t : part.triangles) {
        for (int& p : t.point) p += base;
        mesh.triangles.push_back(t);
    }
}

void Translate(Mesh& mesh, Vec3 offset) {
    for (Vec3& p : mesh.points) p = p + offset;
}

void ScaleMesh(Mesh& mesh, Vec3 f) {
    for (Vec3& p : mesh.points) p = {p.x * f.x, p.y * f.y, p.z * f.z};
    // A negative product of the factors mirrors the mesh, and flipping keeps the faces turned
    // outwards: f = (−1, 1, 1) flips.
    if (f.x * f.y * f.z < 0) FlipWinding(mesh);
}

void RotateMesh(Mesh& mesh, Vec3 r) {
    // Rotates about x, then y, then z, by the angles in r, which go through Cos and Sin as
    // radians.
    const double cx = Cos(r.x), sx = Sin(r.x), cy = Cos(r.y), sy = Sin(r.y), cz = Cos(r.z), sz = Sin(r.z);
    for (Vec3& p : mesh.points) {
        Vec3 q{p.x, cx * p.y - sx * p.z, sx * p.y + cx * p.z};
        q = {cy * q.x + sy * q.z, q.y, -sy * q.x + cy * q.z};
        p = {cz * q.x - sz * q.y, sz * q.x + cz * q.y, q.z};
    }
}

void FlipWinding(Mesh& mesh) {
    for (MeshTriangle& t : mesh.triangles) {
        // Swapping corners 1 and 2 reverses the facing, and their uvs move with them.
        std::swap(t.point[1], t.point[2]);
        for (int c = 0; c < 2; c++) std::swap(t.uv[1][c], t.uv[2][c]);
    }
}

Vec3 TriangleNormal(const Mesh& mesh, const MeshTriangle& t) {
    const Vec3 a = mesh.points[size_t(t.point[0])], b = mesh.points[size_t(t.point[1])],
               c = mesh.points[size_t(t.point[2])];
    // A degenerate triangle gives the zero vector.
    return Normalised(Cross(b - a, c - a));
}

// ---- into object files ------------------------------------------------------------

namespace {

VectorLong Rounded(Vec3 v) { return {int32_t(std::lround(v.x)), int32_t(std::lround(v.y)), int32_t(std::lround(v.z))}; }

// The angle of a triangle at one corner, the weight of its normal there.
double CornerAngle(const Mesh& mesh, const MeshTriangle& t, int k) {
    const Vec3 p = mesh.points[size_t(t.point[k])];
    const Vec3 a = Normalised(mesh.points[size_t(t.point[(k + 1) % 3])] - p);
    const Vec3 b = Normalised(mesh.points[size_t(t.point[(k + 2) % 3])] - p);
    return Atan2(Length(Cross(a, b)), Dot(a, b));
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int Find(int x) {
        while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
        return x;
    }
    // a's root is hung under b's root, with no ranking.
    void Join(int a, int b) { parent[size_t(Find(a))] = Find(b); }
};

}  // namespace

// Points are scaled by units · 65536 and rounded; normals are scaled to length 255 and rounded. A
// mesh point splits into one output point per smooth group. With a 60° crease, a box's face pairs
// join across their diagonal but not across 90° edges, giving 24 points.
MeshNode MeshToNode(const Mesh& mesh, const NodeOptions& options) {
    constexpr double kFileScale = 65536, kNormalLength = 255;
    MeshNode node;
    node.flags = options.flags;
    const size_t triangles = mesh.triangles.size();
    std::vector<Vec3> faceNormal(triangles);
    for (size_t t = 0; t < triangles; t++) faceNormal[t] = TriangleNormal(mesh, mesh.triangles[t]);
    // Corners (triangle t, corner k as 3t + k) that share a point join one
    // smooth group when their triangles share the edge through it and bend
    // less than the crease angle.
    const double creaseCos = Cos(options.creaseDegrees * kPi / 180);
    UnionFind groups(3 * triangles);
    struct EdgeSide {
        size_t triangle;
        int atLow, atHigh;  // the corners of the edge's two ends in that triangle
    };
    std::map<std::pair<int, int>, std::vector<EdgeSide>> edges;
    for (size_t t = 0; t < triangles; t++)
        for (int k = 0; k < 3; k++) {
            const int a = mesh.triangles[t].point[k], b = mesh.triangles[t].point[(k + 1) % 3];
            const int l = (k + 1) % 3;
            // atLow and atHigh record which corner of this triangle sits at the lower and at the
            // higher point index, so a join always pairs corners at the same point.
            edges[{std::min(a, b), std::max(a, b)}].push_back(a < b ? EdgeSide{t, k, l} : EdgeSide{t, l, k});
        }
    for (const auto& [ends, sides] : edges)
        for (size_t i = 0; i < sides.size(); i++)
            for (size_t j = i + 1; j < sides.size(); j++) {
                const EdgeSide &p = sides[i], &q = sides[j];
                // Faces bent by more than the crease angle stay apart. An edge shared by more than
                // two triangles compares every pair.
                if (Dot(faceNormal[p.triangle], faceNormal[q.triangle]) < creaseCos) continue;
                groups.Join(int(3 * p.triangle) + p.atLow, int(3 * q.triangle) + q.atLow);
                groups.Join(int(3 * p.triangle) + p.atHigh, int(3 * q.triangle) + q.atHigh);
            }
    // One output point per smooth group, its normal the angle-weighted mean
    // of the group's faces.
    std::vector<int> pointOf(3 * triangles, -1);
    std::vector<Vec3> normalSum;
    // The first corner met in each group creates the output point; every corner then adds its face
    // normal, weighted by its angle, to that point's sum.
    for (size_t c = 0; c < 3 * triangles; c++) {
        const int root = groups.Find(int(c));
        if (pointOf[size_t(root)] < 0) {
            pointOf[size_t(root)] = int(node.points.size());
            const Vec3 p = mesh.points[size_t(mesh.triangles[c / 3].point[c % 3])] * (options.units * kFileScale);
            node.points.push_back(Rounded(p));
            normalSum.push_back({});
        }
        pointOf[c] = pointOf[size_t(root)];
        Vec3& sum = normalSum[size_t(pointOf[c])];
        sum = sum + faceNormal[c / 3] * CornerAngle(mesh, mesh.triangles[c / 3], int(c % 3));
    }
    for (const Vec3& sum : normalSum) node.cornerNormals.push_back(Rounded(Normalised(sum) * kNormalLength));
    for (size_t t = 0; t < triangles; t++) {
        const MeshTriangle& m = mesh.triangles[t];
        DefPolygon polygon{};
        polygon.type = 0;
        polygon.material = m.material;
        // normal is the triangle's index, matching faceNormals, which is filled in the same order.
        polygon.normal = int32_t(t);
        for (int k = 0; k < 3; k++) {
            polygon.point[k] = pointOf[3 * t + size_t(k)];
            // uvs are scaled by textureSize and rounded: 0.5 with a size of 256 gives 128.
            polygon.uv[k][0] = int32_t(std::lround(m.uv[k][0] * options.textureSize));
            polygon.uv[k][1] = int32_t(std::lround(m.uv[k][1] * options.textureSize));
        }
        node.polygons.push_back(polygon);
        node.faceNormals.push_back(Rounded(faceNormal[t] * kNormalLength));
    }
    return node;
}

Keyframe MakeKeyframe(int32_t frame, Vec3 position, Vec3 radians) {
    Keyframe k{};
    k.frame = frame;
    // Diagonal entries 0, 4 and 8 of the nine make the rotation the identity.
    k.rotation[0] = k.rotation[4] = k.rotation[8] = 1;
    // Object files keep keyframe positions 256 times the in-memory float,
    // which itself counts units of 256: the stored value is in engine units.
    k.position = {float(position.x), float(position.y), float(position.z)};
    k.angles = {float(radians.x), float(radians.y), float(radians.z)};
    return k;
}

void PlaceNode(MeshNode& node, Vec3 position) {
    // The file's base translation carries 8 more fraction bits than the engine's.
    node.baseMatrix.m[9] = int32_t(std::lround(position.x * 256));
    node.baseMatrix.m[10] = int32_t(std::lround(position.y * 256));
    node.baseMatrix.m[11] = int32_t(std::lround(position.z * 256));
}
