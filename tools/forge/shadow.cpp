// The shadow scene's data: a skull (cranium with eye sockets, nose cavity,
// cheekbones and upper teeth; a jaw with its own teeth; a drill bit boring
// into the chin), the gnashing teeth the projector throws, the textures of
// tube, bone and drilled steel, the blood stamp, the palette and the camera
// and projector paths of both parts.
//
// The scene turns the skull half a turn about x (model y becomes the tube's
// −y, model z its −z) and stands the tube along the world's y axis (its z
// becomes the world's −y), so the file keeps the skull lying down and the
// scene stands it upright, looking towards the world's +z.
#include <algorithm>
#include <cmath>

#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/mesh.h"
#include "forge/object_writer.h"
#include "forge/procedural.h"

namespace {

constexpr int kPaletteBytes = 768;
constexpr int kStoneTop = 63, kSteel = 128, kBone = 192, kBlood = 224;

std::vector<uint8_t> ShadowPalette() {
    std::vector<uint8_t> p(kPaletteBytes, 0);
    for (int i = 0; i < 64; i++) {
        const double t = i / 63.0;
        // Unlit stone (up to 31) stays dim and cold; the projector's light
        // lifts it into warm greys.
        SetEntry(
            p, i,
            Gradient({{0, {0, 0, 0}}, {0.5, {0.16, 0.18, 0.22}}, {0.8, {0.55, 0.52, 0.46}}, {1, {1.0, 0.95, 0.82}}},
                     t));
    }
    for (int i = 64; i < 128; i++) SetEntry(p, i, Scale({0.5, 0.5, 0.55}, (i & 31) / 31.0));
    for (int i = 0; i < 32; i++) {
        const double t = i / 31.0;
        SetEntry(p, kSteel + i,
                 Gradient({{0, {0.02, 0.03, 0.05}}, {0.6, {0.38, 0.44, 0.52}}, {1, {0.92, 0.97, 1}}}, t));
        SetEntry(p, 160 + i, Scale({0.6, 0.6, 0.6}, t));
        SetEntry(p, kBone + i, Gradient({{0, {0.10, 0.07, 0.04}}, {0.5, {0.55, 0.47, 0.34}}, {1, {1, 0.96, 0.84}}}, t));
        SetEntry(
            p, kBlood + i,
            Gradient(
                {{0, {0.03, 0, 0}}, {0.5, {0.26, 0.01, 0.02}}, {0.85, {0.42, 0.03, 0.03}}, {1, {0.72, 0.22, 0.18}}},
                t));
    }
    return p;
}

// ---- the skull ------------------------------------------------------------------

// The hollows of the face: eye sockets and nose cavity (centre, radius).
struct Hollow {
    Vec3 centre;
    double radius;
};
constexpr Hollow kHollows[] = {{{-21, 15, -60}, 15}, {{21, 15, -60}, 15}, {{-5, -11, -64}, 11}, {{5, -11, -64}, 11}};
// Texture rows from here down are dark bone: the hollows' walls are mapped
// there, since the scene's light has no shading of its own.
constexpr double kDarkBand = 246 / 255.0;

// Spherical texture coordinates about the skull's centre: u around (the face
// at 0.5), v from the crown (0) to below the chin (0.92), so that the blood
// stamp's area (rows 35..163, columns 64..191) covers brow, eyes and nose.
void MapSkull(Mesh& mesh) {
    for (MeshTriangle& t : mesh.triangles) {
        const Vec3 centroid =
            (mesh.points[size_t(t.point[0])] + mesh.points[size_t(t.point[1])] + mesh.points[size_t(t.point[2])]) *
            (1 / 3.0);
        bool hollow = false;
        for (const Hollow& h : kHollows) hollow = hollow || Length(centroid - h.centre) < h.radius + 3;
        for (int k = 0; k < 3; k++) {
            const Vec3 p = mesh.points[size_t(t.point[k])];
            t.uv[k][0] = 0.5 + Atan2(p.x, -p.z) / (2 * kPi);
            t.uv[k][1] = hollow ? kDarkBand : Clamp((70 - p.y) / 160, 0, 0.92);
        }
        // Triangles across the seam at the back take the far side's u.
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                if (t.uv[j][0] - t.uv[k][0] > 0.5) t.uv[k][0] += 1;
    }
}

Mesh Cranium() {
    BlobField f;
    f.blend = 9;
    f.Ellipsoid({0, 22, 10}, {56, 54, 66});          // the vault
    f.Ellipsoid({0, 8, -30}, {46, 36, 36});          // forehead and temples
    f.Capsule({-34, 29, -48}, {34, 29, -48}, 9, 9);  // brow ridge, over the eyes
    f.Ellipsoid({-40, -2, -32}, {13, 10, 18});       // cheekbones, under the eyes
    f.Ellipsoid({40, -2, -32}, {13, 10, 18});
    f.Capsule({-42, -2, -28}, {-50, 4, 2}, 6, 6);  // zygomatic arches
    f.Capsule({42, -2, -28}, {50, 4, 2}, 6, 6);
    f.Ellipsoid({0, -36, -38}, {30, 20, 26});  // upper jaw
    f.Ellipsoid({0, -10, 38}, {40, 26, 30});   // back of the skull, down to the neck
    // Eye sockets in the upper half of the face, just under the brow, with
    // the nose cavity between the cheekbones below them.
    f.Sphere({-21, 15, -60}, 15);
    f.Carve();
    f.Sphere({21, 15, -60}, 15);
    f.Carve();
    f.Ellipsoid({-5, -11, -64}, {6, 11, 12});  // the nose cavity, an upturned heart
    f.Carve();
    f.Ellipsoid({5, -11, -64}, {6, 11, 12});
    f.Carve();
    f.Ellipsoid({0, -52, -30}, {26, 8, 24});  // room for the teeth under the jaw
    f.Carve();
    Mesh mesh = Polygonise(f, {-80, -75, -90}, {80, 90, 90}, 3.2, 1);
    Weld(mesh, 0.01);
    Simplify(mesh, 560);
    return mesh;
}

// A row of teeth along an arc in the x-z plane; each tooth a short rounded
// rod from its root (rootY) to its tip (tipY), incisors in front.
Mesh TeethRow(Vec3 centre, double radius, double rootY, double tipY, int count, int material) {
    BlobField f;
    f.blend = 0.8;
    for (int i = 0; i < count; i++) {
        const double a = (-0.42 + 0.84 * i / (count - 1)) * kPi;
        const double front = 1 - std::abs(a) / kPi;  // 1 in front, 0.58 at the back
        const Vec3 root = centre + Vec3{radius * Sin(a), rootY, -radius * Cos(a)};
        const Vec3 tip = centre + Vec3{radius * Sin(a), tipY, -radius * Cos(a)};
        const double width = 2.6 + 1.6 * (1 - front);
        f.Capsule(root, tip, width, width * (0.7 + 0.3 * front));
    }
    const double top = std::max(rootY, tipY) + 6, bottom = std::min(rootY, tipY) - 6;
    Mesh mesh = Polygonise(f, centre + Vec3{-radius - 8, bottom, -radius - 8}, centre + Vec3{radius + 8, top, 8}, 1.3,
                           material);
    Weld(mesh, 0.01);
    Simplify(mesh, size_t(count) * 10);
    return mesh;
}

// The jaw about its own centre (its node sits at kJawPlace in the skull).
const Vec3 kJawPlace{0, -62, -18};

Mesh Jaw() {
    BlobField f;
    f.blend = 5;
    // The body of the mandible: a U from hinge to hinge round the chin.
    std::vector<Vec3> arc;
    for (int i = 0; i <= 8; i++) {
        const double a = (-0.5 + i / 8.0) * kPi * 0.92;
        arc.push_back({34 * Sin(a), -8 - 3 * Cos(a), -26 * Cos(a) + 6});
    }
    for (size_t i = 0; i + 1 < arc.size(); i++) f.Capsule(arc[i], arc[i + 1], 7, 7);
    f.Ellipsoid({0, -10, -22}, {10, 8, 6});        // the chin
    f.Capsule({-32, -8, 6}, {-40, 26, 12}, 7, 5);  // the rami up to the hinges
    f.Capsule({32, -8, 6}, {40, 26, 12}, 7, 5);
    Mesh mesh = Polygonise(f, {-56, -30, -40}, {56, 40, 28}, 2.6, 0);
    Weld(mesh, 0.01);
    Simplify(mesh, 260);
    Append(mesh, TeethRow({0, 0, 4}, 25, -2, 9, 10, 0));
    return mesh;
}

// A fluted drill bit pointing up into the chin from below.
Mesh Drill() {
    std::vector<Vec2> profile = {{0, 20},  {3, 15},  {5.5, 9}, {5.5, -14}, {4, -16},
                                 {4, -34}, {6, -36}, {6, -44}, {0, -44}};
    std::reverse(profile.begin(), profile.end());
    Mesh mesh = MakeLathe(profile, 10, 0);
    // Lying along z, its tip backwards into the chin, so that it turns about
    // its own axis when the scene spins it.
    // The flutes: the fluted part twisted about the axis.
    for (Vec3& p : mesh.points) {
        if (p.y < -14) continue;
        const double a = (p.y + 14) * 0.12, c = Cos(a), s = Sin(a);
        const double r = std::sqrt(p.x * p.x + p.z * p.z);
        const double groove = 1 - 0.35 * std::pow(std::abs(Sin(2 * Atan2(p.z, p.x))), 4);
        const double k = r > 0 ? groove : 1;
        p = {k * (p.x * c - p.z * s), p.y, k * (p.x * s + p.z * c)};
    }
    RotateMesh(mesh, {kPi / 2, 0, 0});
    return mesh;
}

DefMaterial PlainMaterial() { return MakeDefMaterial(0, 0, 1.0f, kBone + 16, 32); }

// The skull is modelled upright looking towards −z; in the file it lies
// with its crown towards +z and its face towards +y, which the scene's turns
// stand upright in the tube.
constexpr Vec3 kToFile{kPi / 2, 0, 0};

Vec3 ToFile(Vec3 p) {
    Mesh m;
    m.points = {p};
    RotateMesh(m, kToFile);
    return m.points[0];
}

}  // namespace

