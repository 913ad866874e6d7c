// The glow credits' data: the palette of the glowing bands, the three sweep
// patterns, the smoke's flow field, the three grey credit pictures and the
// three flash words.
#include <algorithm>
#include <cmath>

#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/glow.h"
#include "forge/glyphs.h"
#include "forge/manifest.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

// After the front has passed, the picture keeps a cool, blued-steel colouring.
Colour Steel(double p) {
    return Gradient({{0.0, {0.02, 0.02, 0.05}}, {0.5, {0.30, 0.36, 0.50}}, {1.0, {0.80, 0.88, 1.00}}}, p);
}

// The front's heat: 1 at its leading edge (white-hot), falling through
// yellow, orange and red to a dark crimson.
Colour Heat(double h) {
    return Gradient({{0.0, {0.20, 0.03, 0.10}},
                     {0.25, {0.55, 0.06, 0.06}},
                     {0.5, {0.92, 0.30, 0.04}},
                     {0.75, {1.00, 0.68, 0.18}},
                     {1.0, {1.00, 0.97, 0.82}}},
                    h);
}

// Credit pictures and flash words: a grey ramp in the palette block, then pixels.
std::vector<uint8_t> WithGreyBlock(const Field& picture) {
    std::vector<uint8_t> bytes(768 + kWidth * kHeight, 0);
    for (int i = 0; i < 32; i++) SetEntry(bytes, i, {i / 31.0, i / 31.0, i / 31.0});
    for (int i = 0; i < kWidth * kHeight; i++) bytes[768 + i] = ToByte(picture.v[i] * 31, 0, 31);
    return bytes;
}

// The slot around the flash band: 1 inside, falling to 0 over a two-pixel bevel.
double Slot(int x, int y) {
    const WordBox& b = kFlashWordBox;
    const double dx = std::abs(x + 0.5 - b.centreX) - (b.width / 2 + 14);
    const double dy = std::abs(y + 0.5 - b.centreY) - (b.height / 2 + 5);
    return 1 - Smoothstep(-1, 1, std::max(dx, dy));
}

// Circuit traces on an 8-pixel grid: random walks of straight segments, with pads at their ends.
Field CircuitRelief(uint64_t seed) {
    Field relief(kWidth, kHeight);
    Rng rng{seed};
    auto dot = [&](int cx, int cy, int radius) {
        for (int y = cy - radius; y <= cy + radius; y++)
            for (int x = cx - radius; x <= cx + radius; x++)
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius + 1)
                    relief.At(x, y) = 1.0;
    };
    for (int trace = 0; trace < 70; trace++) {
        int x = 4 + 8 * rng.Below(kWidth / 8), y = 4 + 8 * rng.Below(kHeight / 8);
        dot(x, y, 2);
        int direction = rng.Below(4);
        const int segments = 2 + rng.Below(5);
        for (int s = 0; s < segments; s++) {
            const int steps = 1 + rng.Below(5);
            for (int k = 0; k < 8 * steps; k++) {
                const int dx = direction == 0   ? 1
                               : direction == 2 ? -1
                                                : 0,
                          dy = direction == 1   ? 1
                               : direction == 3 ? -1
                                                : 0;
                if (x + dx < 2 || y + dy < 2 || x + dx >= kWidth - 2 || y + dy >= kHeight - 2) break;
                x += dx;
                y += dy;
                relief.At(x, y) = relief.At(x + (dy != 0), y + (dx != 0)) = 1.0;
            }
            direction = (direction + (rng.Below(2) ? 1 : 3)) % 4;
        }
        dot(x, y, 2);
    }
    Blur(relief, 1, 1, false);
    return relief;
}

// Engraved contour lines of a smooth landscape, like a woodcut.
Field ContourRelief(uint64_t seed) {
    Field landscape = TilingNoise(kWidth, kHeight, 4, 3, 3, 0.45, seed);
    Field relief(kWidth, kHeight);
    for (size_t i = 0; i < relief.v.size(); i++) {
        const double level = landscape.v[i] * 14;
        const double distance = std::abs(level - std::floor(level) - 0.5) * 2;  // 1 on a line
        relief.v[i] = Smoothstep(0.72, 0.95, distance);
    }
    Blur(relief, 1, 1, false);
    return relief;
}

