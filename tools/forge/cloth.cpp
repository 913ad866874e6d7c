// The cloth's data: a palette of eight colour groups (two for the cloth, two
// for the floor, whose colours alone the cloth's shadow darkens, two for the
// walls, two for the title); a tartan for the cloth, a stone floor, panelled
// walls, three bold flash pictures, the pinned square, the camera's path
// round and over the cloth and the title picture.
#include <algorithm>
#include <cmath>

#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/glyphs.h"
#include "forge/procedural.h"

namespace {

enum Group { kCrimson, kGold, kSlate, kSandstone, kPlaster, kWood, kViolet, kIvory };

constexpr Colour kGroupColours[8] = {
    {0.78, 0.10, 0.14},  // crimson: the cloth's ground
    {0.96, 0.76, 0.30},  // gold: the cloth's stripes
    {0.36, 0.42, 0.52},  // slate floor tiles
    {0.84, 0.68, 0.48},  // sandstone floor tiles
    {0.40, 0.62, 0.64},  // plaster: the walls' panels
    {0.56, 0.34, 0.18},  // wood: wainscot and frames
    {0.46, 0.26, 0.70},  // violet: the title's backdrop
    {0.98, 0.94, 0.84},  // ivory: the title's letters
};

constexpr int kPaletteBlock = 768;

uint8_t Shade(int group, double shade) { return uint8_t(32 * group + std::clamp(int(std::lround(shade)), 0, 31)); }

std::vector<uint8_t> ClothPalette() {
    std::vector<uint8_t> palette(768, 0);
    const Colour dark{0.02, 0.02, 0.04}, white{1.0, 1.0, 0.97};
    for (int g = 0; g < 8; g++)
        for (int s = 0; s < 32; s++) {
            const double t = s / 31.0;
            Colour c = MixColour(dark, kGroupColours[g], std::min(1.0, std::pow(t / 0.7, 0.9)));
            c = MixColour(c, white, Smoothstep(0.7, 1.0, t) * 0.6);
            SetEntry(palette, 32 * g + s, c);
        }
    SetEntry(palette, 0, {0, 0, 0});  // the shadow and the black above the walls
    return palette;
}

// Distance from p to the segment a..b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// A flash picture: the palette block (not read), then 0..31.
std::vector<uint8_t> FlashBytes(const Field& value) {
    std::vector<uint8_t> bytes = ClothPalette();
    for (double v : value.v) bytes.push_back(ToByte(31 * v, 0, 31));
    return bytes;
}

}  // namespace

bool MakeClothPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ClothPalette();
    return true;
}

bool MakeClothTexture(std::vector<uint8_t>& bytes, std::string&) {
    // A tartan: crimson ground, gold bands both ways and thin dark lines, woven
    // as a twill so every thread shows; mid shades, so the phong highlight
    // has room to brighten the folds and the far sides darken.
    const Field fibre = TilingNoise(256, 256, 64, 64, 2, 0.5, 0xC107);
    bytes.assign(65536, 0);
    auto band = [](int c) { return (c % 64) < 14; };
    auto line = [](int c) { return (c % 32) == 24 || (c % 32) == 25; };
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const bool warp = ((x + y) / 2) % 2 == 0;  // which thread lies on top
            const int c = warp ? x : y;
            const bool gold = band(c), dark = line(c);
            double shade = 13 + 3 * fibre.At(x, y) + (warp ? 1.0 : -1.0);
            if (band(x) && band(y)) shade += 2;  // the crossings glow a little
            if (dark) shade -= 7;
            bytes[size_t(y) * 256 + x] = Shade(gold ? kGold : kCrimson, shade);
        }
    return true;
}

bool MakeClothWalls(std::vector<uint8_t>& bytes, std::string&) {
    // Rows 0..127 from the floor up; the left half for even walls, the right
    // for odd. A wooden wainscot below, plaster panels in wooden frames above:
    // the left half a tall arched panel, the right half two square ones.
    const Field grain = TilingNoise(256, 128, 4, 32, 3, 0.5, 0xC1A1);
    const Field mottle = TilingNoise(256, 128, 16, 8, 3, 0.55, 0xC1A2);
    bytes.assign(65536, 0);
    for (int v = 0; v < 128; v++)
        for (int u = 0; u < 256; u++) {
            const int x = u % 128;
            const bool left = u < 128;
            uint8_t texel;
            if (v < 34) {
                const double plank = (x % 32 < 2) ? -6 : 0;
                texel = Shade(kWood, 12 + 6 * grain.At(u, v) + plank + (v > 30 ? 5 : 0));
            } else {
                bool frame = x < 8 || x > 119 || v > 120 || v < 40;
                bool inPanel;
                if (left) {
                    const double dx = (x - 64) / 40.0, dy = (v - 90) / 30.0;
                    inPanel = std::abs(x - 64) < 40 && v > 48 && (v < 90 || dx * dx + dy * dy < 1);
                } else {
                    inPanel = x > 18 && x < 110 && ((v > 48 && v < 80) || (v > 86 && v < 112)) && std::abs(x - 64) > 3;
                }
                if (frame)
                    texel = Shade(kWood, 11 + 5 * grain.At(u, v));
                else if (inPanel)
                    texel = Shade(kPlaster, 17 + 5 * mottle.At(u, v));
                else
                    texel = Shade(kPlaster, 10 + 4 * mottle.At(u, v));
            }
            bytes[size_t(v) * 256 + u] = texel;
        }
    // Rows 128..255 are never mapped; they repeat the wall.
    std::copy(bytes.begin(), bytes.begin() + 32768, bytes.begin() + 32768);
    return true;
}

