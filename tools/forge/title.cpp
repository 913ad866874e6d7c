// The title scene's data: the walking spider ("spider.eob"), its walk, the
// light's path and the camera's orbit (the scene's own track layouts), the
// stone of the pyramid room, the light spot, the blood splash, the beam, the
// falling box and the palette that keeps the room dim.
//
// The room is the scene's own: a floor from −6000 to 6000 in x and z at
// y = −100, walls 800 high and a roof rising to 3000 over the centre. The
// floor texture runs u = (x + 6000) / 12000 · 255 and v likewise in z; the
// scene paints the spot and the blood at texture column x, row 228 − y of
// its light track.
#include <algorithm>
#include <cmath>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/mesh.h"
#include "forge/procedural.h"
#include "forge/title.h"

namespace {

// ---- palette ------------------------------------------------------------------
// 1..63 the spider's body, 64..127 its legs, 128..254 the room from black to
// lamp-lit stone, 255 blood.
constexpr int kBodyRamp = 1, kLegRamp = 64, kRoomRamp = 128, kRampSize = 63;

// ---- the spider -----------------------------------------------------------------
// Built in the file's frame: the scene turns it by a quarter turn about x so
// that the file's +z points up, and at its starting heading it walks towards
// the file's −x. So: forward = −x, up = +z, the spider's left = +y.
Vec3 Body(double forward, double left, double up) { return {-forward, left, up}; }

constexpr double kHipHeight = 110;          // above the spider's origin
constexpr double kFloor = -100;             // the room's floor, relative to the origin
constexpr int kSides = 4, kShortSides = 3;  // around a leg segment
constexpr int kKeyframeGap = 16;            // keyframes at 0, 16, 32, 48

struct Segment {
    double length, radius0, radius1, elevation;  // elevation: degrees above the horizontal
};
// Coxa, trochanter, femur, patella, tibia, tarsus; the tarsus elevation is
// solved so that the foot stands on the floor.
constexpr Segment kLeg[6] = {{50, 30, 26, 0},   {40, 26, 27, 15},   {260, 27, 21, 40},
                             {90, 21, 19, -20}, {220, 19, 14, -55}, {260, 13, 4, 0}};
// Per leg pair, front to back: its direction (degrees from forward) and size.
constexpr double kLegAngle[4] = {38, 72, 108, 142};
constexpr double kLegScale[4] = {1.12, 0.98, 0.92, 1.06};
constexpr double kSwingDegrees = 11, kLiftDegrees = 24;

double Radians(double degrees) { return degrees * kPi / 180; }

// A segment along the node's +x from 0 to length, pointed at both ends, widest
// near its joint (the long ones) or in the middle (the short ones). The legs
// are thin on the screen: a few sides and smooth normals read as round.
Mesh SegmentMesh(double length, double r0, double r1, bool longSegment, int material) {
    const double widest = longSegment ? 0.3 : 0.5;
    const std::vector<Vec2> profile = {
        {0, -r0 * 0.4}, {std::max(r0, r1) * 1.1, length * widest}, {0, length + r1 * 0.4}};
    Mesh mesh = MakeLathe(profile, longSegment ? kSides : kShortSides, material);
    // The lathe's axis (y) becomes x: (x, y, z) -> (y, −x, z) is a turn.
    for (Vec3& p : mesh.points) p = {p.y, -p.x, p.z};
    return mesh;
}

MeshNode ToNode(const Mesh& mesh, DefMaterial material) {
    NodeOptions options;
    options.creaseDegrees = 70;
    // Face normals z only, the deepest corner sorts, corner normals for the phong map.
    options.flags = O1F_ZNormals | O1F_SortMaxPoint | O1F_XYCornerNormals;
    MeshNode node = MeshToNode(mesh, options);
    node.materials.push_back(material);
    return node;
}

DefMaterial BodyMaterial() { return MakeDefMaterial(0x02, 256, 2.2f, kBodyRamp, kRampSize); }
DefMaterial LegMaterial() { return MakeDefMaterial(0x02, 256, 1.7f, kLegRamp, kRampSize); }

// Swing s (+1 forward, −1 back) and lift l (0 down, 1 raised) of a leg in
// each of the four keyframes. The legs move in two alternating sets; the
// last keyframe repeats the first, so the cycle closes.
struct LegPose {
    double swing, lift;
};
constexpr LegPose kSetA[4] = {{1, 0}, {0, 0}, {-1, 0.7}, {1, 0}};
constexpr LegPose kSetB[4] = {{0, 0}, {-1, 0.7}, {1, 0}, {0, 0}};

// The tarsus elevation (degrees) that puts the foot of a leg of this size on
// the floor.
double TarsusElevation(double scale) {
    double height = 0;
    for (int k = 0; k < 5; k++) height += kLeg[k].length * scale * Sin(Radians(kLeg[k].elevation));
    const double need = (kFloor - kHipHeight - height) / (kLeg[5].length * scale);
    return std::asin(Clamp(need, -1, 1)) * 180 / kPi;
}

// One leg: six nodes, each the child of the one before; the coxa turns about
// the vertical (the swing), the others bend about their own y axis.
MeshNode Leg(int pair, int side) {
    const double scale = kLegScale[pair];
    const double direction = Radians(kLegAngle[pair]);
    // The hip on the rim of the fore body.
    const Vec3 hip = Body(60 + 125 * Cos(direction), side * 95 * Sin(direction), kHipHeight);
    // The set this leg belongs to: left front, right second, left third, right back, and the mirror.
    const bool setA = ((pair + (side > 0 ? 0 : 1)) % 2) == 0;
    const LegPose* poses = setA ? kSetA : kSetB;

    double elevation[6];
    for (int k = 0; k < 5; k++) elevation[k] = kLeg[k].elevation;
    elevation[5] = TarsusElevation(scale);

    std::vector<MeshNode> chain;
    for (int k = 0; k < 6; k++) {
        const Segment& s = kLeg[k];
        const bool longSegment = k == 2 || k == 4;
        MeshNode node =
            ToNode(SegmentMesh(s.length * scale, s.radius0 * scale, s.radius1 * scale, longSegment, 0), LegMaterial());
        const Vec3 position = k == 0 ? hip : Vec3{kLeg[k - 1].length * scale, 0, 0};
        for (int f = 0; f < 4; f++) {
            Vec3 angles{};
            if (k == 0) {
                // Forward on the file's −x, this side on ±y; the swing turns
                // the leg towards the front.
                const double a = direction - Radians(kSwingDegrees) * poses[f].swing;
                angles.z = Atan2(side * Sin(a), -Cos(a));
            } else {
                // A positive turn about y tips the segment down.
                double bend = Radians(elevation[k - 1] - elevation[k]);
                if (k == 2) bend -= Radians(kLiftDegrees) * poses[f].lift;
                if (k == 4) bend += Radians(kLiftDegrees * 0.5) * poses[f].lift;
                angles.y = bend;
            }
            node.keyframes.push_back(MakeKeyframe(f * kKeyframeGap, position, angles));
        }
        PlaceNode(node, position);
        chain.push_back(std::move(node));
    }
    for (int k = 5; k > 0; k--) chain[size_t(k - 1)].children.push_back(std::move(chain[size_t(k)]));
    return std::move(chain[0]);
}

Mesh ForeBody() {
    BlobField field;
    field.blend = 30;
    field.Ellipsoid(Body(60, 0, 125), {165, 125, 72});
    field.Ellipsoid(Body(150, 0, 150), {90, 80, 55});  // the raised head region
    Mesh mesh = Polygonise(field, {-300, -180, 20}, {180, 180, 260}, 26, 0);
    Weld(mesh, 1);
    Simplify(mesh, 64);
    return mesh;
}

Mesh Abdomen() {
    BlobField field;
    field.blend = 40;
    field.Ellipsoid({0, 0, 0}, {255, 190, 165});
    field.Ellipsoid({200, 0, 15}, {90, 80, 70});  // the rear point (forward is −x)
    field.Sphere({-230, 0, -30}, 55);             // the stalk towards the fore body
    Mesh mesh = Polygonise(field, {-320, -220, -200}, {320, 220, 200}, 30, 0);
    Weld(mesh, 1);
    Simplify(mesh, 84);
    return mesh;
}

// Eyes, and the two fangs hanging under the front.
Mesh Head() {
    BlobField field;
    field.blend = 12;
    for (int side : {-1, 1}) {
        field.Capsule(Body(20, side * 32, 20), Body(55, side * 26, -70), 26, 12);
        field.Sphere(Body(-10, side * 22, 78), 17);
        field.Sphere(Body(-30, side * 48, 64), 12);
    }
    Mesh mesh = Polygonise(field, {-110, -100, -110}, {60, 100, 120}, 12, 0);
    Weld(mesh, 0.5);
    Simplify(mesh, 36);
    return mesh;
}

// Four keyframes in place, rising by bob and turning about the vertical by
// turn (either may be null).
std::vector<Keyframe> StillKeys(Vec3 position, const double* bob, const double* turn) {
    std::vector<Keyframe> keys;
    for (int f = 0; f < 4; f++) {
        const Vec3 p = position + Vec3{0, 0, bob ? bob[f] : 0};
        keys.push_back(MakeKeyframe(f * kKeyframeGap, p, {0, 0, turn ? turn[f] : 0}));
    }
    return keys;
}

MeshNode Spider() {
    MeshNode root = ToNode(ForeBody(), BodyMaterial());
    // The body bobs a little with the steps.
    const double bob[4] = {0, 9, 4, 0};
    root.keyframes = StillKeys({0, 0, 0}, bob, nullptr);

    MeshNode abdomen = ToNode(Abdomen(), BodyMaterial());
    const Vec3 abdomenAt = Body(-300, 0, 180);
    const double sway[4] = {0, 0.05, -0.05, 0};
    abdomen.keyframes = StillKeys(abdomenAt, nullptr, sway);
    PlaceNode(abdomen, abdomenAt);
    root.children.push_back(std::move(abdomen));

    MeshNode head = ToNode(Head(), LegMaterial());
    const Vec3 headAt = Body(215, 0, 110);
    head.keyframes = StillKeys(headAt, nullptr, nullptr);
    PlaceNode(head, headAt);
    root.children.push_back(std::move(head));

    for (int pair = 0; pair < 4; pair++)
        for (int side : {1, -1}) root.children.push_back(Leg(pair, side));
    return root;
}

// ---- tracks -------------------------------------------------------------------------

void PutInt32(std::vector<uint8_t>& bytes, int32_t value) {
    for (int k = 0; k < 4; k++) bytes.push_back(uint8_t(uint32_t(value) >> (8 * k)));
}

// A smooth curve through the points (Catmull-Rom), at parameter 0..n − 1.
Vec3 Spline(const std::vector<Vec3>& p, double t) {
    const int n = int(p.size());
    const int i = std::clamp(int(t), 0, n - 2);
    const double u = t - i;
    auto at = [&](int k) { return p[size_t(std::clamp(k, 0, n - 1))]; };
    const Vec3 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const double u2 = u * u, u3 = u2 * u;
    return (p1 * 2 + (p2 - p0) * u + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * u2 + (p1 * 3 - p0 - p2 * 3 + p3) * u3) * 0.5;
}

// The spider's walk in world x, z (stored in a Vec3's x and z), frame by
// frame from the scene's start: along the waypoints at an even pace, then
// slowing to a stop where the box will fall on it.
std::vector<Vec3> WalkPath() {
    // Until the light comes on the lamp hangs at (800, 1000, 500): the walk
    // starts about 2,300 units from it and stays within 2,800, so that the
    // legs' shadows stay short, then wanders off once the light follows it.
    const std::vector<Vec3> waypoints = {{500, 0, -1700}, {-600, 0, -1500}, {-1300, 0, -500}, {-1500, 0, 600},
                                         {-2300, 0, 900}, {-3800, 0, 1500}, {-3100, 0, 3500}, {-600, 0, 2800},
                                         {700, 0, 1900},  {900, 0, 700},    {500, 0, 100}};
    // Arc length along a fine sampling of the spline.
    std::vector<Vec3> fine;
    std::vector<double> length;
    const int steps = 4000;
    double total = 0;
    for (int k = 0; k <= steps; k++) {
        const Vec3 p = Spline(waypoints, double(k) * double(waypoints.size() - 1) / steps);
        if (k) total += Length(p - fine.back());
        fine.push_back(p);
        length.push_back(total);
    }
    std::vector<Vec3> path;
    size_t j = 0;
    for (int frame = 0; frame < kWalkFrames + 1; frame++) {
        // An even pace, easing to a stop over the last tenth.
        const double u = double(frame) / kWalkFrames;
        const double w = Clamp((u - 0.9) / 0.1, 0, 1);
        const double s = (u < 0.9 ? u : 0.9 + 0.05 * (1 - (1 - w) * (1 - w))) / 0.95 * total;
        while (j + 1 < length.size() && length[j + 1] < s) j++;
        path.push_back(fine[j]);
    }
    return path;
}

// Heading in 512 steps per turn, kept continuous (no jump at a full turn).
double HeadingOf(Vec3 d, double previous) {
    double h = Atan2(d.z, d.x) * 256 / kPi;
    while (h - previous > 256) h -= 512;
    while (h - previous < -256) h += 512;
    return h;
}

// World x, z to the light track's x, y (floor texture column, 228 − row).
void FloorSpot(Vec3 p, int32_t& x, int32_t& y) {
    x = int32_t(std::lround((p.x + 6000) * 255 / 12000));
    y = 228 - int32_t(std::lround((p.z + 6000) * 255 / 12000));
}

}  // namespace