bool MakeSkullObject(std::vector<uint8_t>& bytes, std::string&) {
    NodeOptions options;
    options.flags = O1F_SortMidPoint;
    Mesh head = Cranium();
    Append(head, TeethRow({0, -44, -32}, 28, 0, -14, 12, 0));
    MapSkull(head);
    RotateMesh(head, kToFile);
    MeshNode root = MeshToNode(head, options);
    const DefMaterial bone = MakeDefMaterial(0x01, 0, 1.0f, kBone, 32, "sh_skul.pic", 256, 256);
    root.materials = {bone, bone};

    Mesh jawMesh = Jaw(), drillMesh = Drill();
    RotateMesh(jawMesh, kToFile);
    RotateMesh(drillMesh, kToFile);
    MeshNode jaw = MeshToNode(jawMesh, options);
    jaw.materials = {PlainMaterial()};
    PlaceNode(jaw, ToFile(kJawPlace));
    MeshNode drill = MeshToNode(drillMesh, options);
    drill.materials = {PlainMaterial()};
    PlaceNode(drill, ToFile({0, -10, -42}));
    jaw.children.push_back(drill);
    root.children.push_back(jaw);
    bytes = WriteObjectTree({root});
    return true;
}

bool MakeShadowPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ShadowPalette();
    return true;
}

