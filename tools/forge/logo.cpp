// The logo scene's data: the group's name as a solid, bevelled 3D logo
// ("logo.eob") and the picture it glides over ("presents.raw").
//
// The letters are strokes: a cross-section (side walls, bevels, a slightly
// domed front) swept along each letter's centre line, with end caps where a
// stroke ends. The logo lies in the ground plane facing up, towards the
// scene's camera; the letters read along x, their tops towards +z.
#include "forge/logo.h"

#include <algorithm>
#include <cmath>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/glyphs.h"
#include "forge/object_writer.h"
#include "forge/procedural.h"

namespace {

// Letter geometry in units of the letter height (1.0).
constexpr double kHalfWidth = 0.13;  // of a stroke
constexpr double kBevel = 0.055;
constexpr double kDepth = 0.15;       // front above back
constexpr double kRadius = 0.33;      // of the arches, on the centre line
constexpr double kGap = 0.20;         // between letters' outlines
constexpr double kUnits = 270.0;      // engine units per letter height
constexpr double kFileScale = 65536;  // object files keep points 65,536 times too large
constexpr double kDome = 0.30;        // tilt of the front's normals towards its edges
constexpr double kNormalLength = 255;

struct P2 {
    double a, b;  // along the line of text, up the letters
};

struct V3 {
    double x, y, z;
};

V3 Scaled(V3 v, double f) { return {v.x * f, v.y * f, v.z * f}; }
V3 Sum(V3 p, V3 q) { return {p.x + q.x, p.y + q.y, p.z + q.z}; }
V3 Unit(V3 v) { return Scaled(v, 1 / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)); }

// Letter plane to object space: the letters read along x, their tops towards
// +z; the front faces +y.
V3 Place(P2 p, double height) { return {p.a, height, p.b}; }
V3 PlaceDirection(P2 d, double up) { return {d.a, up, d.b}; }

struct Stroke {
    std::vector<P2> line;
    bool closed;
};

void Arc(std::vector<P2>& line, P2 centre, double radius, double from, double to, int steps) {
    for (int i = 0; i <= steps; i++) {
        const double angle = from + (to - from) * i / steps;
        line.push_back({centre.a + radius * Cos(angle), centre.b + radius * Sin(angle)});
    }
}

// The four letters, each starting at a = left; returns the strokes and the
// right edge of the last letter's outline.
std::vector<Stroke> Letters(double& width) {
    constexpr int kArcSteps = 10, kRingSteps = 22;
    const double w = kHalfWidth, r = kRadius;
    std::vector<Stroke> strokes;
    double left = 0;
    // n: up the left stem, over the arch, down the right stem.
    {
        const double x0 = left + w, top = 1 - w - r;
        Stroke s{{{x0, 0}}, false};
        Arc(s.line, {x0 + r, top}, r, kPi, 0, kArcSteps);
        s.line.push_back({x0 + 2 * r, 0});
        strokes.push_back(s);
        left += 2 * (r + w) + kGap;
    }
    // u: down the left stem, through the bowl, up the right stem.
    {
        const double x0 = left + w, bottom = w + r;
        Stroke s{{{x0, 1}}, false};
        Arc(s.line, {x0 + r, bottom}, r, kPi, 2 * kPi, kArcSteps);
        s.line.push_back({x0 + 2 * r, 1});
        strokes.push_back(s);
        left += 2 * (r + w) + kGap;
    }
    // v: two slanted strokes meeting in a short flat foot.
    {
        const double x0 = left + w, span = 2 * r + 0.06, foot = 0.14;
        strokes.push_back({{{x0, 1}, {x0 + (span - foot) / 2, w}, {x0 + (span + foot) / 2, w}, {x0 + span, 1}}, false});
        left += span + 2 * w + kGap - 0.06;
    }
    // o: a ring.
    {
        const double radius = 0.5 - w;
        Stroke s{{}, true};
        Arc(s.line, {left + 0.5, 0.5}, radius, kPi / 2, kPi / 2 - 2 * kPi, kRingSteps);
        s.line.pop_back();  // the ring closes on its first sample
        strokes.push_back(s);
        left += 1.0;
    }
    width = left;
    return strokes;
}