std::vector<SpiderRecord> SpiderTrack() {
    const std::vector<Vec3> path = WalkPath();
    std::vector<SpiderRecord> records;
    double heading = 256;
    for (int i = 0; i < kSpiderRecords; i++) {
        const int frame = std::min(16 * i, kWalkFrames);
        const Vec3 p = path[size_t(frame)];
        const Vec3 ahead = path[size_t(std::min(frame + 24, kWalkFrames))] - path[size_t(std::max(frame - 24, 0))];
        const double pace = Length(path[size_t(std::min(frame + 8, kWalkFrames))] - path[size_t(frame)]) / 8;
        if (Length(ahead) > 1) heading = HeadingOf(ahead, heading);
        // The legs cover about seven units a frame at speed 1.
        const int32_t speed = frame >= kWalkFrames ? 0 : std::max(int32_t(std::lround(pace / 7)), pace > 1 ? 1 : 0);
        records.push_back({int32_t(std::lround(heading)), int32_t(std::lround(p.x)), int32_t(std::lround(p.z)), speed});
    }
    return records;
}

std::vector<LightRecord> LightTrack() {
    const std::vector<Vec3> path = WalkPath();
    std::vector<LightRecord> records;
    for (int j = 0; j < kLightRecords; j++) {
        // The spot hunts the spider, a little behind it, and comes to rest on
        // it where the box lands.
        const int frame = kLightStartFrame + 16 * j;
        const int behind = std::clamp(frame - 70, 0, kWalkFrames);
        Vec3 p = path[size_t(behind)];
        // It sweeps in from the room's centre at first.
        const double t = Clamp(double(16 * j) / 160, 0, 1);
        p = Lerp(Vec3{1200, 0, -600}, p, t * t * (3 - 2 * t));
        int32_t x, y;
        FloorSpot(p, x, y);
        records.push_back({x, y});
    }
    return records;
}