bool MakeSkullTexture(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ShadowPalette();
    Field grain = TilingNoise(256, 256, 8, 8, 5, 0.55, 0x5c011);
    Field cracks = TilingNoise(256, 256, 16, 16, 3, 0.5, 0xc4ac5);
    Normalise(grain, 0, 1);
    Normalise(cracks, 0, 1);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double v = 0.35 + 0.5 * grain.At(x, y);
            // Hairline sutures: narrow dark valleys of the second field.
            const double c = std::abs(cracks.At(x, y) - 0.5);
            if (c < 0.02) v -= 0.35 * (1 - c / 0.02);
            if (y >= 240) v = 0.1 * v;  // the dark band of the hollows
            bytes.push_back(ToByte(197 + 14 * Clamp(v, 0, 1), 196, 223));
        }
    return true;
}

bool MakeTeethAnimation(std::vector<uint8_t>& bytes, std::string&) {
    constexpr int kW = 128, kH = 80, kFrames = 36;
    Field glow = TilingNoise(kW, kH, 4, 4, 3, 0.5, 0x7ee7);
    Normalise(glow, 0, 1);
    bytes.clear();
    for (int f = 0; f < kFrames; f++) {
        // The mouth opens from closed (frame 0) to wide (frame 35) and the
        // jaws grind sideways, so forwards and backwards read as one chew.
        const double open = 0.5 - 0.5 * Cos(kPi * f / (kFrames - 1));
        const double grind = 4 * Sin(2 * kPi * f / (kFrames - 1));
        const double upperGum = 30 - 14 * open, lowerGum = 50 + 14 * open;
        std::vector<uint8_t> frame(size_t(kW) * kH);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                double value;
                const double mouthCurve = 3 * std::pow((x - 64) / 64.0, 2);  // the lips bend up at the corners
                const double ug = upperGum - mouthCurve, lg = lowerGum - mouthCurve;
                if (y < ug - 2 || y > lg + 2) {
                    value = 7 + 3 * glow.At(x, y);  // gums and lips: a lit field
                } else {
                    value = 1;  // the dark mouth
                    // Upper teeth hang from the gum, lower teeth stand on theirs.
                    for (int row = 0; row < 2; row++) {
                        const double shift = row == 0 ? 0 : grind;
                        const double tooth = std::fmod(x - 4 + shift + 128, 15.0);
                        const int index = int((x - 4 + shift + 128) / 15.0);
                        const double across = (tooth - 7.5) / 6.5;  // −1..1 over a tooth
                        if (std::abs(across) > 1) continue;
                        const bool canine = index % 8 == 2 || index % 8 == 6;
                        const double length =
                            (canine ? 17 : 13) * (1 - 0.5 * std::pow(std::abs(across), canine ? 1.0 : 3.0));
                        const double depth = row == 0 ? y - (ug - 2) : (lg + 2) - y;
                        if (depth >= 0 && depth < length) value = 15 - 4 * across * across - 2 * (depth / length);
                    }
                }
                frame[size_t(y) * kW + x] = ToByte(value, 0, 15);
            }
        for (int i = 0; i < kW * kH; i += 2) bytes.push_back(uint8_t(frame[size_t(i)] | frame[size_t(i) + 1] << 4));
    }
    return true;
}