// The cross-section: edges from the back of the left wall around the front to
// the back of the right wall, in (lateral, height) with their outward normals.
struct SectionEdge {
    P2 from, to;  // (lateral, height)
    P2 normalFrom, normalTo;
    int material;
};

std::vector<SectionEdge> Section() {
    const double w = kHalfWidth, b = kBevel, d = kDepth;
    const double s = 1 / std::sqrt(2.0);
    const double dome = kDome / std::sqrt(1 + kDome * kDome), flat = 1 / std::sqrt(1 + kDome * kDome);
    return {
        {{-w, 0}, {-w, d - b}, {-1, 0}, {-1, 0}, 1},
        {{-w, d - b}, {-w + b, d}, {-s, s}, {-s, s}, 0},
        {{-w + b, d}, {w - b, d}, {-dome, flat}, {dome, flat}, 0},
        {{w - b, d}, {w, d - b}, {s, s}, {s, s}, 0},
        {{w, d - b}, {w, 0}, {1, 0}, {1, 0}, 1},
    };
}

struct MeshBuilder {
    MeshNode& node;
    double scale;

    int Point(V3 p, V3 normal) {
        node.points.push_back(
            {int32_t(std::lround(p.x * scale)), int32_t(std::lround(p.y * scale)), int32_t(std::lround(p.z * scale))});
        // Length 255 rather than 256: a normal component of ±256 would map to
        // row or column 128 of the phong texture, one past its 128 x 128 disc.
        const V3 n = Scaled(Unit(normal), kNormalLength);
        node.cornerNormals.push_back({int32_t(std::lround(n.x)), int32_t(std::lround(n.y)), int32_t(std::lround(n.z))});
        return int(node.points.size()) - 1;
    }

    // A face normal shared by the triangles of one face: the mean of its
    // corners' normals.
    int FaceNormal(std::initializer_list<int> corners) {
        V3 sum{0, 0, 0};
        for (int c : corners) {
            const VectorLong& n = node.cornerNormals[size_t(c)];
            sum = Sum(sum, {double(n.x), double(n.y), double(n.z)});
        }
        const V3 n = Scaled(Unit(sum), kNormalLength);
        node.faceNormals.push_back({int32_t(std::lround(n.x)), int32_t(std::lround(n.y)), int32_t(std::lround(n.z))});
        return int(node.faceNormals.size()) - 1;
    }

    void Triangle(int p0, int p1, int p2, int normal, int material) {
        DefPolygon polygon{};
        polygon.type = 0;
        polygon.material = material;
        polygon.normal = normal;
        polygon.point[0] = p0;
        polygon.point[1] = p1;
        polygon.point[2] = p2;
        node.polygons.push_back(polygon);
    }

    // Corners in order around the face as seen from outside.
    void Quad(int p0, int p1, int p2, int p3, int material) {
        const int normal = FaceNormal({p0, p1, p2, p3});
        Triangle(p0, p1, p2, normal, material);
        Triangle(p0, p2, p3, normal, material);
    }

