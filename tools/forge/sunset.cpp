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
    // Colour 0 is black: the mountains' mask draws the shore through it, and
    // the ramp starts there, so the sky's darkest rows meet the shore without
    // a seam. The sun adds to the sky's index, so brighter is always further
    // up the ramp; the rocks take their colours from the same ramp.
    bytes.assign(768, 0);
    for (int i = 1; i < 256; i++)
        SetEntry(bytes, i,
                 Gradient({{0.0, {0, 0, 0}},
                           {0.14, {0.09, 0.06, 0.24}},
                           {0.30, {0.27, 0.09, 0.38}},
                           {0.44, {0.58, 0.16, 0.36}},
                           {0.58, {0.87, 0.32, 0.22}},
                           {0.72, {0.98, 0.55, 0.16}},
                           {0.82, {1.00, 0.78, 0.34}},
                           {0.92, {1.00, 0.92, 0.64}},
                           {1.0, {1.00, 0.98, 0.88}}},
                          i / 255.0));
    // Rounding to 6 bits can darken a step where blue falls while red and
    // green rise slowly; the ramp must never step down, so blue waits there.
    auto luma = [&](int k) { return 2 * bytes[3 * k] + 7 * bytes[3 * k + 1] + bytes[3 * k + 2]; };
    for (int i = 2; i < 256; i++)
        if (luma(i) < luma(i - 1)) bytes[3 * i + 2] = bytes[3 * i - 1];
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
            // The scene blurs the sky with wrap-around, so its left and right
            // columns meet: the distance to the sun is measured round the wrap
            // (the clouds' noise tiles already), and the edges continue each other.
            double dx = (x * 4 + 2 - kSunX) / 320.0;
            dx -= std::floor(dx + 0.5);
            const double dy = (y * 2 + 1 - kSunY) / 100.0;
            const double nearSun = Exp(-(dx * dx * 12 + dy * dy * 5));
            double value = 34 + 100 * height * height + 70 * nearSun * (0.4 + 0.6 * height);
            const double streak = Smoothstep(0.55, 0.75, clouds.At(x, y)) * Smoothstep(0.15, 0.5, height);
            value -= 28 * streak;
            // The scene's blur wraps the top rows round under the last ones,
            // which the sea's first rows read through the waves, hidden from
            // view by the shore: the zenith's first rows and the last row
            // stay black, so the sea's edge stays as dark as the shore.
            value *= Smoothstep(2.5, 7, y);
            if (y == kH - 1) value = 0;
            bytes[y * kW + x] = ToByte(value, 1, 200);
        }
    return true;
}

bool MakeSunsetMountains(std::vector<uint8_t>& bytes, std::string&) {
    // A skyline that repeats every 256 pixels: ridged noise on a loop (each
    // octave folded at zero, so crests come out sharp and valleys round),
    // under a broad swell that groups the peaks into ranges; black down to
    // the horizon.
    constexpr int kW = 256, kH = 40;
    Field swell = TilingNoise(kW, 1, 3, 1, 1, 0.5, 0x30);
    Normalise(swell, 0, 1);
    Field height(kW, 1);
    double amplitude = 1.0;
    for (int octave = 0, cells = 6; octave < 5; octave++, cells *= 2, amplitude *= 0.45) {
        Field noise = TilingNoise(kW, 1, cells, 1, 1, 0.5, 0x31 + octave);
        Normalise(noise, -1, 1);
        for (int x = 0; x < kW; x++) {
            const double ridge = 1 - std::abs(noise.At(x, 0));
            height.At(x, 0) += amplitude * ridge * ridge;
        }
    }
    Normalise(height, 0, 1);
    bytes.assign(kW * kH, 255);
    for (int x = 0; x < kW; x++) {
        const double top = kH - 2 - (12 + 24 * swell.At(x, 0)) * height.At(x, 0);
        // A low shore covers the sky's last seven rows everywhere: the sea's
        // first rows read the sky's last ones through the waves, and those
        // fade to black (see the sky).
        for (int y = std::clamp(int(std::lround(top)), 1, kH - 7); y < kH; y++) bytes[y * kW + x] = 0;
    }
    return true;
}

namespace {

// A closed outline in a 64 x 32 cell, its edges broken up by midpoint
// displacement into facets (except the base along the bottom), filled by the
// even-odd rule, with a ledge of wet rock widening its foot at the waterline,
// so that the waves' small shifts keep the rock and its reflection joined.
void FillRock(std::vector<uint8_t>& bytes, int cell, std::vector<std::pair<double, double>> outline, Rng& rng) {
    for (int round = 0; round < 2; round++) {
        std::vector<std::pair<double, double>> finer;
        for (size_t i = 0; i < outline.size(); i++) {
            const auto [x0, y0] = outline[i];
            const auto [x1, y1] = outline[(i + 1) % outline.size()];
            finer.push_back(outline[i]);
            if (y0 >= 32 && y1 >= 32) continue;  // the base stays flat
            const double dx = x1 - x0, dy = y1 - y0, shift = rng.Range(-0.16, 0.16);
            finer.push_back({(x0 + x1) / 2 - dy * shift, (y0 + y1) / 2 + dx * shift});
        }
        outline = finer;
    }
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            const double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
                const auto [xi, yi] = outline[i];
                const auto [xj, yj] = outline[j];
                if ((yi > py) != (yj > py) && px < xi + (py - yi) * (xj - xi) / (yj - yi)) inside = !inside;
            }
            if (inside) bytes[y * 256 + cell * 64 + x] = 0;
        }
    uint8_t* rows = bytes.data() + cell * 64;
    for (int y = 29, reach = 1; y < 32; y++, reach++) {
        int left = 64, right = -1;
        for (int x = 0; x < 64; x++)
            if (rows[y * 256 + x] == 0) left = std::min(left, x), right = std::max(right, x);
        for (int x = std::max(0, left - reach); x <= std::min(63, right + reach); x++) rows[y * 256 + x] = 0;
    }
}