bool MakeShadowTexture(std::vector<uint8_t>& bytes, std::string&) {
    // Stone plates, 16 around the tube and one ring's height (33 rows) tall,
    // with mortar joints and weathered faces; values 2..63 (halved: 1..31).
    Field stone = TilingNoise(256, 256, 16, 16, 5, 0.6, 0x570e);
    Normalise(stone, 0, 1);
    bytes.clear();
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int row = y / 32;
            const int xs = (x + (row & 1) * 8) & 255;
            const double jx = std::min(xs % 16, 15 - xs % 16), jy = std::min(y % 32, 31 - y % 32);
            const double joint = Smoothstep(0, 1.5, std::min(jx, jy));
            const double v = (0.45 + 0.55 * stone.At(x, y)) * (0.25 + 0.75 * joint);
            bytes.push_back(ToByte(2 + 61 * v, 2, 63));
        }
    return true;
}

bool MakeDrillTexture(std::vector<uint8_t>& bytes, std::string&) {
    // Brushed steel with turning marks, rows of drilled holes with bright rims.
    bytes = ShadowPalette();
    Field brush = TilingNoise(256, 256, 64, 4, 3, 0.5, 0xd411);
    Normalise(brush, 0, 1);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double v = 0.45 + 0.2 * brush.At(x, y) + 0.08 * Sin(y * 0.9);
            const double cx = (x % 32) - 15.5, cy = (y % 32) - 15.5;
            const double r = std::sqrt(cx * cx + cy * cy);
            if (r < 7)
                v = 0.06 + 0.1 * (r / 7);  // the hole
            else if (r < 9)
                v = 0.85 - 0.1 * (r - 7);  // its chamfered rim
            bytes.push_back(ToByte(kSteel + 31 * Clamp(v, 0, 1), kSteel, kSteel + 31));
        }
    return true;
}

