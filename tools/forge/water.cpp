// The water's data: a palette of eight colour groups of 32 shades, and a
// mosaic of pebbles, scallops, snail shells and starfish on rippled sand. The
// top 3 bits of each pixel give its colour group; the low 5 bits rise towards
// the middle of every shape, so the byte value is a height everywhere and the
// spotlight finds relief on every stone.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/procedural.h"

namespace {

// The groups, by what they colour. The water stands above the picture where
// its height (about 96..160) exceeds the pixel's value, so the sand (group 4)
// is refracted in moving bands, the low groups nearly always, pearl never.
enum Group { kObsidian, kSlate, kJade, kTerracotta, kSand, kAmber, kCoral, kPearl };

constexpr Colour kGroupColours[8] = {
    {0.16, 0.20, 0.26},  // obsidian: blue-black pebbles
    {0.42, 0.50, 0.62},  // slate: blue-grey stones
    {0.30, 0.66, 0.52},  // jade: sea glass
    {0.86, 0.42, 0.24},  // terracotta: starfish and red stones
    {0.88, 0.78, 0.56},  // sand
    {0.95, 0.70, 0.26},  // amber stones
    {0.98, 0.56, 0.60},  // coral: scallops
    {0.97, 0.95, 0.90},  // pearl: snail shells
};

// One shape of the mosaic: a group, a centre, a size, and its outline and
// height at a point relative to its centre (height < 0 outside).
struct Shape {
    Group group;
    double x, y, radius;
    double (*height)(const Shape&, double dx, double dy);
    double angle, stretch, seed;
};

double Pebble(const Shape& s, double dx, double dy) {
    // A rounded ellipse with a wobbly outline; a dome inside.
    const double c = Cos(s.angle), n = Sin(s.angle);
    const double u = (dx * c + dy * n) / (s.radius * s.stretch), v = (-dx * n + dy * c) / s.radius;
    const double theta = std::atan2(v, u);
    const double wobble = 1 + 0.06 * Sin(3 * theta + s.seed) + 0.04 * Sin(5 * theta + 2 * s.seed);
    const double r = std::sqrt(u * u + v * v) / wobble;
    return r >= 1 ? -1 : std::sqrt(1 - r * r);
}

double Scallop(const Shape& s, double dx, double dy) {
    // A fan opening away from its hinge: radial ribs, a scalloped rim and two
    // small ears beside the hinge.
    const double c = Cos(s.angle), n = Sin(s.angle);
    const double u = dx * c + dy * n + 0.55 * s.radius, v = -dx * n + dy * c;
    const double r = std::sqrt(u * u + v * v) / s.radius, theta = std::atan2(v, u);
    const bool ear = u > -0.05 * s.radius && u < 0.28 * s.radius && std::abs(v) < 0.36 * s.radius;
    if (std::abs(theta) > 0.95 && !ear) return -1;
    const double rim = 1.25 + 0.05 * std::abs(Cos(theta * 9));
    if (r > rim && !ear) return -1;
    if (ear && (r > rim || std::abs(theta) > 0.95)) return 0.25;
    const double ribs = 0.5 + 0.5 * Cos(theta * 18);
    const double dome = std::sqrt(std::max(0.0, 1 - (r / rim) * (r / rim) * 0.6)) * Smoothstep(0, 0.15, rim - r);
    return 0.15 + 0.55 * dome * (0.55 + 0.45 * ribs) + 0.3 * dome;
}

double Snail(const Shape& s, double dx, double dy) {
    // A disc with a logarithmic spiral of whorls winding into its apex.
    const double r = std::sqrt(dx * dx + dy * dy) / s.radius;
    if (r >= 1) return -1;
    const double theta = std::atan2(dy, dx) + s.angle;
    const double turns = std::log(std::max(r, 0.02)) / std::log(0.55) - theta / (2 * kPi);
    const double whorl = turns - std::floor(turns);
    const double ridge = Smoothstep(0, 0.25, whorl) * (1 - Smoothstep(0.7, 1, whorl));
    const double dome = std::sqrt(1 - r * r);
    return 0.2 + 0.5 * dome + 0.3 * ridge * Smoothstep(0.02, 0.15, r);
}

double Starfish(const Shape& s, double dx, double dy) {
    // Five tapering arms; a ridge along each arm, dotted with small bumps.
    const double r = std::sqrt(dx * dx + dy * dy) / s.radius;
    const double theta = std::atan2(dy, dx) + s.angle;
    const double arm = std::abs(Cos(2.5 * theta));
    const double reach = 0.3 + 0.7 * std::pow(arm, 6);
    if (r >= reach) return -1;
    const double along = 1 - r / reach;
    const double dots = 0.5 + 0.5 * Cos(r * 40 + s.seed) * Cos(theta * 30);
    return 0.25 + 0.55 * std::sqrt(along) * (0.3 + 0.7 * r) + 0.2 * dots * along;
}

// The shapes, laid out without overlap in a few beds round the edges, the
// sand between them left open (the ripples spread from the top middle and
// show best on the sand): shells and starfish first, then pebbles of falling
// sizes into the gaps of their bed.
std::vector<Shape> Layout() {
    std::vector<Shape> shapes;
    Rng rng{0xA7E2};
    struct Bed {
        double x, y, radius;
    };
    constexpr Bed kBeds[] = {{38, 150, 52}, {285, 60, 48}, {250, 172, 42}, {30, 40, 30}, {140, 185, 28}};
    auto fits = [&](double x, double y, double radius) {
        for (const Shape& other : shapes) {
            const double dx = x - other.x, dy = y - other.y, reach = radius + other.radius * 1.05 + 2;
            if (dx * dx + dy * dy < reach * reach) return false;
        }
        return true;
    };
    auto place = [&](Group group, double radius, double (*height)(const Shape&, double, double), int tries,
                     double stretchLow, double stretchHigh) {
        for (int t = 0; t < tries; t++) {
            const Bed& bed = kBeds[rng.Below(int(std::size(kBeds)))];
            const double angle = rng.Range(0, 2 * kPi), distance = bed.radius * std::sqrt(rng.Unit());
            const double x = bed.x + distance * Cos(angle), y = bed.y + distance * Sin(angle);
            if (x < 6 || x > 314 || y < 10 || y > 190 || !fits(x, y, radius)) continue;
            shapes.push_back({group, x, y, radius, height, rng.Range(0, 2 * kPi), rng.Range(stretchLow, stretchHigh),
                              rng.Range(0, 6)});
            return;
        }
    };
    for (int i = 0; i < 3; i++) place(kCoral, rng.Range(18, 24), Scallop, 400, 1, 1);
    for (int i = 0; i < 3; i++) place(kPearl, rng.Range(12, 16), Snail, 400, 1, 1);
    for (int i = 0; i < 2; i++) place(kTerracotta, rng.Range(22, 26), Starfish, 400, 1, 1);
    const Group stones[] = {kObsidian, kSlate, kSlate, kJade, kTerracotta, kAmber, kAmber, kSlate};
    for (double radius = 12; radius >= 4; radius *= 0.9)
        for (int i = 0; i < 14; i++) place(stones[rng.Below(8)], radius * rng.Range(0.85, 1.1), Pebble, 60, 1.1, 1.6);
    return shapes;
}

}  // namespace

