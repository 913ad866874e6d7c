// The hall's data: a palette of eight colour groups of 32 shades (gold for the
// sculpture, sandstone for the relief, verdigris for the tube ends and the
// iris doors, blue steel for the tube walls), the relief's carved frieze
// (heights and its stone colours), the round iris door, the tube textures and
// the camera's flight round the ring, in through the wall door and round the
// sculpture.
#include <algorithm>
#include <cmath>

#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/procedural.h"

namespace {

enum Group { kGold, kSandstone, kVerdigris, kSteel, kCopper, kViolet, kSmoke, kIvory };

constexpr Colour kGroupColours[8] = {
    {0.95, 0.72, 0.30},  // gold: cones, vase ends, barrel
    {0.86, 0.70, 0.50},  // sandstone: the relief
    {0.30, 0.66, 0.58},  // verdigris: tube ends, collars, doors
    {0.46, 0.56, 0.74},  // blue steel: the tube walls
    {0.84, 0.46, 0.30},  // copper
    {0.56, 0.42, 0.78},  // violet
    {0.50, 0.50, 0.52},  // smoke
    {0.96, 0.93, 0.86},  // ivory
};

// Relief heights of the frieze at (x, y), x around the barrel (tiles every
// 256), y across the band (0..127): mouldings along both edges, a rosette of
// eight petals every 64 columns and a column of beads between the rosettes.
double FriezeHeight(double x, double y) {
    double h = 18;
    const double edge = std::min(y, 127 - y);
    if (edge < 12) h = edge < 3 ? 40 : (std::abs(edge - 7) < 1.5 ? 60 : 96);
    const double cx = 32 + 64 * std::floor(x / 64), dx = x - cx, dy = y - 64;
    const double r = std::sqrt(dx * dx + dy * dy), theta = Atan2(dy, dx);
    const double petal = 30 * (0.72 + 0.28 * std::abs(Cos(4 * theta)));
    if (r < petal) h = std::max(h, 40 + 62 * std::sqrt(1 - (r / petal) * (r / petal)));
    if (r < 8) h = std::max(h, 104 + 14 * std::sqrt(1 - (r / 8) * (r / 8)));
    const double bx = x - 64 * std::round(x / 64);
    for (int b = 0; b < 5; b++) {
        const double by = y - (24 + 20 * b), d = std::sqrt(bx * bx + by * by);
        if (d < 6.5) h = std::max(h, 36 + 50 * std::sqrt(1 - (d / 6.5) * (d / 6.5)));
    }
    return h;
}

Field Frieze() {
    Field f(256, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) f.At(x, y) = FriezeHeight(x, y);
    Blur(f, 1, 2, true);
    return f;
}

// The hall's pieces in engine units, as the prepare builds them: the ring's
// centre, the first tube's place and its wall door (tube points 10, 11, 18,
// 19, doubled), all on the first tube which stands on the x axis.
constexpr double kTubeX = 6144;
const Vec3 kDoorCentre{kTubeX - 503, 1212, -1024};
const Vec3 kDoorOutward{-0.38, 0.925, 0};

}  // namespace

bool MakeHallPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int g = 0; g < 8; g++)
        for (int s = 0; s < 32; s++) {
            const double t = s / 31.0;
            const Colour c = Gradient({{0, {0.02, 0.02, 0.04}},
                                       {0.55, Scale(kGroupColours[g], 0.8)},
                                       {0.85, kGroupColours[g]},
                                       {1, MixColour(kGroupColours[g], {1, 1, 1}, 0.7)}},
                                      t);
            SetEntry(bytes, 32 * g + s, c);
        }
    return true;
}

bool MakeHallReliefColour(std::vector<uint8_t>& bytes, std::string&) {
    // Rows 0..63 cover the frieze at half size (the show doubles the picture);
    // rows 64..127 repeat them. Raised stone is paler, recesses darker.
    const Field f = Frieze();
    const Field grain = TilingNoise(128, 64, 16, 8, 3, 0.5, 0x4A11);
    bytes.assign(128 * 128, 0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            const double h = f.At(2 * x, 2 * y) / 127.0;
            const double shade = 11 + 9 * h + 4 * (grain.At(x, y) - 0.5);
            const uint8_t value = uint8_t(32 * kSandstone + ToByte(shade, 4, 31));
            bytes[size_t(y) * 128 + x] = bytes[size_t(y + 64) * 128 + x] = value;
        }
    return true;
}

bool MakeHallHeights(std::vector<uint8_t>& bytes, std::string&) {
    const Field f = Frieze();
    bytes.assign(256 * 128, 0);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = ToByte(f.v[i], 0, 127);
    return true;
}