bool MakeClothFloor(std::vector<uint8_t>& bytes, std::string&) {
    // Stone tiles in a star round the centre (128, 128): slate and sandstone
    // rings of wedges, mortar between them, only floor colours (64..127),
    // which the cloth's shadow darkens to black.
    const Field grain = TilingNoise(256, 256, 32, 32, 3, 0.5, 0xC1F1);
    bytes = ClothPalette();
    bytes.resize(kPaletteBlock + 65536);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const double dx = x - 127.5, dy = y - 127.5;
            const double r = std::hypot(dx, dy), a = Atan2(dy, dx) / (2 * kPi) + 0.5;
            const int ring = int(r / 22);
            const int wedges = 8 * (ring + 1);
            const double w = a * wedges + 0.5 * ring;
            const double fw = w - std::floor(w), fr = r / 22 - ring;
            const bool mortar =
                (fr < 0.08 || fw < 0.06 * (ring + 1) / 2.0 || fw > 1 - 0.06 * (ring + 1) / 2.0) && r > 6;
            const int tile = int(std::floor(w)) + ring;
            const Group g = tile % 2 ? kSlate : kSandstone;
            double shade = 15 + 4 * grain.At(x, y) - 3 * fr;
            if (mortar) shade = 5;
            bytes[kPaletteBlock + size_t(y) * 256 + x] = Shade(g, shade);
        }
    return true;
}

bool MakeClothVectors(std::vector<uint8_t>& bytes, std::string&) {
    // A wire cube with thick glowing edges, turned so all twelve show.
    Field f(320, 200);
    double p[8][2];
    for (int i = 0; i < 8; i++) {
        const double x = i & 1 ? 1 : -1, y = i & 2 ? 1 : -1, z = i & 4 ? 1 : -1;
        const double a = 0.6, b = 0.45;
        const double x1 = x * Cos(a) + z * Sin(a), z1 = -x * Sin(a) + z * Cos(a);
        const double y1 = y * Cos(b) - z1 * Sin(b), z2 = y * Sin(b) + z1 * Cos(b);
        const double s = 160 / (z2 + 4.5);
        p[i][0] = 160 + x1 * s * 1.2, p[i][1] = 100 + y1 * s;
    }
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            double d = 1e9;
            for (int i = 0; i < 8; i++)
                for (int k : {1, 2, 4})
                    if (!(i & k)) d = std::min(d, SegmentDistance(x, y, p[i][0], p[i][1], p[i | k][0], p[i | k][1]));
            f.At(x, y) = d < 5 ? 1.0 : std::max(0.0, 1.0 - (d - 5) / 10) * 0.6;
        }
    bytes = FlashBytes(f);
    return true;
}

bool MakeClothBurns(std::vector<uint8_t>& bytes, std::string&) {
    // Flames rising from the bottom edge: tongues of noise, white-hot below.
    const Field n = TilingNoise(320, 200, 12, 6, 4, 0.55, 0xB0B5);
    Field f(320, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const double up = (199 - y) / 200.0;
            const double tongue = 0.55 + 0.35 * Sin(x / 320.0 * 2 * kPi * 5 + 4 * n.At(x, y));
            const double heat = tongue + 0.5 * n.At(x, y) - up * 1.3;
            f.At(x, y) = Clamp(heat * 2.2, 0, 1);
        }
    bytes = FlashBytes(f);
    return true;
}

bool MakeClothFlesh(std::vector<uint8_t>& bytes, std::string&) {
    // Living cells: bright membranes between rounded cells, a dark nucleus in each.
    Rng rng{0xF1E5};
    std::vector<std::pair<double, double>> seeds;
    for (int i = 0; i < 40; i++) seeds.push_back({rng.Range(0, 320), rng.Range(0, 200)});
    Field f(320, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            double d1 = 1e9, d2 = 1e9;
            for (auto [sx, sy] : seeds) {
                const double d = std::hypot(x - sx, y - sy);
                if (d < d1)
                    d2 = d1, d1 = d;
                else if (d < d2)
                    d2 = d;
            }
            const double membrane = Clamp(1.0 - (d2 - d1) / 8.0, 0, 1);
            const double nucleus = d1 < 9 ? 0.8 : 0.0;
            f.At(x, y) = std::max(membrane, nucleus);
        }
    bytes = FlashBytes(f);
    return true;
}

