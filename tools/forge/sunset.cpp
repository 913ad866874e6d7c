// The sunset's data: one palette ramp from black through the evening sky to
// white-gold, the sky, the mountain skyline, four rocks, the sun, the wave
// heights and the sun's breathing brightness.
#include <algorithm>
#include <cmath>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/procedural.h"

namespace {

// Where the sun sits: its 64 x 64 picture is drawn with its top-left corner at
// column 194, row 41 of the screen, and the sky is a quarter of the screen's
// width and half its height.
constexpr double kSunX = 194 + 32, kSunY = 41 + 29;
constexpr double kSunRadius = 11;

void PutLittle32(std::vector<uint8_t>& bytes, int index, int32_t value) {
    for (int k = 0; k < 4; k++) bytes[4 * index + k] = uint8_t(uint32_t(value) >> (8 * k));
}

}  // namespace

bool MakeSunsetPalette(std::vector<uint8_t>& bytes, std::string&) {
    // Colour 0 stays black: the masks draw the silhouettes through it. The sun
    // adds to the sky's index, so brighter is always further up the ramp.
    bytes.assign(768, 0);
    for (int i = 1; i < 256; i++)
        SetEntry(bytes, i,
                 Gradient({{0.0, {0.02, 0.01, 0.06}},
                           {0.14, {0.09, 0.06, 0.24}},
                           {0.30, {0.27, 0.09, 0.38}},
                           {0.44, {0.58, 0.16, 0.36}},
                           {0.58, {0.87, 0.32, 0.22}},
                           {0.72, {0.98, 0.55, 0.16}},
                           {0.84, {1.00, 0.78, 0.32}},
                           {0.94, {1.00, 0.92, 0.62}},
                           {1.0, {1.00, 0.98, 0.88}}},
                          i / 255.0));
    return true;
}

bool MakeSunsetSky(std::vector<uint8_t>& bytes, std::string&) {
    // 80 x 50, stretched to the upper half of the screen: deep violet at the
    // top, glowing towards the horizon and most of all around the sun, with a
    // few long, darker cloud streaks.
    constexpr int kW = 80, kH = 50;
    const Field clouds = TilingNoise(kW, kH, 3, 6, 3, 0.5, 0x5C);
    bytes.assign(kW * kH, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const double height = y / double(kH - 1);  // 0 at the top, 1 at the horizon
            const double dx = (x * 4 + 2 - kSunX) / 320.0, dy = (y * 2 + 1 - kSunY) / 100.0;
            const double nearSun = Exp(-(dx * dx * 9 + dy * dy * 5));
            double value = 34 + 100 * height * height + 55 * nearSun * (0.4 + 0.6 * height);
            const double streak = Smoothstep(0.55, 0.75, clouds.At(x, y)) * Smoothstep(0.15, 0.5, height);
            value -= 28 * streak;
            bytes[y * kW + x] = ToByte(value, 1, 200);
        }
    return true;
}

bool MakeSunsetMountains(std::vector<uint8_t>& bytes, std::string&) {
    // A skyline that repeats every 256 pixels: midpoint displacement on a
    // closed loop, a few sharp peaks, and black down to the horizon.
    constexpr int kW = 256, kH = 40;
    std::vector<double> top(kW, 0.0);
    Rng rng{0x30};
    top[0] = 22;
    double roughness = 14;
    for (int step = kW / 2; step >= 1; step /= 2) {
        for (int x = step; x < kW; x += 2 * step)
            top[x] = (top[x - step] + top[(x + step) % kW]) / 2 + rng.Range(-roughness, roughness);
        roughness *= 0.58;
    }
    bytes.assign(kW * kH, 255);
    for (int x = 0; x < kW; x++) {
        const int start = std::clamp(int(std::lround(top[x])), 3, kH - 3);
        for (int y = start; y < kH; y++) bytes[y * kW + x] = 0;
    }
    return true;
}

bool MakeSunsetRocks(std::vector<uint8_t>& bytes, std::string&) {
    // Four silhouettes standing on the bottom row of their 64 x 32 cells: a
    // round boulder, a tall stack, a long reef with two humps, a leaning crag.
    constexpr int kW = 256, kCell = 64, kH = 32;
    bytes.assign(kW * kH, 255);
    Rng rng{0x40};
    struct Shape {
        double width, height, lean, roughness;
        int humps;
    };
    const Shape shapes[] = {{26, 20, 0.0, 1.5, 1}, {16, 31, 0.1, 1.2, 1}, {30, 13, 0.0, 1.2, 2}, {22, 26, 0.5, 2.4, 1}};
    for (int i = 0; i < 4; i++) {
        const Shape& shape = shapes[i];
        std::vector<double> jag(kCell);
        for (double& j : jag) j = rng.Range(-shape.roughness, shape.roughness);
        for (int k = 1; k < kCell - 1; k++) jag[k] = (jag[k - 1] + 2 * jag[k] + jag[k + 1]) / 4;
        for (int x = 0; x < kCell; x++) {
            const double u = (x - 31.5) / shape.width;  // -1 .. 1 across the rock
            if (std::abs(u) >= 1) continue;
            double profile = std::sqrt(1 - u * u);
            if (shape.humps == 2) profile *= 0.75 + 0.25 * std::abs(Sin(u * kPi * 1.5));
            profile *= 1 + shape.lean * u;
            const double top = kH - std::min(double(kH), shape.height * profile + jag[x] * (profile > 0.2));
            for (int y = std::max(0, int(std::lround(top))); y < kH; y++) bytes[y * kW + i * kCell + x] = 0;
        }
    }
    return true;
}

bool MakeSunsetSun(std::vector<uint8_t>& bytes, std::string&) {
    // A disc at full brightness with a soft limb, inside a corona that fades
    // to nothing before the edges of the square.
    bytes.assign(64 * 64, 0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double dx = x + 0.5 - 32, dy = y + 0.5 - 29.5, r = std::sqrt(dx * dx + dy * dy);
            const double disc = 1 - Smoothstep(kSunRadius - 1.5, kSunRadius + 0.8, r);
            const double fade = 1 - Smoothstep(kSunRadius, 29, r);
            const double corona = 0.62 * fade * fade * Exp(-(r - kSunRadius) / 9);
            bytes[y * 64 + x] = ToByte(127 * std::max(disc, corona), 0, 127);
        }
    return true;
}

bool MakeSunsetWaves(std::vector<uint8_t>& bytes, std::string&) {
    // Wave heights that tile: long crests across the picture (broad in x,
    // narrow in y) over a finer chop.
    const Field swell = TilingNoise(64, 64, 4, 12, 2, 0.45, 0x70);
    const Field chop = TilingNoise(64, 64, 12, 24, 1, 0.5, 0x71);
    Field waves(64, 64);
    for (size_t i = 0; i < waves.v.size(); i++) waves.v[i] = swell.v[i] + 0.35 * chop.v[i];
    Normalise(waves, 0, 255);
    bytes.resize(64 * 64);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = ToByte(waves.v[i], 0, 255);
    return true;
}

bool MakeSunsetBrightness(std::vector<uint8_t>& bytes, std::string&) {
    // Slow breaths: two swells per cycle of 256 steps, with a faint flicker,
    // between about 70 and 127; the curve wraps without a jump.
    bytes.assign(1024, 0);
    for (int i = 0; i < 256; i++) {
        const double phase = 2 * kPi * i / 256;
        const double breath = 0.5 - 0.5 * Cos(2 * phase) + 0.12 * Sin(5 * phase + 1);
        PutLittle32(bytes, i, int32_t(std::lround(Clamp(72 + 55 * breath, 0, 127))));
    }
    return true;
}
