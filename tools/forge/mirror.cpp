// The mirror's data: its palette, the screens' light picture, the blocks'
// texture, the camera path round the tower, the tower's stone texture, and
// the animated sculpture that the end scene shows again (an orrery: a ring
// turning round the tower's foot carries four jointed arms, each ending in a
// planet with a ring and two moons).
#include <algorithm>
#include <cmath>

#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/mesh.h"
#include "forge/procedural.h"

namespace {

// Colour groups of 32 (the screens shade within a group).
constexpr int kBlockGroup = 0;    // the blocks' texture remaps into 0..31
constexpr int kBrassGroup = 32;   // the ring, columns and booms
constexpr int kCopperGroup = 64;  // the hanging rods and the legs
constexpr int kSteelGroup = 96;   // the planets' rings
constexpr int kStoneGroup = 128;  // the tower's stone
constexpr int kTrimGroup = 160;   // the tower's bands and rivets
constexpr int kPlanetGroup = 192;
constexpr int kMoonGroup = 224;

constexpr int kTowerTextureRows = 256;  // the tower wears rows 1..127
constexpr int kKeyframes = 7;           // frames 0, 10, .. 60; the last pose is the first

std::vector<uint8_t> MirrorPalette() {
    std::vector<uint8_t> palette(768, 0);
    auto ramp = [&](int group, std::initializer_list<ColourStop> stops) {
        for (int i = 0; i < 32; i++) SetEntry(palette, group + i, Gradient(stops, i / 31.0));
    };
    ramp(kBlockGroup, {{0, {0.0, 0.0, 0.0}}, {0.5, {0.10, 0.22, 0.36}}, {1, {0.70, 0.88, 1.0}}});
    ramp(kBrassGroup,
         {{0, {0.06, 0.03, 0.01}}, {0.5, {0.55, 0.38, 0.10}}, {0.85, {0.95, 0.80, 0.40}}, {1, {1, 1, 0.85}}});
    ramp(kCopperGroup,
         {{0, {0.05, 0.01, 0.01}}, {0.5, {0.50, 0.18, 0.08}}, {0.85, {0.92, 0.55, 0.35}}, {1, {1, 0.9, 0.8}}});
    ramp(kSteelGroup, {{0, {0.02, 0.03, 0.05}}, {0.5, {0.30, 0.36, 0.45}}, {1, {0.92, 0.96, 1.0}}});
    ramp(kStoneGroup, {{0, {0.03, 0.03, 0.04}}, {0.6, {0.42, 0.40, 0.38}}, {1, {0.85, 0.82, 0.76}}});
    ramp(kTrimGroup, {{0, {0.01, 0.04, 0.05}}, {0.6, {0.10, 0.40, 0.42}}, {1, {0.60, 0.95, 0.90}}});
    ramp(kPlanetGroup,
         {{0, {0.06, 0.01, 0.0}}, {0.45, {0.70, 0.25, 0.04}}, {0.8, {1.0, 0.66, 0.20}}, {1, {1, 0.95, 0.7}}});
    ramp(kMoonGroup, {{0, {0.03, 0.0, 0.06}}, {0.5, {0.40, 0.20, 0.60}}, {1, {0.90, 0.82, 1.0}}});
    return palette;
}

// y-up modelling to the file's z-up.
void StandUp(Mesh& mesh) { RotateMesh(mesh, {kPi / 2, 0, 0}); }

Mesh Torus(double radius, double thickness, int segments, int sides, int material) {
    std::vector<Vec2> profile;
    for (int k = 0; k <= sides; k++) {
        const double a = 2 * kPi * k / sides;
        profile.push_back({radius + thickness * Cos(a), thickness * Sin(a)});
    }
    Mesh m = MakeLathe(profile, segments, material);
    Weld(m, 1e-6);
    return m;
}

Mesh Ball(double radius, int segments, int rings, int material) {
    std::vector<Vec2> profile;
    for (int k = 0; k <= rings; k++) {
        const double a = kPi * k / rings;
        profile.push_back({k == 0 || k == rings ? 0 : radius * Sin(a), -radius * Cos(a)});
    }
    return MakeLathe(profile, segments, material);
}

Mesh Rod(Vec3 from, Vec3 to, double radius, int material) {
    std::vector<Vec2> section;
    for (int k = 0; k < 4; k++) section.push_back({radius * Cos(2 * kPi * k / 4), radius * Sin(2 * kPi * k / 4)});
    SweepOptions options;
    const Vec3 along = Normalised(to - from);
    options.up = std::fabs(along.z) > 0.9 ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    return MakeSweep(section, {from, to}, material, options);
}

MeshNode Node(const Mesh& mesh, double crease = 40) {
    NodeOptions options;
    options.creaseDegrees = crease;
    return MeshToNode(mesh, options);
}

DefMaterial Phong(int group, float exponent) { return MakeDefMaterial(0x02, 256, exponent, group, 32); }

// Seven keyframes of a looping motion: pose(phase) with phase 0..1 over the loop.
template <typename Pose>
void Animate(MeshNode& node, Pose pose) {
    for (int k = 0; k < kKeyframes; k++) {
        Vec3 position, angles;
        pose(double(k % (kKeyframes - 1)) / (kKeyframes - 1), position, angles);
        node.keyframes.push_back(MakeKeyframe(10 * k, position, angles));
    }
}

void Still(MeshNode& node, Vec3 position, Vec3 angles = {}) {
    Animate(node, [&](double, Vec3& p, Vec3& a) { p = position, a = angles; });
}

// One arm: a column on the ring, a boom nodding at its top, a rod swinging
// from the boom's end, and the planet (ring as its child, two moons beside it).
MeshNode Arm(int index) {
    const double turn = 2 * kPi * index / 4, phase = index * 0.25;
    Mesh columnMesh = Rod({0, 0, 0}, {0, 0, 5200}, 260, 0);
    Append(columnMesh, Rod({-500, 0, 0}, {500, 0, 0}, 200, 0));  // the foot across the ring
    MeshNode column = Node(columnMesh);
    column.materials = {Phong(kBrassGroup, 1.4f)};
    Animate(column, [&](double, Vec3& p, Vec3& a) { p = {7500 * Cos(turn), 7500 * Sin(turn), 0}, a = {0, 0, turn}; });

    MeshNode boom = Node(Rod({-300, 0, 0}, {3400, 0, 0}, 200, 0));
    boom.materials = {Phong(kBrassGroup, 1.4f)};
    Animate(boom, [&](double t, Vec3& p, Vec3& a) {
        p = {0, 0, 5200};
        a = {0, -0.28 * Sin(2 * kPi * (t + phase)), 0};
    });

    MeshNode rod = Node(Rod({0, 0, 0}, {0, 0, -2400}, 120, 0));
    rod.materials = {Phong(kCopperGroup, 1.6f)};
    Animate(rod, [&](double t, Vec3& p, Vec3& a) {
        p = {3400, 0, 0};
        a = {0.35 * Sin(2 * kPi * (t + phase + 0.25)), 0, 0};
    });

    Mesh planetMesh = Ball(750, 8, 4, 0);
    StandUp(planetMesh);
    MeshNode planet = Node(planetMesh, 60);
    planet.materials = {Phong(kPlanetGroup, 1.8f)};
    Animate(planet, [&](double t, Vec3& p, Vec3& a) { p = {0, 0, -3150}, a = {0, 0, 2 * kPi * t}; });

    Mesh ringMesh = Torus(1150, 90, 6, 3, 0);
    StandUp(ringMesh);
    MeshNode ring = Node(ringMesh, 60);
    ring.materials = {Phong(kSteelGroup, 2.0f)};
    Still(ring, {}, {0.45, 0.2, 0});
    planet.children.push_back(ring);

    std::vector<MeshNode> hanging = {planet};
    for (int m = 0; m < 2; m++) {
        Mesh moonMesh = Ball(260, 4, 2, 0);
        MeshNode moon = Node(moonMesh, 60);
        moon.materials = {Phong(kMoonGroup, 1.6f)};
        Animate(moon, [&](double t, Vec3& p, Vec3& a) {
            const double a0 = 2 * kPi * (t + 0.5 * m);
            p = {1700 * Cos(a0), 1700 * Sin(a0), -3150 + 300 * Sin(a0)};
            a = {};
        });
        hanging.push_back(moon);
    }
    rod.children = hanging;
    boom.children = {rod};
    column.children = {boom};
    return column;
}

MeshNode Sculpture() {
    // The root: a base plate, never drawn by the show (the mirror puts its
    // tower there, the end scene hides it); its second material names the
    // tower's texture.
    Mesh plate = Torus(2000, 200, 8, 3, 0);
    StandUp(plate);
    Translate(plate, {0, 0, -1100});
    MeshNode root = Node(plate);
    root.materials = {Phong(kBrassGroup, 1.4f),
                      MakeDefMaterial(0x01, 0, 1, 0, 32, "d:\\nuvo\\textures\\pattrn2.pic", 256, kTowerTextureRows)};
    Still(root, {});

    // Node A: the ring round the tower's foot, carrying the arms.
    Mesh ringMesh = Torus(7500, 240, 20, 3, 0);
    StandUp(ringMesh);
    MeshNode ring = Node(ringMesh, 50);
    ring.materials = {Phong(kBrassGroup, 1.4f)};
    Animate(ring, [](double t, Vec3& p, Vec3& a) {
        p = {0, 0, 250 * Sin(2 * kPi * t)}, a = {0, 0, 0.25 * Sin(2 * kPi * t)};
    });
    for (int k = 0; k < 4; k++) ring.children.push_back(Arm(k));

    // Three legs that the ring rests on.
    std::vector<MeshNode> top = {ring};
    for (int k = 0; k < 3; k++) {
        const double a = 2 * kPi * k / 3 + kPi / 6;
        MeshNode leg = Node(Rod({9500 * Cos(a), 9500 * Sin(a), -3000}, {7400 * Cos(a), 7400 * Sin(a), -250}, 180, 0));
        leg.materials = {Phong(kCopperGroup, 1.6f)};
        Still(leg, {});
        top.push_back(leg);
    }
    root.children = top;
    return root;
}

int CountNodes(const MeshNode& node) {
    int n = 1;
    for (const MeshNode& c : node.children) n += CountNodes(c);
    return n;
}

}  // namespace

