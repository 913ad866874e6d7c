// The lens's data: a pierced globe, solid land and sea with a few dozen round
// openings cut through the sea (the light passes through them as bundles of
// broad rays, everywhere else it only meets the ball in thin lines); a dark
// nebula behind it; one palette ramp from black through deep blue, teal and
// cyan to amber, gold and, at the very top, white.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/procedural.h"

namespace {

// The palette's ramp covers what the scene adds up: trails 0..63 plus the
// background 0..15.
constexpr int kRampTop = 78;

// The openings: candidate centres spread over the globe (those on land are
// left out) and their radii in degrees. About a third of the candidates fall
// on land; the other 27 open some 9% of the surface, so that of the 700 points
// the light aims at, a few dozen lie behind an opening at any time.
constexpr int kHoleCandidates = 40;
constexpr double kHoleMin = 5, kHoleMax = 8;

Colour LensRamp(double t) {
    // By value: the background (1..9) a dusky violet, never black, so that
    // the ball reads against it in another hue: its sea (about 10..13 with
    // the background) blue, its land (15..22) teal; a single ray's trail (up to about 25)
    // cyan; only where several rays and the light's lines pile up does it
    // turn amber and gold, and white at the very top.
    return Gradient({{0.0, {0.0, 0.0, 0.0}},
                     {4 / 78.0, {0.06, 0.03, 0.10}},
                     {9 / 78.0, {0.13, 0.06, 0.19}},
                     {10 / 78.0, {0.06, 0.21, 0.48}},
                     {14 / 78.0, {0.10, 0.36, 0.62}},
                     {18 / 78.0, {0.20, 0.54, 0.56}},
                     {22 / 78.0, {0.28, 0.64, 0.58}},
                     {30 / 78.0, {0.30, 0.70, 0.80}},
                     {42 / 78.0, {0.85, 0.74, 0.45}},
                     {56 / 78.0, {1.00, 0.85, 0.55}},
                     {70 / 78.0, {1.00, 0.95, 0.80}},
                     {1.0, {1.00, 1.00, 0.96}}},
                    t);
}

using Outline = std::vector<std::pair<double, double>>;  // longitude, latitude in degrees

// Rough coastlines, enough to know the continents at a glance.
// clang-format off
const std::vector<Outline>& Continents() {
    static const std::vector<Outline> continents = {
        // North America.
        {{-165, 65}, {-140, 70}, {-95, 72}, {-75, 66}, {-62, 56}, {-64, 45}, {-76, 36}, {-81, 30}, {-80, 25},
         {-84, 30}, {-97, 27}, {-97, 18}, {-88, 15}, {-83, 9}, {-78, 8}, {-92, 14}, {-105, 20}, {-112, 30},
         {-118, 34}, {-124, 40}, {-125, 48}, {-135, 57}, {-150, 60}, {-165, 60}},
        // Greenland.
        {{-55, 60}, {-44, 60}, {-22, 70}, {-20, 82}, {-60, 82}, {-72, 77}},
        // South America.
        {{-80, 10}, {-61, 10}, {-50, 0}, {-35, -6}, {-40, -22}, {-48, -28}, {-58, -38}, {-65, -42}, {-68, -55},
         {-75, -50}, {-72, -30}, {-70, -18}, {-81, -5}},
        // Africa.
        {{-17, 21}, {-10, 35}, {10, 37}, {32, 31}, {35, 28}, {43, 12}, {51, 12}, {40, -3}, {40, -15}, {35, -25},
         {20, -35}, {17, -28}, {12, -15}, {9, -1}, {8, 4}, {-8, 4}, {-17, 14}},
        // Eurasia.
        {{-10, 36}, {-9, 43}, {-2, 44}, {-5, 48}, {5, 53}, {8, 57}, {5, 62}, {15, 68}, {25, 71}, {40, 67}, {60, 70},
         {80, 73}, {105, 78}, {140, 72}, {178, 68}, {170, 60}, {160, 60}, {140, 52}, {130, 42}, {122, 40},
         {120, 30}, {110, 20}, {105, 10}, {100, 2}, {98, 15}, {92, 22}, {80, 15}, {77, 8}, {72, 20}, {67, 25},
         {57, 25}, {50, 30}, {48, 29}, {55, 25}, {59, 22}, {52, 16}, {43, 13}, {35, 28}, {30, 31}, {27, 37},
         {23, 38}, {20, 40}, {15, 40}, {12, 44}, {8, 44}, {3, 43}},
        // Great Britain.
        {{-5, 50}, {1, 51}, {0, 55}, {-3, 58}, {-6, 57}},
        // Japan.
        {{130, 31}, {136, 34}, {141, 38}, {142, 45}, {139, 40}, {133, 34}},
        // Indonesia and New Guinea, as two long islands.
        {{95, 5}, {106, -6}, {120, -9}, {118, -5}, {104, 0}},
        {{131, -1}, {141, -3}, {150, -10}, {140, -9}, {132, -4}},
        // Australia.
        {{114, -22}, {122, -18}, {131, -12}, {137, -12}, {142, -11}, {146, -19}, {153, -26}, {150, -37},
         {140, -38}, {131, -32}, {115, -34}},
        // Madagascar.
        {{44, -25}, {47, -25}, {50, -15}, {49, -12}, {44, -17}},
        // clang-format on
    };
    return continents;
}

bool Inside(const Outline& outline, double lon, double lat) {
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const auto [xi, yi] = outline[i];
        const auto [xj, yj] = outline[j];
        if ((yi > lat) != (yj > lat) && lon < xi + (lat - yi) * (xj - xi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

struct Point {
    double x, y, z;
};
double Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Land at a point of the globe (longitude and latitude in radians): the
// outlines looked up through a warp that breaks the coasts up, and Antarctica.
bool Land(const Point& p, double lon, double lat) {
    const double warpLon = 5 * (SpaceNoise(p.x, p.y, p.z, 4, 3, 0.5, 0xB0) - 0.5) * 2;
    const double warpLat = 4 * (SpaceNoise(p.x, p.y, p.z, 4, 3, 0.5, 0xB1) - 0.5) * 2;
    const double lonDeg = lon * 180 / kPi + warpLon, latDeg = lat * 180 / kPi + warpLat;
    if (latDeg < -71) return true;
    for (const Outline& outline : Continents())
        if (Inside(outline, lonDeg, latDeg)) return true;
    return false;
}

// A round opening through the shell: its centre and the cosines of its
// radius and of its rim's outer radius.
struct Opening {
    Point centre;
    double cosOpen, cosRim;
};

// The openings sit in the sea, spread evenly over the globe (points of a
// golden-angle spiral, those that fall on land left out), each a few degrees
// across: few and small enough that the light passes through a handful of
// places at a time, as separate bundles of rays.
std::vector<Opening> Openings() {
    constexpr double kDegree = kPi / 180;
    Rng rng{0x1E75};
    std::vector<Opening> openings;
    for (int i = 0; i < kHoleCandidates; i++) {
        const double z = 1 - (2 * i + 1) / double(kHoleCandidates);
        const double r = std::sqrt(1 - z * z), angle = i * 2.39996322972865332;
        const Point centre{r * Cos(angle), r * Sin(angle), z};
        const double radius = rng.Range(kHoleMin, kHoleMax) * kDegree;
        if (Land(centre, Atan2(centre.y, centre.x), Atan2(centre.z, r))) continue;
        openings.push_back({centre, Cos(radius), Cos(radius + 1.8 * kDegree)});
    }
    return openings;
}

}  // namespace

bool MakeLensPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int i = 0; i < 256; i++) SetEntry(bytes, i, LensRamp(std::min(i, kRampTop) / double(kRampTop)));
    return true;
}

bool MakeLensBackground(std::vector<uint8_t>& bytes, std::string&) {
    // 160 x 100, shown halved (1..9, the violet foot of the ramp), doubled in
    // size and blurred: large soft clouds with a few brighter lanes, darkest
    // around the middle where the ball hangs, so its shape and the rays stand out.
    constexpr int kW = 160, kH = 100;
    const Field clouds = TilingNoise(kW, kH, 5, 3, 4, 0.55, 0x1A);
    const Field lanes = TilingNoise(kW, kH, 3, 6, 3, 0.5, 0x1B);
    bytes.assign(kW * kH, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const double dx = (x + 0.5 - kW / 2.0) / (kW / 2.0), dy = (y + 0.5 - kH / 2.0) / (kH / 2.0);
            const double middle = Smoothstep(0.15, 0.9, std::sqrt(dx * dx + dy * dy));
            const double cloud = Smoothstep(0.35, 0.75, clouds.At(x, y));
            const double lane = 1 - std::abs(lanes.At(x, y) - 0.5) * 2;
            const double value = 2 + 12 * cloud * (0.35 + 0.65 * middle) + 5 * std::pow(lane, 6) * middle;
            bytes[y * kW + x] = ToByte(value, 0, 31);
        }
    return true;
}

bool MakeLensBall(std::vector<uint8_t>& bytes, std::string&) {
    // 768 bytes of palette (the ramp, not read by the show), then the globe:
    // row = latitude (row 0 the south pole), column = longitude, 0 open.
    std::vector<uint8_t> palette;
    std::string unused;
    MakeLensPalette(palette, unused);
    bytes.assign(768 + 65536, 0);
    std::copy(palette.begin(), palette.end(), bytes.begin());
    uint8_t* texels = bytes.data() + 768;
    const std::vector<Opening> openings = Openings();
    for (int row = 0; row < 256; row++) {
        const double lat = (row + 0.5 - 128) * kPi / 256;
        for (int column = 0; column < 256; column++) {
            const double lon = (column + 0.5 - 128) * 2 * kPi / 256;
            const Point p{Cos(lat) * Cos(lon), Cos(lat) * Sin(lon), Sin(lat)};
            uint8_t& texel = texels[row * 256 + column];
            // The openings, each ringed by a bright rim so that it reads as
            // cut through the shell.
            bool open = false, rim = false;
            for (const Opening& o : openings) {
                const double d = Dot(p, o.centre);
                open = open || d > o.cosOpen;
                rim = rim || d > o.cosRim;
            }
            if (open) {
                texel = 0;
                continue;
            }
            if (rim) {
                texel = 39;
                continue;
            }
            if (Land(p, lon, lat)) {
                // Lowlands dim, mountains bright.
                const double relief = SpaceNoise(p.x, p.y, p.z, 6, 5, 0.55, 0xB2);
                const double ridge = 1 - std::abs(SpaceNoise(p.x, p.y, p.z, 5, 3, 0.5, 0xB3) - 0.5) * 2;
                texel = ToByte(28 + 9 * Smoothstep(0.3, 0.75, relief) + 3 * std::pow(ridge, 4), 28, 39);
                continue;
            }
            // The sea: solid and darker than the land, with swells, crossed
            // by a faint net: meridians every 45 degrees, parallels every 30.
            const bool meridian = column % 32 < 1;
            const int fromEquator = std::abs(row - 128);
            const bool parallel = fromEquator % 43 == 0 && fromEquator < 120;
            const double swell = SpaceNoise(p.x, p.y, p.z, 8, 3, 0.5, 0xB4);
            texel = meridian || parallel ? 24 : ToByte(16 + 4 * Smoothstep(0.3, 0.7, swell), 16, 20);
        }
    }
    return true;
}

std::span<const ForgeEntry> LensEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"la_pic.raw", 16000, EntryKind::Picture, 160, 100, 0, 0, 31, "la_pal.col",
          "background 160 x 100, halved, doubled and blurred by the show"},
         MakeLensBackground},
        {{"la_ball.raw", 66304, EntryKind::Picture, 256, 256, 768, 0, 39, "la_pal.col",
          "palette block (not read), 256 x 256 ball texture: row latitude, column longitude, 0 open"},
         MakeLensBall},
        {{"la_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr, "0..78 one ramp from black to white-gold"},
         MakeLensPalette},
    };
    return kEntries;
}