// Bundles of flowing lines, like strings or a stave carried on a wave.
Field WaveRelief(uint64_t seed) {
    Field relief(kWidth, kHeight);
    Rng rng{seed};
    for (int bundle = 0; bundle < 3; bundle++) {
        const double base = 30 + 70 * bundle + rng.Range(-6, 6);
        const double phase = rng.Range(0, 2 * kPi), frequency = rng.Range(1.2, 2.4) * 2 * kPi / kWidth;
        const double amplitude = rng.Range(10, 20);
        for (int line = 0; line < 5; line++)
            for (int x = 0; x < kWidth; x++) {
                const double y = base + line * 5 + amplitude * Sin(x * frequency + phase + line * 0.12) +
                                 3 * Sin(x * frequency * 3.1 + phase * 2);
                for (int row = int(y) - 2; row <= int(y) + 2; row++)
                    if (row >= 0 && row < kHeight)
                        relief.At(x, row) = std::max(relief.At(x, row), 1 - Smoothstep(0.3, 1.2, std::abs(row - y)));
            }
    }
    return relief;
}

// A grey plate with the word raised in its upper part, lit from the upper
// left: bevelled letters with a shadow, a backdrop relief for detail, brushed
// grain, and below the word a recessed slot where the flash word lands.
bool MakeCredit(std::vector<uint8_t>& bytes, std::string& error, const char* word, const Field& backdrop,
                uint64_t seed) {
    Field letters(kWidth, kHeight);
    if (!DrawWord(letters, word, kCreditWordBox, error)) return false;
    Field rounded = letters;
    Blur(rounded, 2, 3, false);
    Field shadow(kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) shadow.At(x, y) = (x >= 6 && y >= 7) ? letters.At(x - 6, y - 7) : 0;
    Blur(shadow, 3, 3, false);
    const Field grain = TilingNoise(kWidth, kHeight, 5, 100, 2, 0.5, seed);  // brushed, along the rows
    const Field mottle = TilingNoise(kWidth, kHeight, 10, 6, 4, 0.55, seed + 1);

    Field height(kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            // An inset frame around the plate.
            const int edge = std::min({x, y, kWidth - 1 - x, kHeight - 1 - y});
            const double frame = edge < 4 ? 0.35 : (edge < 7 ? 0.15 : 0.0);
            const double letter = Smoothstep(0.05, 0.95, rounded.At(x, y));
            height.At(x, y) = 3.0 * letter + 0.35 * backdrop.At(x, y) * (1 - letter) + frame + 0.08 * mottle.At(x, y) -
                              0.9 * Slot(x, y);
        }
    const double lx = -0.55, ly = -0.62, lz = 0.56;  // towards the light, normalised
    const double hLength = std::sqrt(lx * lx + ly * ly + (lz + 1) * (lz + 1));
    const double hx = lx / hLength, hy = ly / hLength, hz = (lz + 1) / hLength;
    Field picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const double gx = (height.At(std::min(x + 1, kWidth - 1), y) - height.At(std::max(x - 1, 0), y)) * 2;
            const double gy = (height.At(x, std::min(y + 1, kHeight - 1)) - height.At(x, std::max(y - 1, 0))) * 2;
            const double length = std::sqrt(gx * gx + gy * gy + 1);
            const double diffuse = std::max(0.0, (-gx * lx - gy * ly + lz) / length);
            // A glint where the surface faces halfway between the light and the viewer.
            double glint = std::max(0.0, (-gx * hx - gy * hy + hz) / length);
            for (int k = 0; k < 5; k++) glint *= glint;
            const double letter = Smoothstep(0.3, 0.7, rounded.At(x, y));
            const double albedo = Mix(0.42 + 0.18 * mottle.At(x, y), 0.86, letter) * (1 - 0.45 * Slot(x, y)) +
                                  0.10 * (grain.At(x, y) - 0.5);
            const double lit =
                albedo * (0.12 + 1.2 * diffuse) * (1 - 0.55 * shadow.At(x, y) * (1 - letter)) + 0.45 * glint;
            const double vignette =
                1 - 0.35 * Smoothstep(0.55, 1.15,
                                      std::sqrt((x - 160) * (x - 160) / 25600.0 + (y - 100) * (y - 100) / 10000.0));
            picture.At(x, y) = Clamp(lit * vignette, 0, 1);
        }
    bytes = WithGreyBlock(picture);
    return true;
}