bool MakeWaterPalette(std::vector<uint8_t>& bytes, std::string&) {
    // Each group from its own colour in the water's blue shade to a sunlit
    // highlight. The floor is lit even outside the spotlight (shade 0 about a
    // third of full), and the low shades climb fast, so that the four shades
    // the raised water adds show as bright rings there too.
    bytes.assign(768, 0);
    const Colour water{0.45, 0.62, 0.78}, glint{1.0, 1.0, 0.96};
    for (int g = 0; g < 8; g++)
        for (int s = 0; s < 32; s++) {
            const double t = s / 31.0;
            Colour c = Scale(MixColour(water, kGroupColours[g], 0.7 + 0.3 * t), 0.34 + 0.66 * std::pow(t, 0.7));
            c = MixColour(c, glint, Smoothstep(0.8, 1.0, t) * 0.45);
            SetEntry(bytes, 32 * g + s, c);
        }
    // Colour 0 is the black of the borders and of the screen behind the shards.
    SetEntry(bytes, 0, {0, 0, 0});
    return true;
}

bool MakeWaterPicture(std::vector<uint8_t>& bytes, std::string&) {
    constexpr int kW = 320, kH = 200;
    // The sand: long ripple crests, bent by noise, over broad swells, and a
    // grain; its heights use the whole group, so the water's rings cross
    // troughs and crests at different moments and trace the ripples.
    const Field bend = TilingNoise(kW, kH, 4, 3, 2, 0.5, 0xA1);
    const Field grain = TilingNoise(kW, kH, 40, 25, 2, 0.5, 0xA2);
    const Field swell = TilingNoise(kW, kH, 3, 2, 2, 0.5, 0xA3);
    bytes.assign(size_t(kW) * kH, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const double phase = (x * 0.3 + y) / 9.0 + 3 * bend.At(x, y);
            const double ripple = 0.5 + 0.5 * Sin(2 * kPi * phase);
            const double height = 2 + 13 * ripple + 10 * swell.At(x, y) + 5 * grain.At(x, y);
            bytes[size_t(y) * kW + x] = uint8_t(32 * kSand + std::clamp(int(std::lround(height)), 0, 31));
        }
    for (const Shape& shape : Layout()) {
        const int reach = int(std::ceil(shape.radius * 1.7));
        for (int y = std::max(0, int(shape.y) - reach); y <= std::min(kH - 1, int(shape.y) + reach); y++)
            for (int x = std::max(0, int(shape.x) - reach); x <= std::min(kW - 1, int(shape.x) + reach); x++) {
                const double h = shape.height(shape, x + 0.5 - shape.x, y + 0.5 - shape.y);
                if (h < 0) continue;
                bytes[size_t(y) * kW + x] = uint8_t(32 * shape.group + std::clamp(int(std::lround(2 + 29 * h)), 0, 31));
            }
    }
    return true;
}

std::span<const ForgeEntry> WaterEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"wa_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "8 colour groups of 32 shades, dark to bright"},
         MakeWaterPalette},
        {{"wa_pic.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 255, "wa_pal.col",
          "320 x 200; top 3 bits the colour group, the byte value the surface height"},
         MakeWaterPicture},
    };
    return kEntries;
}