bool MakeShadowBloodStamp(std::vector<uint8_t>& bytes, std::string&) {
    // A splash on the brow, a little to one side: the falling threshold
    // paints it from the impact outwards, then drips run down over the face,
    // each at its own pace, ending in a bead.
    constexpr int kSize = 64;
    constexpr double kImpactX = 37, kImpactY = 13, kRadius = 8.5;
    const Field splash = Splash(kSize, kImpactX, kImpactY, kRadius, 0x5B10D);
    Field value(kSize, kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++)
            if (splash.At(x, y) >= 1) {
                const double d = std::sqrt((x - kImpactX) * (x - kImpactX) + (y - kImpactY) * (y - kImpactY));
                value.At(x, y) = 127 - 40 * Clamp(d / (2.2 * kRadius), 0, 1);
            }
    Rng rng{0x5B10E};
    for (int drip = 0; drip < 7; drip++) {
        double x = kImpactX + rng.Range(-1.1, 1.1) * kRadius;
        int y = int(kImpactY);
        while (y < kSize - 1 && splash.At(int(x), y) >= 1) y++;
        const int start = y, length = int(rng.Range(10, kSize - 4 - start));
        const double width = rng.Range(0.7, 1.3), pace = 84.0 / (kSize - start);
        for (; y < start + length; y++) {
            x += rng.Range(-0.25, 0.25);
            const double bead = y > start + length - 4 ? 0.8 : 0;
            for (int column = int(x - width - bead); column <= int(x + width + bead); column++)
                if (column >= 0 && column < kSize)
                    value.At(column, y) = std::max(value.At(column, y), 86 - pace * (y - start));
        }
    }
    bytes.resize(size_t(kSize) * kSize);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = ToByte(value.v[i], 0, 127);
    return true;
}

// ---- the paths -------------------------------------------------------------------
//
// World frame of the scene: the tube stands along y (from −8192 to 8192, its
// wall 11,500 from the axis at the ends, 16,400 at the waist); the skull
// stands upright on the axis looking along kFace · z. Part 1 raises it from
// y = kStartY to 0 over the first 500 frames.

namespace {

constexpr double kFace = 1;       // the skull looks towards +z
constexpr double kStartY = 8000;  // where part 1's skull starts (the tube's −z end)

double SkullY(int frame, bool moving) { return moving && frame < 500 ? kStartY * (500 - frame) / 500.0 : 0; }

// The camera in front of the skull at an angle a (radians) off its line of
// sight, distance d, height h above the skull's centre.
Vec3 InFront(double y, double a, double d, double h) { return {d * Sin(a), y + h, kFace * d * Cos(a)}; }

bool Path(std::vector<CameraKey>& keys, int samples, std::vector<uint8_t>& bytes, std::string& error) {
    std::vector<MotionSample> out;
    if (!BuildRecording(keys, samples, StepLimit{}, out, error)) return false;
    bytes = RecordingBytes(out);
    return true;
}

// Keys every step frames of a pose that is a function of the frame.
template <typename Pose>
std::vector<CameraKey> Sampled(int samples, int step, Pose pose) {
    std::vector<CameraKey> keys;
    for (int f = 0; f < samples; f += step) keys.push_back(pose(f));
    if (keys.back().frame != samples - 1) keys.push_back(pose(samples - 1));
    return keys;
}

// Part 1's camera: it turns from the skull's left cheek round to its right
// (angle a about the tube's axis) while the skull comes up the tube.
double Camera1Angle(double t) { return -0.9 + 1.5 * Smoothstep(0, 1, t); }

}  // namespace

bool MakeShadowCamera1(std::vector<uint8_t>& bytes, std::string& error) {
    // It rises more slowly than the skull, which comes into the picture
    // from its edge over the first 500 frames; meanwhile it closes in on the
    // face and then stands back a little. Its distance from the axis stays
    // under 8,500, clear of the rails (9,400 and more out).
    const int n = 1697;
    auto keys = Sampled(n, 80, [](int f) {
        const double t = std::min(f, 1300) / 1300.0;
        const double y = SkullY(f, true), follow = 0.75 * y;
        const double d = 8500 - 2300 * Smoothstep(0.15, 0.5, t) + 1000 * Smoothstep(0.7, 1, t);
        return AimedKey(f, InFront(follow, Camera1Angle(t), d, 700 - 500 * t), {0, follow - 600, 0});
    });
    return Path(keys, n, bytes, error);
}