// A flash word as light in its band: bright cores, a soft glow around them,
// black elsewhere.
bool MakeFlashWord(std::vector<uint8_t>& bytes, std::string& error, const char* word) {
    Field letters(kWidth, kHeight);
    if (!DrawWord(letters, word, kFlashWordBox, error)) return false;
    Field near = letters, far = letters;
    Blur(near, 3, 3, false);
    Blur(far, 5, 3, false);
    Field picture(kWidth, kHeight);
    for (size_t i = 0; i < picture.v.size(); i++) {
        const double glow = 0.5 * near.v[i] + 0.8 * far.v[i];
        const double light = Clamp(letters.v[i] * 0.85 + glow, 0, 1);
        picture.v[i] = light < 0.03 ? 0 : light;
    }
    bytes = WithGreyBlock(picture);
    return true;
}

}  // namespace

bool DrawWord(Field& letters, const char* word, const WordBox& box, std::string& error) {
    return DrawTextFitted(letters, TextStyle{kSansBold, 100}, word, box.centreX, box.centreY, box.width, box.height,
                          error);
}

bool MakeGlowPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int i = 0; i < 32; i++) SetEntry(bytes, i, {i / 31.0, i / 31.0, i / 31.0});
    // Band d (1..11) at 16 (d + 1) + m, m the picture's brightness halved.
    for (int d = 1; d <= 11; d++) {
        const double heat = 1 - (d - 1) / 10.5;
        for (int m = 0; m < 16; m++) {
            const double p = m / 15.0;
            const Colour glow = Scale(Heat(heat), (0.35 + 0.65 * p) * (0.45 + 0.55 * heat));
            SetEntry(bytes, 16 * (d + 1) + m, Add(Scale(Steel(p), (1 - heat) * (1 - heat)), glow));
        }
    }
    for (int m = 0; m < 16; m++) SetEntry(bytes, 208 + m, Steel(m / 15.0));
    // 224..255: the steel colours lightened, so that smoke over a passed
    // picture finds near neighbours instead of jumping to grey or a band.
    for (int j = 0; j < 32; j++) {
        const double p = (j % 8) / 7.0, lift = 0.12 + 0.16 * (j / 8);
        const Colour c = Steel(p);
        SetEntry(bytes, 224 + j, {c.r + lift, c.g + lift, c.b + lift});
    }
    return true;
}

bool MakeGlowPatterns(std::vector<uint8_t>& bytes, std::string&) {
    constexpr int kW = 80, kH = 50;
    bytes.assign(3 * kW * kH, 0);
    const Field wobble = TilingNoise(kW, kH, 5, 3, 3, 0.5, 0x51);
    const Field rays = TilingNoise(64, 64, 16, 1, 2, 0.5, 0x52);
    // 0: a burst from the centre with ragged rays; 1: a wipe from the upper
    // left to the lower right; 2: large cells that light up one after another.
    Field burst(kW, kH), wipe(kW, kH), cells(kW, kH);
    Rng rng{0x53};
    struct Seed {
        double x, y, order;
    };
    std::vector<Seed> seeds(14);
    for (Seed& s : seeds) s = {rng.Range(0, kW), rng.Range(0, kH), rng.Unit()};
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const double dx = x - 39.5, dy = y - 24.5, r = std::sqrt(dx * dx + dy * dy);
            const double ray = rays.Sample(r > 0 ? 32 + 30 * dx / r : 32, r > 0 ? 32 + 30 * dy / r : 32);
            burst.At(x, y) = -r * (0.75 + 0.5 * ray) - 6 * wobble.At(x, y);
            wipe.At(x, y) = -(x + 1.3 * y) - 22 * wobble.At(x, y);
            double nearest = 1e9, second = 1e9, order = 0;
            for (const Seed& s : seeds) {
                const double d = std::sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y));
                if (d < nearest) {
                    second = nearest;
                    nearest = d;
                    order = s.order;
                } else if (d < second) {
                    second = d;
                }
            }
            cells.At(x, y) =
                -order * 60 - nearest * 0.6 - 4 * wobble.At(x, y) - 3 * Smoothstep(0, 4, 4 - (second - nearest));
        }
    const Field* patterns[] = {&burst, &wipe, &cells};
    for (int n = 0; n < 3; n++) {
        Field pattern = *patterns[n];
        Equalise(pattern, 32, 255);
        for (int i = 0; i < kW * kH; i++) bytes[n * kW * kH + i] = ToByte(pattern.v[i], 32, 255);
    }
    return true;
}