bool MakeMirrorPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes = MirrorPalette();
    return true;
}

bool MakeSculptureObject(std::vector<uint8_t>& bytes, std::string& error) {
    const MeshNode root = Sculpture();
    if (CountNodes(root) != 33) {
        error = "the sculpture has " + std::to_string(CountNodes(root)) + " nodes instead of 33";
        return false;
    }
    bytes = WriteObjectTree({root});
    return true;
}

bool MakeTowerTexture(std::vector<uint8_t>& bytes, std::string&) {
    // 256 x 256, once round the tower (the lower half repeats the upper); rows 127..85 the foot, 85..43 the
    // middle (its faces either side of the openings), 43..1 the top. Stone
    // courses with mortar, a teal band with rivets at each ring.
    const Field noise = TilingNoise(256, kTowerTextureRows, 16, 8, 4, 0.55, 0x70E7);
    bytes = MirrorPalette();
    for (int y = 0; y < kTowerTextureRows; y++)
        for (int x = 0; x < 256; x++) {
            const int row = y % 128, course = row / 8, inCourse = row % 8;
            const int brick = (x + (course % 2) * 16) % 32;
            const double n = noise.At(x, y);
            int index;
            const int ringDistance =
                std::min({std::abs(row - 1), std::abs(row - 43), std::abs(row - 85), std::abs(row - 127)});
            if (ringDistance <= 3) {
                const bool rivet = ringDistance <= 1 && (x % 16 == 8 || x % 16 == 7);
                index = kTrimGroup + ToByte(rivet ? 30 : 12 + 8 * n + 4 * (3 - ringDistance), 0, 31);
            } else if (inCourse == 0 || brick == 0) {
                index = kStoneGroup + ToByte(4 + 3 * n, 0, 31);  // mortar
            } else {
                const double shade =
                    14 + 10 * n - (inCourse == 7 ? 4 : 0) + (inCourse == 1 ? 3 : 0) + (brick == 1 ? 2 : 0);
                index = kStoneGroup + ToByte(shade, 0, 31);
            }
            bytes.push_back(uint8_t(index));
        }
    return true;
}