bool MakeHallDoor(std::vector<uint8_t>& bytes, std::string&) {
    // Eight curved blades meeting at the centre, a steel rim round them.
    bytes.assign(64 * 64, 0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy) / 31.5;
            double a = (Atan2(dy, dx) + kPi) / (2 * kPi) * 8 + 1.6 * r;  // blades curve outwards
            a -= std::floor(a);
            int value;
            if (r > 1.0) value = 32 * kSteel + 6;
            else if (r > 0.86) value = 32 * kSteel + ToByte(26 - 30 * std::abs(r - 0.93), 8, 27);  // rim
            else if (a < 0.06) value = 32 * kVerdigris + 5;                                        // seam
            else value = 32 * kVerdigris + ToByte(10 + 16 * a - 5 * r, 4, 31);  // each blade lit along its width
            bytes[size_t(y) * 64 + x] = uint8_t(value);
        }
    return true;
}

bool MakeHallEnds(std::vector<uint8_t>& bytes, std::string&) {
    // Verdigris plates: ribs every 16 rows, a bolt every 32 columns.
    const Field grain = TilingNoise(256, 128, 32, 16, 3, 0.5, 0xE4D5);
    bytes.assign(256 * 128, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            const int ry = y % 16;
            double shade = 14 + 6 * (grain.At(x, y) - 0.5);
            if (ry == 0) shade = 6;
            else if (ry == 1) shade = 24;
            const double bx = x % 32 - 16, by = ry - 8, d = std::sqrt(bx * bx + by * by);
            if (d < 2.5) shade = 27 - 3 * d;
            bytes[size_t(y) * 256 + x] = uint8_t(32 * kVerdigris + ToByte(shade, 4, 31));
        }
    return true;
}

bool MakeHallWall(std::vector<uint8_t>& bytes, std::string&) {
    // Blue steel panels, one per band (51 columns) and quarter turn (64 rows),
    // bevelled as if lit from the top left, with rivets at their corners.
    const Field grain = TilingNoise(256, 256, 32, 32, 3, 0.5, 0x3A11);
    bytes.assign(256 * 256, 0);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int px = x % 51, py = y % 64;
            const int left = px, right = 50 - px, top = py, bottom = 63 - py;
            // Each panel a little brighter towards its top, mottled.
            double shade = 13 + 6 * (1 - py / 63.0) + 8 * (grain.At(x, y) - 0.5);
            if (std::min(left, top) <= 2 && left <= right && top <= bottom) shade = 25;
            if (std::min(right, bottom) <= 2 && (right < left || bottom < top)) shade = 8;
            for (int cx : {6, 44})
                for (int cy : {6, 57}) {
                    const double d = std::hypot(px - cx, py - cy);
                    if (d < 2.2) shade = 28 - 4 * d;
                }
            bytes[size_t(y) * 256 + x] = uint8_t(32 * kSteel + ToByte(shade, 1, 31));
        }
    return true;
}

bool MakeHallCamera(std::vector<uint8_t>& bytes, std::string& error) {
    // Frames after the start: the wall door starts to open at kDoor (the music's
    // next sync point), is wide open 128 frames later and shuts 161 frames
    // after it started; the near iris opens at kNearIris.
    constexpr int kDoor = 1117, kNearIris = 4135;
    const int samples = RecordingTargetSamples("hy_cam.rec");
    const Vec3 ring{0, 0, 0}, tube{kTubeX, 0, 0};
    std::vector<CameraKey> keys;
    // High round the ring, coming down towards the first tube's door.
    AddOrbitKeys(keys, 0, kDoor - 200, ring, ring, 0.55, 1.05, 16000, 11000, 9000, 5000);
    const Vec3 outside = kDoorCentre + kDoorOutward * 3600, before = kDoorCentre + kDoorOutward * 1400;
    const Vec3 inside = kDoorCentre - kDoorOutward * 700;
    keys.push_back(AimedKey(kDoor - 20, outside, kDoorCentre));
    keys.push_back(AimedKey(kDoor + 60, before, kDoorCentre - kDoorOutward * 400));
    keys.push_back(AimedKey(kDoor + 112, kDoorCentre + kDoorOutward * 150, tube));
    keys.push_back(AimedKey(kDoor + 200, inside, tube));
    // Inside: round the sculpture, low and slow, then towards the near iris
    // door when it opens, and round again.
    AddOrbitKeys(keys, kDoor + 420, kNearIris - 100, tube, tube + Vec3{0, 100, 0}, 0.62, 2.3, 1150, 1000, 600, 200);
    keys.push_back(AimedKey(kNearIris + 140, tube + Vec3{300, 150, -900}, tube + Vec3{0, 0, -3000}));
    AddOrbitKeys(keys, kNearIris + 400, samples - 1, tube, tube, 2.55, 3.2, 1050, 1150, 200, 500);
    std::vector<MotionSample> path;
    if (!BuildRecording(keys, samples, StepLimit{}, path, error)) return false;
    bytes = RecordingBytes(path);
    return true;
}