namespace {

// Inside the room, at least margin from its walls, roof and floor.
bool RoomInside(Vec3 p, double margin) {
    const double r = std::max(std::fabs(p.x), std::fabs(p.z));
    if (r > 6000 - margin) return false;
    const double roof = 800 + 2200 * (1 - r / 6000);
    return p.y < roof - margin && p.y > -100 + margin;
}

Vec3 OrbitCameraPoint(Vec3 target, double pitch, double yaw, double distance) {
    // Start behind the target (−z), turn about x by the pitch, then about y
    // by the yaw, as the scene places its camera.
    const double a = pitch * kPi / 2048, b = yaw * kPi / 2048;
    const double dy = 0, dz = -distance;
    const double y = Cos(a) * dy - Sin(a) * dz;
    const double z1 = Sin(a) * dy + Cos(a) * dz;
    const double x = Sin(b) * z1, z = Cos(b) * z1;
    return {target.x + x, target.y + y, target.z + z};
}

}  // namespace

std::vector<CameraRecord> CameraTrack() {
    const std::vector<SpiderRecord> spider = SpiderTrack();
    std::vector<CameraRecord> records;
    std::vector<double> distance(kCameraRecords);
    std::vector<double> pitch(kCameraRecords), yaw(kCameraRecords), roll(kCameraRecords);
    for (int i = 0; i < kCameraRecords; i++) {
        const double t = double(i) / (kCameraRecords - 1);
        // Once and a quarter round the spider, rising and sinking a little.
        yaw[size_t(i)] = 600 + 5120 * t;
        pitch[size_t(i)] = 330 + 70 * Sin(t * 2 * kPi * 1.5);
        roll[size_t(i)] = 40 * Sin(t * 2 * kPi * 2);
        // Close in towards the box's fall, stand back for the splash.
        double want = 3400 - 900 * Smoothstep(0.45, 0.75, t) + 700 * Smoothstep(0.82, 1.0, t);
        const SpiderRecord& s = spider[size_t(i)];
        const Vec3 target{double(s.x), 0, double(s.z)};
        // Closer where the room's walls or roof would come in between.
        while (want > 1500 && !RoomInside(OrbitCameraPoint(target, pitch[size_t(i)], yaw[size_t(i)], want), 250))
            want -= 50;
        distance[size_t(i)] = want;
    }
    // No sudden pulls: a change of distance spreads over the records around it.
    std::vector<double> smooth = distance;
    for (int pass = 0; pass < 4; pass++) {
        std::vector<double> next = smooth;
        for (int i = 0; i < kCameraRecords; i++) {
            const double a = smooth[size_t(std::max(i - 1, 0))],
                         b = smooth[size_t(std::min(i + 1, kCameraRecords - 1))];
            next[size_t(i)] = std::min(distance[size_t(i)], (a + 2 * smooth[size_t(i)] + b) / 4);
        }
        smooth = next;
    }
    for (int i = 0; i < kCameraRecords; i++)
        records.push_back({int32_t(std::lround(pitch[size_t(i)])), int32_t(std::lround(yaw[size_t(i)])),
                           int32_t(std::lround(roll[size_t(i)])), int32_t(std::lround(smooth[size_t(i)]))});
    return records;
}