    void Sweep(const Stroke& stroke, const std::vector<SectionEdge>& section) {
        const std::vector<P2>& line = stroke.line;
        const size_t n = line.size();
        // Per sample: its place and the lateral offset direction (to the
        // left of the direction of travel), mitred at the joins.
        std::vector<P2> lateral(n);
        auto direction = [&](size_t from, size_t to) {
            const P2 d{line[to].a - line[from].a, line[to].b - line[from].b};
            const double length = std::sqrt(d.a * d.a + d.b * d.b);
            return P2{d.a / length, d.b / length};
        };
        for (size_t i = 0; i < n; i++) {
            const bool hasBefore = stroke.closed || i > 0, hasAfter = stroke.closed || i + 1 < n;
            const P2 before = hasBefore ? direction((i + n - 1) % n, i) : direction(i, i + 1);
            const P2 after = hasAfter ? direction(i, (i + 1) % n) : before;
            P2 t{before.a + after.a, before.b + after.b};
            const double length = std::sqrt(t.a * t.a + t.b * t.b);
            t = {t.a / length, t.b / length};
            const double miter = 1 / (t.a * after.a + t.b * after.b);
            lateral[i] = {-t.b * miter, t.a * miter};
        }
        auto sectionPoint = [&](size_t i, P2 at) {
            return Place({line[i].a + lateral[i].a * at.a, line[i].b + lateral[i].b * at.a}, at.b);
        };
        auto sectionNormal = [&](size_t i, P2 normal) {
            const double l = std::sqrt(lateral[i].a * lateral[i].a + lateral[i].b * lateral[i].b);
            return PlaceDirection({lateral[i].a / l * normal.a, lateral[i].b / l * normal.a}, normal.b);
        };
        // Two points per section edge and sample, so that every edge keeps its
        // own normals: the bevels stay crisp, the sweep smooth.
        std::vector<std::vector<int>> rings(n);
        for (size_t i = 0; i < n; i++)
            for (const SectionEdge& e : section) {
                rings[i].push_back(Point(sectionPoint(i, e.from), sectionNormal(i, e.normalFrom)));
                rings[i].push_back(Point(sectionPoint(i, e.to), sectionNormal(i, e.normalTo)));
            }
        const size_t segments = stroke.closed ? n : n - 1;
        for (size_t i = 0; i < segments; i++) {
            const std::vector<int>& a = rings[i];
            const std::vector<int>& b = rings[(i + 1) % n];
            for (size_t k = 0; k < section.size(); k++)
                Quad(a[2 * k], b[2 * k], b[2 * k + 1], a[2 * k + 1], section[k].material);
        }
        if (stroke.closed) return;
        // End caps: the cross-section's outline, facing along the stroke.
        for (int end = 0; end < 2; end++) {
            const size_t i = end == 0 ? 0 : n - 1;
            const P2 along = end == 0 ? direction(0, 1) : direction(n - 2, n - 1);
            const V3 outward = PlaceDirection({end == 0 ? -along.a : along.a, end == 0 ? -along.b : along.b}, 0);
            std::vector<int> outline;
            outline.push_back(Point(sectionPoint(i, section.front().from), outward));
            for (const SectionEdge& e : section) outline.push_back(Point(sectionPoint(i, e.to), outward));
            const int normal = FaceNormal({outline[0]});
            for (size_t k = 1; k + 1 < outline.size(); k++) {
                if (end == 0)
                    Triangle(outline[0], outline[k], outline[k + 1], normal, 1);
                else
                    Triangle(outline[0], outline[k + 1], outline[k], normal, 1);
            }
        }
    }
};

}  // namespace

MeshNode LogoMesh() {
    MeshNode node;
    node.flags = 0x246;  // z-only face normals, both sides, deepest corner sorts, x-y corner normals
    double width = 0;
    std::vector<Stroke> strokes = Letters(width);
    // Centre the text on the object's origin, in engine units times 65,536.
    for (Stroke& s : strokes)
        for (P2& p : s.line) p = {p.a - width / 2, p.b - 0.5};
    MeshBuilder builder{node, kUnits * kFileScale};
    const std::vector<SectionEdge> section = Section();
    for (const Stroke& s : strokes) builder.Sweep(s, section);
    // Front and bevels: a full phong highlight over the gold ramp; walls and
    // caps: phong plus face brightness over the bronze ramp.
    node.materials.push_back(MakeDefMaterial(0x02, 256, 1.6f, kLogoGoldRamp, 64));
    node.materials.push_back(MakeDefMaterial(0x02, 128, 1.2f, kLogoBronzeRamp, 64));
    return node;
}

bool MakeLogoObject(std::vector<uint8_t>& bytes, std::string&) {
    bytes = WriteObjectTree({LogoMesh()});
    return true;
}

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kHorizon = 112;
constexpr int kSkyRamp = 32;     // 32 entries, top of the sky to the horizon's glow
constexpr int kFloorRamp = 192;  // 32 entries, the floor to its brightest grid lines
constexpr int kTitleRamp = 224;  // 32 entries, "presents"

