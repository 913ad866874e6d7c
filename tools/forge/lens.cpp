// The lens's data: a globe whose continents are solid and whose oceans are
// open (so the light passes through them as broad rays), with a net of
// meridians and parallels across the open water; a dark nebula behind it; one
// palette ramp from black through deep blue and cyan to white-gold.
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

Colour LensRamp(double t) {
    return Gradient({{0.0, {0.0, 0.0, 0.0}},
                     {0.06, {0.03, 0.03, 0.14}},
                     {0.12, {0.06, 0.10, 0.36}},
                     {0.22, {0.10, 0.34, 0.70}},
                     {0.32, {0.22, 0.62, 0.88}},
                     {0.48, {0.55, 0.85, 0.92}},
                     {0.62, {1.00, 0.90, 0.60}},
                     {0.81, {1.00, 0.95, 0.78}},
                     {1.0, {1.00, 1.00, 0.96}}},
                    t);
}

using Outline = std::vector<std::pair<double, double>>;  // longitude, latitude in degrees

// Rough coastlines, enough to know the continents at a glance.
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

}  // namespace

bool MakeLensPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int i = 0; i < 256; i++) SetEntry(bytes, i, LensRamp(std::min(i, kRampTop) / double(kRampTop)));
    return true;
}

bool MakeLensBackground(std::vector<uint8_t>& bytes, std::string&) {
    // 160 x 100, shown halved, doubled in size and blurred: large soft clouds
    // with a few brighter lanes, darkest around the middle where the ball
    // hangs, so its shape and the rays stand out.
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
            const double value = 2 + 14 * cloud * (0.35 + 0.65 * middle) + 8 * std::pow(lane, 6) * middle;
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
    for (int row = 0; row < 256; row++) {
        const double lat = (row + 0.5 - 128) * kPi / 256;
        for (int column = 0; column < 256; column++) {
            const double lon = (column + 0.5 - 128) * 2 * kPi / 256;
            const double x = Cos(lat) * Cos(lon), y = Cos(lat) * Sin(lon), z = Sin(lat);
            // Coasts broken up by warping where the outlines are looked up.
            const double warpLon = 5 * (SpaceNoise(x, y, z, 4, 3, 0.5, 0xB0) - 0.5) * 2;
            const double warpLat = 4 * (SpaceNoise(x, y, z, 4, 3, 0.5, 0xB1) - 0.5) * 2;
            const double lonDeg = lon * 180 / kPi + warpLon, latDeg = lat * 180 / kPi + warpLat;
            bool land = latDeg < -71;  // Antarctica
            for (const Outline& outline : Continents()) land = land || Inside(outline, lonDeg, latDeg);
            uint8_t& texel = texels[row * 256 + column];
            if (land) {
                // Lowlands dim, mountains bright.
                const double relief = SpaceNoise(x, y, z, 6, 5, 0.55, 0xB2);
                const double ridge = 1 - std::abs(SpaceNoise(x, y, z, 5, 3, 0.5, 0xB3) - 0.5) * 2;
                texel = ToByte(20 + 14 * Smoothstep(0.3, 0.75, relief) + 6 * std::pow(ridge, 4), 20, 39);
                continue;
            }
            // The open sea, crossed by a net: meridians and parallels every
            // 15 degrees, two texels wide, the equator brighter.
            const bool meridian = column % 16 < 2;
            const int fromEquator = std::abs(row - 128);
            const bool parallel = (fromEquator + 1) % 21 <= 1 && fromEquator < 120;
            if (meridian || parallel) texel = fromEquator <= 1 ? 32 : 20;
        }
    }
    return true;
}