bool MakeShadowProjector1(std::vector<uint8_t>& bytes, std::string& error) {
    // Outside the tube (its wall faces away and lets the light through),
    // following the skull up the tube and keeping near the camera's side,
    // half a radian to one side of it at first and to the other at the end:
    // the teeth fall on the far wall that the camera looks at from the first
    // frame, and the skull's shadow sweeps across that wall beside it.
    const int n = 1697;
    auto keys = Sampled(n, 80, [](int f) {
        const double t = std::min(f, 1300) / 1300.0;
        const double y = SkullY(f, true);
        const double a = Camera1Angle(t) + 0.55 - 1.0 * Smoothstep(0.25, 0.9, t);
        return AimedKey(f, {21000 * Sin(a), y + 2500, kFace * 21000 * Cos(a)}, {0, y, 0});
    });
    return Path(keys, n, bytes, error);
}

bool MakeShadowCamera2(std::vector<uint8_t>& bytes, std::string& error) {
    // A slow swing in front of the face, from its right to its left and back,
    // closing in a little in the middle. It swings past the rails' bearing
    // (half a radian off the face) on both sides, so its distance from the
    // axis stays at 8,500 or less there, as in part 1.
    const int n = 1193;
    auto keys = Sampled(n, 80, [](int f) {
        const double t = f / 1192.0;
        const double a = 0.7 * Sin(kPi * (1.6 * t - 0.3));
        return AimedKey(f, InFront(0, a, 8500 - 500 * Sin(kPi * t), 300), {0, -800, 0});
    });
    return Path(keys, n, bytes, error);
}

bool MakeShadowProjector2(std::vector<uint8_t>& bytes, std::string& error) {
    const int n = 1192;
    auto keys = Sampled(n, 80, [](int f) {
        const double t = f / 1191.0;
        return AimedKey(f, {20000 + 2000 * Sin(2 * kPi * t), 3000, kFace * (8000 + 4000 * Cos(kPi * t))}, {0, -500, 0});
    });
    return Path(keys, n, bytes, error);
}

std::span<const ForgeEntry> ShadowEntries() {
    static constexpr ForgeEntry kEntries[] = {
        // The end scene reads the skull, "drill1.raw" and "sh_blod.raw" too.
        {{"sh_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "0..63 tube stone (dark to lit), 128..159 steel, 192..223 bone, 224..255 blood"},
         MakeShadowPalette},
        {{"skull.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "sh_pal.col",
          "root: cranium and face with upper teeth (material 1 textured sh_skul.raw); child: the jaw; grandchild: a "
          "drill"},
         MakeSkullObject},
        {{"sh_skul.raw", 66304, EntryKind::Picture, 256, 256, 768, 196, 223, "sh_pal.col",
          "palette block, 256 x 256 bone texture 196..223 (the skull's own material)"},
         MakeSkullTexture},
        {{"teeth.rap", 184320, EntryKind::Nibbles, 128, 80 * 36, 0, 0, 15, nullptr,
          "36 frames of 128 x 80 values 0..15, two per byte, low nibble first: gnashing teeth"},
         MakeTeethAnimation},
        {{"sh_text.raw", 65536, EntryKind::Picture, 256, 256, 0, 2, 63, "sh_pal.col",
          "256 x 256 stone plates, halved after loading to 1..31"},
         MakeShadowTexture},
        {{"drill1.raw", 66304, EntryKind::Picture, 256, 256, 768, 128, 159, "sh_pal.col",
          "palette block (unused), 256 x 256 machined, drilled steel on the ramp 128..159"},
         MakeDrillTexture},
        {{"sh_blod.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 127, nullptr,
          "64 x 64 blood stamp: high at the heart of the splash, low at its rim"},
         MakeShadowBloodStamp},
        {{"sh_cam1.rec", 1697 * 12, EntryKind::Recording, 1697, 1, 0, 0, 0, nullptr, "camera path of part 1"},
         MakeShadowCamera1},
        {{"sh_proj1.rec", 1697 * 12, EntryKind::Recording, 1697, 1, 0, 0, 0, nullptr, "projector path of part 1"},
         MakeShadowProjector1},
        {{"sh_cam2.rec", 1193 * 12, EntryKind::Recording, 1193, 1, 0, 0, 0, nullptr, "camera path of part 2"},
         MakeShadowCamera2},
        {{"sh_proj2.rec", 1192 * 12, EntryKind::Recording, 1192, 1, 0, 0, 0, nullptr, "projector path of part 2"},
         MakeShadowProjector2},
    };
    return kEntries;
}