bool MakeSpiderObject(std::vector<uint8_t>& bytes, std::string&) {
    bytes = WriteObjectTree({Spider()});
    return true;
}

bool MakeSpiderTrack(std::vector<uint8_t>& bytes, std::string&) {
    for (const SpiderRecord& r : SpiderTrack())
        for (int32_t v : {r.heading, r.x, r.z, r.speed}) PutInt32(bytes, v);
    return true;
}

bool MakeLightTrack(std::vector<uint8_t>& bytes, std::string&) {
    for (const LightRecord& r : LightTrack())
        for (int32_t v : {r.x, r.y}) PutInt32(bytes, v);
    return true;
}

bool MakeCameraTrack(std::vector<uint8_t>& bytes, std::string&) {
    for (const CameraRecord& r : CameraTrack())
        for (int32_t v : {r.pitch, r.yaw, r.roll, r.distance}) PutInt32(bytes, v);
    return true;
}

// ---- pictures -------------------------------------------------------------------------

bool MakeTitlePalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int i = 0; i < kRampSize; i++) {
        const double t = i / double(kRampSize - 1);
        // Dark glossy chitin with a warm sheen.
        SetEntry(
            bytes, kBodyRamp + i,
            Gradient(
                {{0, {0.01, 0.0, 0.0}}, {0.45, {0.16, 0.05, 0.03}}, {0.8, {0.48, 0.20, 0.10}}, {1, {0.95, 0.75, 0.55}}},
                t));
        // Hairy legs and head: a dusty brown.
        SetEntry(bytes, kLegRamp + i,
                 Gradient({{0, {0.02, 0.01, 0.0}},
                           {0.5, {0.24, 0.14, 0.07}},
                           {0.85, {0.55, 0.40, 0.24}},
                           {1, {0.90, 0.80, 0.62}}},
                          t));
    }
    SetEntry(bytes, 127, {0.95, 0.85, 0.65});
    // The room: a cold dark stone that the lamp warms to pale gold.
    for (int i = 0; i < 127; i++) {
        const double t = i / 126.0;
        SetEntry(bytes, kRoomRamp + i,
                 Gradient({{0, {0.0, 0.0, 0.01}},
                           {0.3, {0.07, 0.07, 0.10}},
                           {0.6, {0.20, 0.17, 0.17}},
                           {0.8, {0.58, 0.46, 0.30}},
                           {1, {1.0, 0.95, 0.80}}},
                          t));
    }
    SetEntry(bytes, 255, {0.40, 0.02, 0.03});  // blood, dark as it dries on stone
    return true;
}