bool MakeMirrorLight(std::vector<uint8_t>& bytes, std::string&) {
    // 160 x 100 light values (64 leaves the picture as it is): a soft glow in
    // the middle falling off to a dark frame, scan lines, and a dark plate at
    // the top right where each caption is written (the light pictures are
    // mirrored after the captions go in at x 40, y 8 of the 320 x 200 light).
    constexpr int kW = 160, kH = 100;
    const Field noise = TilingNoise(kW, kH, 8, 5, 3, 0.5, 0x3177);
    bytes.assign(kW * kH, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const double dx = (x - 79.5) / 80, dy = (y - 52) / 50;
            double v = 82 - 38 * (dx * dx + dy * dy) + 8 * (noise.At(x, y) - 0.5);
            if (y % 2) v -= 5;  // scan lines
            const double edge = std::min({x - 14.0, 146.0 - x, y - 2.0, 98.0 - y});
            if (edge < 3) v = 8 + std::max(edge, 0.0) * 8;  // the frame round the picture
            const bool plate = x >= 22 && x <= 142 && y >= 3 && y <= 12;
            if (plate) v = 30 + 4 * noise.At(x, y);
            bytes[size_t(y) * kW + x] = ToByte(v, 8, 127);
        }
    return true;
}

bool MakeBlockTexture(std::vector<uint8_t>& bytes, std::string&) {
    // 256 x 32. The show maps columns 2..63 (the sides), 64..127 (top and
    // bottom) and 64..95 (the ends), rows 2..29; values below 128 become
    // shade v >> 2 of the blocks' ramp. Panels with bevelled edges, a glowing
    // seam in each.
    const Field noise = TilingNoise(256, 32, 16, 2, 3, 0.5, 0xB10C);
    bytes.assign(256 * 32, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++) {
            const int left = x < 64 ? 2 : 64, right = x < 64 ? 63 : (x < 96 ? 95 : 127);
            const int edge = std::min({x - left, right - x, y - 2, 29 - y});
            double shade = 15 + 6 * (noise.At(x, y) - 0.5);
            if (edge <= 0)
                shade = 4;
            else if (edge <= 2)
                shade = y - 2 < 3 || x - left < 3 ? 24 : 8;  // bevel lit from the top left
            else if (y == 16 || y == 15)
                shade = 29;  // the seam
            bytes[size_t(y) * 256 + x] = uint8_t(4 * ToByte(shade, 0, 31));
        }
    return true;
}