// Colours the rock in one cell from the sunset's ramp. The low sun stands
// behind the rocks and to the right of most of them: the faces towards the
// viewer lie in violet shadow, lifted a little towards the top by the sky,
// while the edges that face up and towards the sun catch a rim of light that
// runs from magenta on the rock to orange and gold at the very edge. The wet
// foot is darkest, with a few glints where the waves lick it.
void ShadeRock(std::vector<uint8_t>& bytes, int cell, const Field& grain) {
    uint8_t* rows = bytes.data() + cell * 64;
    auto solid = [&](int x, int y) { return y >= 32 || (x >= 0 && x < 64 && y >= 0 && rows[y * 256 + x] != 255); };
    const double lightX = 0.45, lightY = -0.89;  // towards the sun: right and up (rows grow downwards)
    std::vector<uint8_t> shaded(64 * 32, 255);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            if (!solid(x, y)) continue;
            // The outward normal from the rock's coverage round the pixel, and
            // the distance to the nearest open pixel on the sun's side.
            double nx = 0, ny = 0, edge = 4;
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -3; dx <= 3; dx++) {
                    if (solid(x + dx, y + dy)) continue;
                    nx += dx, ny += dy;
                    const double distance = std::sqrt(double(dx * dx + dy * dy));
                    if (dx * lightX + dy * lightY > 0.3 * distance) edge = std::min(edge, distance);
                }
            const double length = std::sqrt(nx * nx + ny * ny);
            const double facing = length > 0 ? std::max(0.0, (nx * lightX + ny * lightY) / length) : 0;
            const double n = grain.At(cell * 64 + x, y);
            double value = 3 + 9 * n + 8 * (1 - y / 31.0);
            const double rim = std::sqrt(facing) * Clamp(1 - (edge - 1) / 2.5, 0, 1);
            value += (205 - value) * rim * (0.8 + 0.2 * n);
            if (y >= 29) value = n > 0.8 && y == 29 ? 150 + 40 * n : 3 + 6 * n;  // wet foot and its glints
            shaded[size_t(y) * 64 + x] = ToByte(value, 2, 230);
        }
    for (int y = 0; y < 32; y++) std::copy_n(shaded.begin() + y * 64, 64, rows + y * 256);
}

}  // namespace

bool MakeSunsetRocks(std::vector<uint8_t>& bytes, std::string&) {
    // Four rocks standing on the bottom row of their 64 x 32 cells: a split
    // block with a stepped top, a tall stack, a long reef with two humps, a
    // crag whose tip leans out over its foot. 255 is open sea.
    bytes.assign(256 * 32, 255);
    Rng rng{0x40};
    // clang-format off
    FillRock(bytes, 0,
             {{5, 32}, {7, 24}, {12, 18}, {19, 15}, {24, 11}, {30, 10}, {32, 16}, {35, 12}, {42, 11}, {47, 15},
              {50, 21}, {56, 26}, {58, 32}},
             rng);
    // clang-format on
    FillRock(bytes, 1, {{19, 32}, {21, 19}, {18, 11}, {22, 3}, {28, 1}, {35, 2}, {38, 8}, {35, 14}, {39, 22}, {42, 32}},
             rng);
    FillRock(
        bytes, 2,
        {{2, 32}, {6, 27}, {13, 22}, {19, 21}, {24, 25}, {30, 26}, {36, 20}, {42, 17}, {48, 21}, {55, 27}, {62, 32}},
        rng);
    FillRock(bytes, 3,
             {{8, 32}, {14, 24}, {22, 15}, {31, 8}, {41, 2}, {48, 1}, {45, 7}, {40, 13}, {42, 21}, {49, 28}, {53, 32}},
             rng);
    Field grain = TilingNoise(256, 32, 32, 5, 3, 0.55, 0x41);
    Normalise(grain, 0, 1);
    for (int cell = 0; cell < 4; cell++) ShadeRock(bytes, cell, grain);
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
            const double corona = 0.8 * fade * fade * Exp(-(r - kSunRadius) / 9);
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
    // Gentle enough that a rock's reflection stays one piece, bent, not cut
    // into slivers.
    Normalise(waves, 0, 150);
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

std::span<const ForgeEntry> SunsetEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"su_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr, "one ramp from black to white-gold"},
         MakeSunsetPalette},
        {{"su_sky2.raw", 4000, EntryKind::Picture, 80, 50, 0, 1, 255, "su_pal.col", "sky, 80 x 50"}, MakeSunsetSky},
        {{"su_moun2.raw", 10240, EntryKind::Mask, 256, 40, 0, 0, 255, nullptr,
          "mountain mask 256 x 40, tiles every 256 pixels"},
         MakeSunsetMountains},
        {{"su_rock1.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 255, "su_pal.col",
          "four rocks of 64 x 32 side by side, 255 open, other bytes their colours"},
         MakeSunsetRocks},
        {{"su_star.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 127, nullptr, "sun brightness 64 x 64"},
         MakeSunsetSun},
        {{"su_wave.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 255, nullptr, "wave heights 64 x 64, tiling"},
         MakeSunsetWaves},
        {{"su_brigh.dat", 1024, EntryKind::Int32Table, 256, 1, 0, 0, 127, nullptr, "256 sun brightness values"},
         MakeSunsetBrightness},
    };
    return kEntries;
}