std::vector<uint8_t> PresentsPalette() {
    std::vector<uint8_t> palette(768, 0);
    // The first glow credits dissolve their grey pictures in under this palette.
    for (int i = 0; i < 32; i++) SetEntry(palette, i, {i / 31.0, i / 31.0, i / 31.0});
    for (int i = 0; i < 32; i++)
        SetEntry(palette, kSkyRamp + i,
                 Gradient({{0, {0.01, 0.01, 0.06}},
                           {0.5, {0.09, 0.04, 0.24}},
                           {0.8, {0.30, 0.09, 0.38}},
                           {1, {0.64, 0.25, 0.44}}},
                          i / 31.0));
    for (int i = 0; i < 64; i++) {
        const double t = i / 63.0;
        SetEntry(palette, kLogoGoldRamp + i,
                 Gradient({{0, {0.14, 0.06, 0.02}},
                           {0.45, {0.62, 0.36, 0.08}},
                           {0.8, {0.98, 0.78, 0.30}},
                           {1, {1.0, 0.98, 0.85}}},
                          t));
        SetEntry(palette, kLogoBronzeRamp + i,
                 Gradient({{0, {0.06, 0.02, 0.02}}, {0.5, {0.36, 0.14, 0.05}}, {1, {0.80, 0.46, 0.18}}}, t));
    }
    for (int i = 0; i < 32; i++) {
        SetEntry(palette, kFloorRamp + i,
                 Gradient({{0, {0.02, 0.02, 0.08}}, {0.5, {0.05, 0.30, 0.45}}, {1, {0.55, 0.95, 1.0}}}, i / 31.0));
        SetEntry(palette, kTitleRamp + i,
                 Gradient({{0, {0.02, 0.02, 0.08}}, {0.6, {0.55, 0.62, 0.80}}, {1, {0.96, 0.97, 1.0}}}, i / 31.0));
    }
    return palette;
}

}  // namespace

bool MakePresents(std::vector<uint8_t>& bytes, std::string& error) {
    // A night sky over a glowing grid that runs to the horizon, "presents"
    // lying on the grid in front. The sky's upper part is left open: the 3D
    // logo glides over it, so the picture does not show the name itself.
    Field title(kWidth, kHeight);
    if (!DrawTextFitted(title, TextStyle{kSans, 30, 1.25}, "presents", 160, 172, 170, 24, error)) return false;
    const Field noise = TilingNoise(kWidth, kHeight, 16, 10, 4, 0.5, 0x9E5E);
    Rng rng{0x57A25};
    // Ordered dither, so the sky's 32 colours blend into a smooth gradient
    // instead of bands (the picture grows from a point, which magnifies them).
    constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            int index;
            if (y < kHorizon) {
                double t = double(y) / kHorizon;
                t = t * t * (0.75 + 0.25 * t) + 0.04 * (noise.At(x, y) - 0.5);
                index = kSkyRamp + std::clamp(int(std::floor(t * 31 + (kBayer[y & 3][x & 3] + 0.5) / 16)), 0, 31);
                if (t < 0.35 && rng.Below(140) == 0) index = 8 + rng.Below(20);  // a star
            } else {
                // The grid: lines of constant x and of constant depth on the floor.
                const double depth = 40.0 / (y - kHorizon + 1.5);
                const double gx = (x - 159.5) * depth / 24.0, gz = depth * 1.5;
                const double fx = std::fabs(gx - std::floor(gx + 0.5)), fz = std::fabs(gz - std::floor(gz + 0.5));
                // Lines one pixel wide, fading where they crowd closer than a few pixels.
                const double footX = depth / 24.0, footZ = 1.5 * 40.0 / ((y - kHorizon + 1.5) * (y - kHorizon + 1.5));
                auto lineAt = [](double offset, double foot) {
                    return std::max(0.0, 1 - offset / foot) * (1 - Smoothstep(0.05, 0.14, foot));
                };
                const double line = std::max(lineAt(fx, footX), lineAt(fz, footZ));
                const double glow = 0.28 * Exp(-(y - kHorizon) / 6.0);
                const double level = Clamp(0.05 + glow + line, 0, 1);
                index = kFloorRamp + ToByte(level * 31, 0, 31);
                const double c = title.At(x, y);
                if (c > 0) index = kTitleRamp + ToByte(Mix(level, 1.0, c) * 31, 0, 31);
            }
            pixels[size_t(y) * kWidth + x] = uint8_t(index);
        }
    bytes = PresentsPalette();
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return true;
}

std::span<const ForgeEntry> LogoEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"presents.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 255, nullptr,
          "palette block (0..31 grey ramp, 64..191 the logo's ramps), 320 x 200"},
         MakePresents},
        {{"logo.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "presents.raw",
          "one node, flags 0x246, two phong materials on the picture's ramps 64 and 128"},
         MakeLogoObject},
    };
    return kEntries;
}