// Stone blocks in courses, each with its own shade and grain, dark joints
// between them.
bool MakeRoomStone(std::vector<uint8_t>& bytes, std::string&) {
    const Field grain = TilingNoise(256, 256, 16, 16, 4, 0.55, 0x51DE);
    const Field cloud = TilingNoise(256, 256, 4, 4, 3, 0.5, 0x7A11);
    Rng rng{0xB10C};
    double shade[8][8];
    for (auto& row : shade)
        for (double& s : row) s = rng.Range(-0.18, 0.18);
    Field stone(256, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int course = y / 32;
            const int shifted = (x + (course % 2) * 24) & 255;
            const int block = shifted / 32;
            const int bx = shifted % 32, by = y % 32;
            const int edge = std::min(std::min(bx, 31 - bx), std::min(by, 31 - by));
            double v = 0.52 + shade[course][block] + 0.35 * (grain.At(x, y) - 0.5) + 0.25 * (cloud.At(x, y) - 0.5);
            if (edge == 0)
                v = 0.08 + 0.1 * grain.At(x, y);
            else if (edge == 1)
                v *= 0.7;
            else if (edge == 2 && (bx < 3 || by < 3))
                v += 0.08;  // light catches the top-left rims
            stone.At(x, y) = v;
        }
    Normalise(stone, 2, 67);
    bytes.resize(65536);
    for (size_t k = 0; k < bytes.size(); k++) bytes[k] = ToByte(stone.v[k], 2, 67);
    return true;
}