bool MakeMirrorCamera(std::vector<uint8_t>& bytes, std::string& error) {
    // The screens (heights 2000..6000, 5657 wide) face into the tower an
    // eighth of a turn round (the mirror) and five eighths (the TV), each
    // 5657 from the axis; from outside, the tower shows its inside. The
    // camera circles the tower and the orrery high up, drops in through the
    // tower's top, dollies in to the mirror, turns round and dollies in to the
    // TV across the tower, and pulls back and down for the blocks' slide.
    // Inside it stays below the blocks (their undersides come down to 4500)
    // or beside them.
    const int slide = MainSyncFrame(9, 1);
    const int samples = RecordingTargetSamples("cy_cam1.rec");
    const Vec3 axis{0, 0, 0}, middle{0, 4200, 0};
    // A point a part of a turn round the axis (0: the −z side), at a distance
    // from it and a height.
    auto round = [](double turn, double distance, double height) {
        return Vec3{distance * Sin(2 * kPi * turn), height, -distance * Cos(2 * kPi * turn)};
    };
    // A screen's middle, a little high for the caption along its top.
    const Vec3 mirror = round(0.125, 5657, 4300), tv = round(0.625, 5657, 4300);
    std::vector<CameraKey> keys;
    AddOrbitKeys(keys, 0, 380, axis, middle, 0.0, 0.12, 19000, 12000, 9000, 11500);
    keys.push_back(AimedKey(560, round(0.3, 1800, 12500), middle));
    keys.push_back(AimedKey(720, round(0.5, 300, 8200), mirror + Vec3{0, -1500, 0}));
    keys.push_back(AimedKey(880, round(0.625, 2000, 4300), mirror));
    keys.push_back(AimedKey(1150, round(0.125, 660, 3900), mirror));
    // Turning round under the blocks, and across to the TV.
    keys.push_back(AimedKey(1300, round(0.14, 1100, 3800), round(0.3, 3000, 6000)));
    keys.push_back(AimedKey(1450, round(0.15, 1800, 3700), round(0.45, 3000, 6000)));
    keys.push_back(AimedKey(1600, round(0.13, 2700, 3800), tv));
    keys.push_back(AimedKey(2050, round(0.125, 300, 3900), tv));
    keys.push_back(AimedKey(2220, round(0.14, 150, 3950), tv));
    // Back and down for the slide: both blocks, side by side, over the
    // tower's inside.
    keys.push_back(AimedKey(slide - 40, round(0.0, 5200, 3000), Vec3{0, 5000, -100}));
    keys.push_back(AimedKey(samples - 1, round(0.03, 5300, 2800), Vec3{0, 4900, -100}));
    std::vector<MotionSample> path;
    if (!BuildRecording(keys, samples, StepLimit{}, path, error)) return false;
    bytes = RecordingBytes(path);
    return true;
}

std::span<const ForgeEntry> MirrorEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"cy_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "eight ramps of 32: blocks, brass, copper, steel, stone, trim, planets, moons"},
         MakeMirrorPalette},
        {{"en_obj.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "cy_pal.col",
          "33 nodes, 7 keyframes each (frames 0..60, looping): a ring with four jointed arms; "
          "the root's second material names pattrn2"},
         MakeSculptureObject},
        {{"pattrn2.raw", 768 + 256 * 256, EntryKind::Picture, 256, 256, 768, 128, 191, nullptr,
          "palette block, 256 x 256 stone texture once round the tower, rows 127..1 foot to top"},
         MakeTowerTexture},
        {{"cy_mirr.raw", 16000, EntryKind::Picture, 160, 100, 0, 8, 127, nullptr,
          "160 x 100 light values of the screens (64: unchanged), dark plates where the captions go"},
         MakeMirrorLight},
        {{"cy_block.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 127, nullptr,
          "256 x 32 block texture, values 4 x shade"},
         MakeBlockTexture},
        {{"cy_cam1.rec", 2761 * 12, EntryKind::Recording, 2761, 1, 0, 0, 0, nullptr,
          "2,761 camera poses round the tower, one per frame"},
         MakeMirrorCamera},
    };
    return kEntries;
}