bool MakeClothHeights(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(256, ' ');
    for (int row = 4; row <= 11; row++)
        for (int column = 4; column <= 11; column++) bytes[size_t(row) * 16 + column] = 31;
    return true;
}

bool MakeClothCamera(std::vector<uint8_t>& bytes, std::string& error) {
    // The room stands with its floor at y = 180 and the walls' top at -350,
    // the cloth hanging from y = 0 towards the floor: the scene's up is -y
    // while the screen's is +y, so the camera is rolled half a turn. Round
    // the cloth from above, down to look along the flapping edges, up over
    // it and out again.
    const int samples = RecordingTargetSamples("cl_cam1.rec");
    const Vec3 axis{0, 0, 0}, cloth{0, 60, 0};
    std::vector<CameraKey> keys;
    AddOrbitKeys(keys, 0, 400, axis, cloth, 0.0, 0.25, 560, 520, -260, -200);
    AddOrbitKeys(keys, 400, 800, axis, cloth, 0.25, 0.55, 520, 480, -200, -40);
    AddOrbitKeys(keys, 800, 1250, axis, Vec3{0, 30, 0}, 0.55, 0.9, 480, 250, -40, -330);
    AddOrbitKeys(keys, 1250, samples - 1, axis, cloth, 0.9, 1.25, 250, 600, -330, -220);
    for (CameraKey& key : keys) key.roll = 2048;
    std::vector<MotionSample> path;
    if (!BuildRecording(keys, samples, StepLimit{}, path, error)) return false;
    bytes = RecordingBytes(path);
    return true;
}

bool MakeClothTitle(std::vector<uint8_t>& bytes, std::string& error) {
    // "cloth" in ivory over a violet drape hanging in soft folds.
    Field letters(320, 200);
    if (!DrawTextFitted(letters, TextStyle{kSansBold, 100}, "cloth", 160, 96, 270, 110, error)) return false;
    Field shadow = letters;
    Blur(shadow, 3, 3, false);
    bytes.assign(64000, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const double fold = 0.5 + 0.5 * Sin(x / 320.0 * 2 * kPi * 4.5 + 0.8 * Sin(y / 90.0));
            const double drape = 8 + 12 * fold * (0.6 + 0.4 * y / 200.0);
            const int sx = std::max(0, x - 4), sy = std::max(0, y - 4);
            const double behind = drape * (1 - 0.7 * shadow.At(sx, sy));
            const double a = letters.At(x, y);
            bytes[size_t(y) * 320 + x] = a > 0.5 ? Shade(kIvory, 14 + 16 * a - 4 * (1 - fold)) : Shade(kViolet, behind);
        }
    return true;
}

std::span<const ForgeEntry> ClothEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"cl_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "eight groups of 32 shades: cloth crimson, gold; floor slate, sandstone; walls plaster, wood; title"},
         MakeClothPalette},
        {{"cl_cloth.raw", 65536, EntryKind::Picture, 256, 256, 0, 0, 63, "cl_pal.col",
          "256 x 256 tartan, crimson and gold, mid shades (colours 0..63)"},
         MakeClothTexture},
        {{"cl_walls.raw", 65536, EntryKind::Picture, 256, 256, 0, 128, 191, "cl_pal.col",
          "256 x 256, rows 0..127 floor to top: left half even walls, right half odd walls"},
         MakeClothWalls},
        {{"cl_floor.raw", 66304, EntryKind::Picture, 256, 256, 768, 64, 127, "cl_pal.col",
          "palette block (not read), 256 x 256 stone floor in colours 64..127, which the shadow blackens"},
         MakeClothFloor},
        {{"vectors.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr,
          "palette block, 320 x 200 flash, 0..31"},
         MakeClothVectors},
        {{"burns.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr,
          "palette block, 320 x 200 flash, 0..31"},
         MakeClothBurns},
        {{"flesh.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr,
          "palette block, 320 x 200 flash, 0..31"},
         MakeClothFlesh},
        {{"cl_heigh.raw", 256, EntryKind::Picture, 16, 16, 0, 31, 32, nullptr,
          "16 x 16 characters, one per cloth node: a space is free, code 31 pinned at height 0.05"},
         MakeClothHeights},
        {{"cl_cam1.rec", 1823 * 12, EntryKind::Recording, 1823, 1, 0, 0, 0, nullptr,
          "1,823 camera poses round and over the cloth, one per frame"},
         MakeClothCamera},
        {{"cl_pic.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 255, "cl_pal.col", "title picture 320 x 200"},
         MakeClothTitle},
    };
    return kEntries;
}