// A soft disc, zero at its rim; the scene halves it and adds it to the floor.
bool MakeLightStamp(std::vector<uint8_t>& bytes, std::string&) {
    bytes.resize(4096);
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
            const double dx = (j - 31.5) / 30, dy = (i - 31.5) / 30;
            const double d2 = dx * dx + dy * dy;
            const double v = d2 >= 1 ? 0 : (1 - d2) * (1 - d2) * (0.55 + 0.45 * (1 - d2));
            bytes[size_t(i) * 64 + size_t(j)] = ToByte(186 * v, 0, 186);
        }
    return true;
}

// A splash where the box came down: a ragged pool with fingers and droplets
// thrown outwards, the stamp's border left clear.
bool MakeBloodStamp(std::vector<uint8_t>& bytes, std::string&) {
    const Field splash = Splash(64, 31, 33, 11, 0xB100D);
    bytes.assign(4096, 0);
    for (int i = 1; i < 63; i++)
        for (int j = 1; j < 63; j++) bytes[size_t(i) * 64 + size_t(j)] = splash.At(j, i) >= 1 ? 255 : 0;
    return true;
}

// The beam: brightest at the apex (u = v = 2) and along its middle (u = v),
// fading towards the far edge and the sides. 64 is "no change".
bool MakeBeamTexture(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(16384, 64);
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            const double along = Clamp((u + v - 4) / 122.0, 0, 1);
            const double across = u + v > 4 ? std::fabs(double(u - v)) / (u + v - 4) : 0;
            const double side = Clamp(1 - across * across, 0, 1);
            const double value = 64 + 52 * (1 - along * along) * side * (0.35 + 0.65 * side);
            bytes[size_t(v) * 256 + size_t(u)] = ToByte(value, 64, 127);
        }
    return true;
}