bool MakeGlowSmoke(std::vector<uint8_t>& bytes, std::string&) {
    // Each pixel takes the smoke from below and to its left: a steady drift up
    // and to the right, with swirls from the curl of a smooth noise field.
    // The fractions are dithered at random so the average motion is smooth.
    const Field potential = TilingNoise(kWidth, kHeight, 8, 5, 2, 0.45, 0x5A);
    Rng rng{0x5B};
    bytes.assign(131072, 0);
    for (int j = 0; j < 65536; j++) {
        int source = std::min(j, 63999);
        if (j < kFlowPixels) {
            const int x = j % kWidth, y = j / kWidth;
            const double curlX = (potential.Wrapped(x, y + 2) - potential.Wrapped(x, y - 2)) * 32;
            const double curlY = -(potential.Wrapped(x + 2, y) - potential.Wrapped(x - 2, y)) * 22;
            const double left = Clamp(2.3 + curlX, 0, kFlowMaxLeft), below = Clamp(1.5 + curlY, 0, kFlowMaxBelow);
            const int whole = std::min(x, int(std::floor(left + rng.Unit())));
            const int rows = std::min(kHeight - 1 - y, int(std::floor(below + rng.Unit())));
            source = j - whole + rows * kWidth;
        }
        bytes[2 * j] = uint8_t(source);
        bytes[2 * j + 1] = uint8_t(source >> 8);
    }
    return true;
}

bool MakeCoding(std::vector<uint8_t>& bytes, std::string& error) {
    return MakeCredit(bytes, error, "coding", CircuitRelief(0xC0D1), 0xC0D2);
}
bool MakeArtwork(std::vector<uint8_t>& bytes, std::string& error) {
    return MakeCredit(bytes, error, "artwork", ContourRelief(0xA471), 0xA472);
}
bool MakeMusic(std::vector<uint8_t>& bytes, std::string& error) {
    return MakeCredit(bytes, error, "music", WaveRelief(0x3051), 0x3052);
}
bool MakeHardware(std::vector<uint8_t>& bytes, std::string& error) { return MakeFlashWord(bytes, error, "hardware"); }
bool MakeIs(std::vector<uint8_t>& bytes, std::string& error) { return MakeFlashWord(bytes, error, "is"); }
bool MakePain(std::vector<uint8_t>& bytes, std::string& error) { return MakeFlashWord(bytes, error, "pain"); }

std::span<const ForgeEntry> GlowEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"gl_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "0..31 grey ramp, 32..207 eleven band ramps of 16, 208..223 after the front"},
         MakeGlowPalette},
        {{"gl_pat.raw", 12000, EntryKind::Picture, 80, 150, 0, 32, 255, nullptr,
          "three sweep patterns of 80 x 50, one after the other"},
         MakeGlowPatterns},
        {{"gl_smoke.dat", 131072, EntryKind::FlowTable, 320, 199, 0, 0, 63999, nullptr,
          "65,536 16-bit pixel indices: where each smoke pixel comes from"},
         MakeGlowSmoke},
        {{"coding.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakeCoding},
        {{"artwork.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakeArtwork},
        {{"music.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakeMusic},
        {{"hardware.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakeHardware},
        {{"is.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakeIs},
        {{"pain.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
         MakePain},
    };
    return kEntries;
}
