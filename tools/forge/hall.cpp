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

// The hall's pieces in engine units, as the prepare builds them: the first
// tube stands on the x axis at kTubeX with its axis along z; its rings j =
// 0..7 have radius 8 · Sin512(16 + 32 j) at z = 512 j − 1792 (the scaled
// tube), corner k at k eighths of a turn.
constexpr double kTubeX = 6144;

Vec3 TubeCorner(int j, int k) {
    const double r = 8 * 256 * Sin(2 * kPi * (16 + 32 * j) / 512), a = 2 * kPi * k / 8;
    return {kTubeX + r * Cos(a), r * Sin(a), 512.0 * j - 1792};
}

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
            if (r > 1.0)
                value = 32 * kSteel + 6;
            else if (r > 0.86)
                value = 32 * kSteel + ToByte(26 - 30 * std::abs(r - 0.93), 8, 27);  // rim
            else if (a < 0.06)
                value = 32 * kVerdigris + 5;  // seam
            else
                value = 32 * kVerdigris + ToByte(10 + 16 * a - 5 * r, 4, 31);  // each blade lit along its width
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
            if (ry == 0)
                shade = 6;
            else if (ry == 1)
                shade = 24;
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
    // The scene's events, in frames after its start: the wall door starts to
    // open (wide open 128 frames later, shut 161 frames after it started),
    // the near iris opens, then the far one, and the card flies.
    const int door = MainSyncFrame(12, 1), nearIris = MainSyncFrame(12, 2), farIris = MainSyncFrame(12, 3);
    const int samples = RecordingTargetSamples("hy_cam.rec");
    const Vec3 ring{0, 0, 0}, tube{kTubeX, 0, 0};
    // The wall door: tube corners 10, 11, 18 and 19, a trapezoid whose middle
    // lies about 380 units from each of its sides; its outward normal.
    const Vec3 c10 = TubeCorner(1, 2), c11 = TubeCorner(1, 3), c18 = TubeCorner(2, 2), c19 = TubeCorner(2, 3);
    const Vec3 doorway = (c10 + c11 + c18 + c19) * 0.25;
    Vec3 out = Normalised(Cross(c11 - c10, c18 - c10));
    if (Dot(out, doorway - Vec3{kTubeX, 0, doorway.z}) < 0) out = out * -1;
    const Vec3 nearDoor = tube + Vec3{0, 0, -1792}, farDoor = tube + Vec3{0, 0, 1792};
    std::vector<CameraKey> keys;
    // High round the ring and down towards the first tube's door.
    AddOrbitKeys(keys, 0, door - 200, ring, ring + Vec3{0, -1500, 0}, -0.12, 0.1, 15500, 9500, 8500, 5000);
    // In along the door's normal, on a straight line through its middle,
    // crossing the wall when the door is wide open.
    keys.push_back(AimedKey(door - 30, doorway + out * 3000, doorway));
    keys.push_back(AimedKey(door + 50, doorway + out * 1400, doorway - out * 600));
    keys.push_back(AimedKey(door + 120, doorway, tube + Vec3{0, 200, 0}));
    keys.push_back(AimedKey(door + 200, doorway - out * 900, tube + Vec3{0, 100, 0}));
    // Nearly twice round the sculpture, low and slow, ending on the near
    // door's side.
    keys.push_back(AimedKey(door + 320, tube + Vec3{-310, 500, -950}, tube + Vec3{0, 100, 0}));
    AddOrbitKeys(keys, door + 440, (door + nearIris) / 2, tube, tube + Vec3{0, 100, 0}, -0.02, 0.95, 1050, 1250, 450,
                 -250);
    AddOrbitKeys(keys, (door + nearIris) / 2, nearIris - 160, tube, tube + Vec3{0, 50, 0}, 0.95, 1.75, 1250, 1000, -250,
                 450);
    // The near iris door as it opens, drifting across it.
    keys.push_back(AimedKey(nearIris - 60, tube + Vec3{-400, 300, -800}, nearDoor));
    keys.push_back(AimedKey(nearIris + 60, tube + Vec3{0, 150, -1050}, nearDoor));
    keys.push_back(AimedKey(nearIris + 160, tube + Vec3{350, 250, -950}, nearDoor + Vec3{0, -50, 0}));
    // Turning round past the barrel to the far door as it opens.
    keys.push_back(AimedKey(nearIris + 250, tube + Vec3{900, 250, -450}, tube));
    keys.push_back(AimedKey(nearIris + 340, tube + Vec3{950, 200, 300}, tube + Vec3{300, 100, 1792}));
    keys.push_back(AimedKey(farIris, tube + Vec3{250, 250, 950}, farDoor));
    keys.push_back(AimedKey(farIris + 150, tube + Vec3{-100, 150, 1100}, farDoor));
    keys.push_back(AimedKey(farIris + 260, tube + Vec3{-300, 300, 950}, farDoor + Vec3{0, 50, 0}));
    // Back along the tube's side and round the spinning barrel until the card flies.
    keys.push_back(AimedKey(farIris + 420, tube + Vec3{-950, 250, 450}, tube + Vec3{0, 50, 900}));
    AddOrbitKeys(keys, farIris + 560, samples - 1, tube, tube, 0.8, 1.75, 1000, 1150, 250, -150);
    std::vector<MotionSample> path;
    if (!BuildRecording(keys, samples, StepLimit{}, path, error)) return false;
    bytes = RecordingBytes(path);
    return true;
}

std::span<const ForgeEntry> HallEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"hy_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "8 colour groups of 32 shades: gold, sandstone, verdigris, blue steel, copper, violet, smoke, ivory"},
         MakeHallPalette},
        {{"hy_txt1.raw", 16384, EntryKind::Picture, 128, 128, 0, 32, 63, "hy_pal.col",
          "128 x 128 sandstone colours of the frieze, rows 0..63 the frieze at half size, repeated"},
         MakeHallReliefColour},
        {{"hy_door.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 123, "hy_pal.col", "64 x 64 round iris door"},
         MakeHallDoor},
        {{"hy_txt2.raw", 32768, EntryKind::Picture, 256, 128, 0, 64, 95, "hy_pal.col",
          "256 x 128 verdigris plates of the tube ends and collars, repeated to 256 rows"},
         MakeHallEnds},
        {{"hy_bukt.raw", 32768, EntryKind::Picture, 256, 128, 0, 0, 127, nullptr,
          "256 x 128 heights of the carved frieze (tiles every 256 columns)"},
         MakeHallHeights},
        {{"hy_txt3.raw", 65536, EntryKind::Picture, 256, 256, 0, 97, 127, "hy_pal.col",
          "256 x 256 blue steel wall panels"},
         MakeHallWall},
        {{"hy_cam.rec", 5604 * 12, EntryKind::Recording, 5604, 1, 0, 0, 0, nullptr,
          "5,604 camera poses: round the ring, in through the wall door, round the sculpture"},
         MakeHallCamera},
    };
    return kEntries;
}