// The box: a crate. Columns 0..63 a side (planks in a frame with a cross
// brace and iron corners), 64..127 the lid, the rest the side again.
bool MakeBoxTexture(std::vector<uint8_t>& bytes, std::string&) {
    const Field grain = TilingNoise(256, 32, 32, 2, 3, 0.6, 0xC0A7);
    bytes.resize(8192);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++) {
            const int u = x & 63;
            const bool lid = x >= 64 && x < 128;
            double wood = 0.55 + 0.3 * (grain.At(x, y) - 0.5) + 0.06 * ((y / 8) % 2);
            const bool frame = u < 5 || u > 58 || y < 3 || y > 28;
            const double brace = std::fabs((u - 32) - (y - 16) * 2.0);
            if (!lid && !frame && brace < 3.5) wood += 0.12;  // the diagonal brace stands out
            if (frame) wood += 0.08;
            if (y % 8 == 0 && !frame) wood = 0.2;  // the gaps between planks
            int value = 128 + int(std::lround(Clamp(wood, 0, 1) * 80));
            const bool corner = (u < 6 || u > 57) && (y < 5 || y > 26);
            if (corner) value = ((u + y) % 3 == 0) ? 22 : 9;  // iron, with rivets
            bytes[size_t(y) * 256 + size_t(x)] = uint8_t(value);
        }
    return true;
}

std::span<const ForgeEntry> TitleEntries() {
    static constexpr ForgeEntry kEntries[] = {
        // "shade.raw", "sp_pic1.raw" and "sp_blod.raw" are read by the end scene too.
        {{"sp_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "1..63 body ramp, 64..127 leg ramp, 128..254 the room black to lit, 255 blood"},
         MakeTitlePalette},
        {{"shade.raw", 65536, EntryKind::Picture, 256, 256, 0, 2, 67, nullptr, "stone texture 256 x 256, values 2..67"},
         MakeRoomStone},
        {{"sp_star.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 186, nullptr,
          "light spot 64 x 64, 0 at the rim; halved and added to the room's 129..161"},
         MakeLightStamp},
        {{"sp_blod.raw", 4096, EntryKind::Mask, 64, 64, 0, 0, 255, nullptr, "blood splash stamp 64 x 64 of 0 and 255"},
         MakeBloodStamp},
        {{"sp_ray.raw", 16384, EntryKind::Picture, 256, 64, 0, 64, 127, "sp_pal.col",
          "beam 64 rows of 256 (u, v 2..63 used), blend rows: 64 unchanged, above brighter"},
         MakeBeamTexture},
        {{"sp_pic1.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 254, "sp_pal.col",
          "box 256 x 32: side at u 0..63, lid at 64..127; wood 128..254, iron below 128"},
         MakeBoxTexture},
        {{"spider.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "sp_pal.col",
          "51 nodes, four keyframes, points 65,536 times too large, phong ramps 1 and 64"},
         MakeSpiderObject},
        {{"spider.rec", 1568, EntryKind::Int32Table, 392, 1, 0, -6000, 6000, nullptr,
          "98 records of heading, x, z, speed (int32), one per 16 frames"},
         MakeSpiderTrack},
        {{"light.rec", 640, EntryKind::Int32Table, 160, 1, 0, -28, 255, nullptr,
          "80 records of x, y (int32): floor texture column x, row 228 - y"},
         MakeLightTrack},
        {{"camera.rec", 1568, EntryKind::Int32Table, 392, 1, 0, -100, 9500, nullptr,
          "98 records of pitch, yaw, roll, distance (int32), one per 16 frames"},
         MakeCameraTrack},
    };
    return kEntries;
}
