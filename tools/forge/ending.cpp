// The end logo's data: the three words that turn in on the card ("strain",
// "your", "machine"), the closing logo, and the palettes of the show's close.
#include <algorithm>
#include <cmath>

#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/glow.h"
#include "forge/glyphs.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

// A palette block left black (the show reads the pictures after it), then pixels.
std::vector<uint8_t> WithBlankBlock(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> bytes(768 + pixels.size(), 0);
    std::copy(pixels.begin(), pixels.end(), bytes.begin() + 768);
    return bytes;
}

// Letters raised from a plate and lit from the upper left: per pixel the
// coverage of the letters (0..1) and a light value 0..1.
struct LitWord {
    Field cover, light;
};

bool LightWord(LitWord& out, const char* word, double maxWidth, double maxHeight, uint64_t seed, std::string& error) {
    Field letters(kWidth, kHeight);
    if (!DrawTextFitted(letters, TextStyle{kSansBold, 100}, word, 160, 100, maxWidth, maxHeight, error)) return false;
    Field rounded = letters;
    Blur(rounded, 2, 3, false);
    const Field mottle = TilingNoise(kWidth, kHeight, 12, 8, 4, 0.55, seed);
    out.cover = letters;
    out.light = Field(kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            auto h = [&](int px, int py) {
                return 3.0 * rounded.At(std::clamp(px, 0, kWidth - 1), std::clamp(py, 0, kHeight - 1));
            };
            const double gx = h(x + 1, y) - h(x - 1, y), gy = h(x, y + 1) - h(x, y - 1);
            const double diffuse = std::max(0.0, (-0.55 * gx - 0.62 * gy + 0.56) / std::sqrt(gx * gx + gy * gy + 1));
            out.light.At(x, y) = Clamp((0.25 + 0.9 * diffuse) * (0.85 + 0.3 * mottle.At(x, y)), 0, 1);
        }
    return true;
}

// The plate behind a word: brushed metal in a soft spotlight, 0..1.
Field Plate(uint64_t seed) {
    const Field grain = TilingNoise(kWidth, kHeight, 4, 90, 2, 0.5, seed);
    const Field cloud = TilingNoise(kWidth, kHeight, 8, 5, 4, 0.6, seed + 1);
    Field plate(kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const double r = std::sqrt((x - 160) * (x - 160) / 25600.0 + (y - 100) * (y - 100) / 10000.0);
            const int edge = std::min({x, y, kWidth - 1 - x, kHeight - 1 - y});
            const double frame = edge < 3 ? 0.35 : 0.0;
            plate.At(x, y) =
                Clamp((0.75 - 0.45 * r) * (0.7 + 0.2 * cloud.At(x, y) + 0.2 * grain.At(x, y)) + frame, 0, 1);
        }
    return plate;
}

// A word picture of two colour groups: the plate in 0..31, the letters 32..63.
bool MakeTwoGroupWord(std::vector<uint8_t>& bytes, std::string& error, const char* word, uint64_t seed) {
    LitWord lit;
    if (!LightWord(lit, word, 290, 120, seed, error)) return false;
    const Field plate = Plate(seed + 7);
    Field shadow(kWidth, kHeight);
    for (int y = 7; y < kHeight; y++)
        for (int x = 6; x < kWidth; x++) shadow.At(x, y) = lit.cover.At(x - 6, y - 7);
    Blur(shadow, 3, 3, false);
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; i++)
        pixels[i] = lit.cover.v[i] >= 0.5 ? ToByte(32 + 31 * lit.light.v[i], 33, 63)
                                          : ToByte(31 * plate.v[i] * (1 - 0.6 * shadow.v[i]), 0, 31);
    bytes = WithBlankBlock(pixels);
    return true;
}

}  // namespace

bool MakeStrain(std::vector<uint8_t>& bytes, std::string& error) {
    return MakeTwoGroupWord(bytes, error, "strain", 9101);
}

bool MakeYour(std::vector<uint8_t>& bytes, std::string& error) { return MakeTwoGroupWord(bytes, error, "your", 9102); }

// One group: the show shows value v as shade min(v + 5, 31), so the letters
// go to 26 and the plate stays in 0..11.
bool MakeMachine(std::vector<uint8_t>& bytes, std::string& error) {
    LitWord lit;
    if (!LightWord(lit, "machine", 296, 110, 9103, error)) return false;
    const Field plate = Plate(9110);
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; i++) {
        const double c = Smoothstep(0.2, 0.8, lit.cover.v[i]);
        pixels[i] = ToByte(Mix(11 * plate.v[i], 13 + 13 * lit.light.v[i], c), 0, 26);
    }
    bytes = WithBlankBlock(pixels);
    return true;
}

// The closing logo: "halcyone" in lit gold letters (group 1) with an amber
// halo (group 2) over a deep blue night (group 0), a rule and the words
// "strain your machine" beneath.
bool MakeEndLogo(std::vector<uint8_t>& bytes, std::string& error) {
    LitWord lit;
    Field letters(kWidth, kHeight);
    if (!DrawTextFitted(letters, TextStyle{kSansBold, 100}, "halcyone", 160, 88, 300, 80, error)) return false;
    if (!LightWord(lit, "halcyone", 300, 80, 9104, error)) return false;
    // LightWord centres on row 100: move its light up to the logo's row 88.
    Field light(kWidth, kHeight);
    for (int y = 0; y + 12 < kHeight; y++)
        for (int x = 0; x < kWidth; x++) light.At(x, y) = lit.light.At(x, y + 12);
    Field small(kWidth, kHeight);
    if (!DrawTextFitted(small, TextStyle{kSans, 20}, "strain your machine", 160, 152, 200, 14, error)) return false;
    Field halo = letters;
    Blur(halo, 8, 3, false);
    const Field stars = TilingNoise(kWidth, kHeight, 160, 100, 1, 0.5, 9105);
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const int i = y * kWidth + x;
            const bool rule = y >= 130 && y <= 131 && std::abs(x - 160) < 110;
            const double ruleFade = 1 - std::abs(x - 160) / 110.0;
            if (letters.v[i] >= 0.5) {
                pixels[i] = ToByte(32 + 31 * light.v[i], 34, 63);
            } else if (small.v[i] >= 0.35 || rule) {
                pixels[i] = ToByte(64 + (rule ? 8 + 20 * ruleFade : 10 + 21 * small.v[i]), 65, 95);
            } else if (halo.v[i] > 0.06) {
                pixels[i] = ToByte(64 + 28 * std::pow(halo.v[i], 0.7), 65, 92);
            } else {
                const double night = 0.08 + 0.42 * (1 - std::abs(y - 100) / 100.0) * (1 - std::abs(x - 160) / 260.0);
                const double star = stars.v[i] > 0.93 ? 0.5 : 0.0;
                pixels[i] = ToByte(31 * Clamp(night + star, 0, 1), 1, 31);
            }
        }
    bytes = WithBlankBlock(pixels);
    return true;
}

// The end scene's palette: stone greys, the box's warm wood, drilled steel,
// the floor's stone, bone (the skull, and the strain plate of the end logo), blood red.
bool MakeEndPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int s = 0; s < 32; s++) {
        const double t = s / 31.0;
        SetEntry(bytes, s, Scale({0.82, 0.80, 0.74}, t));
        SetEntry(bytes, 32 + s, Gradient({{0, {0, 0, 0}}, {0.6, {0.55, 0.36, 0.18}}, {1, {0.95, 0.80, 0.55}}}, t));
        SetEntry(bytes, 64 + s, Scale({0.55, 0.60, 0.70}, t));
        SetEntry(bytes, 96 + s, Scale({0.60, 0.55, 0.70}, t));
        SetEntry(bytes, 128 + s, Gradient({{0, {0, 0, 0}}, {0.7, {0.50, 0.56, 0.64}}, {1, {0.92, 0.96, 1.0}}}, t));
        // The floor: the fog lifts the near stone by up to 15 shades, so the
        // floor spans most of its group, and the flash table's brightening
        // moves a letter a fixed number of shades up from the stone below
        // it. From the dark stone up to shade 24 each shade is about a
        // seventh brighter than the one before, then the ramp eases into
        // white: a letter lifts dark stone and fog-lifted stone by about the
        // same ratio, and reads over both while it fades in and out.
        SetEntry(bytes, 160 + s,
                 Gradient({{0, {0, 0, 0}},
                           {8 / 31.0, {0.075, 0.07, 0.062}},
                           {12 / 31.0, {0.13, 0.12, 0.105}},
                           {16 / 31.0, {0.23, 0.21, 0.19}},
                           {20 / 31.0, {0.40, 0.37, 0.33}},
                           {24 / 31.0, {0.62, 0.58, 0.51}},
                           {28 / 31.0, {0.87, 0.83, 0.73}},
                           {1, {1.0, 0.97, 0.88}}},
                          t));
        SetEntry(
            bytes, 192 + s,
            Gradient({{0, {0, 0, 0}}, {0.45, {0.36, 0.27, 0.18}}, {0.8, {0.78, 0.70, 0.56}}, {1, {1.0, 0.96, 0.86}}},
                     t));
        SetEntry(
            bytes, 224 + s,
            Gradient({{0, {0, 0, 0}}, {0.5, {0.22, 0.01, 0.02}}, {0.8, {0.40, 0.03, 0.03}}, {1, {0.75, 0.22, 0.16}}},
                     t));
    }
    return true;
}

// The end logo's palette: the logo's night, gold and amber (0..95), the
// "your" and "machine" plate and steel letters (128..191), the "strain"
// letters white-hot (224..255; its plate, 192..223, comes from the end scene's).
bool MakeEndLogoPalette(std::vector<uint8_t>& bytes, std::string&) {
    bytes.assign(768, 0);
    for (int s = 0; s < 32; s++) {
        const double t = s / 31.0;
        SetEntry(bytes, s, Gradient({{0, {0, 0, 0}}, {0.6, {0.04, 0.07, 0.22}}, {1, {0.55, 0.65, 0.95}}}, t));
        SetEntry(
            bytes, 32 + s,
            Gradient({{0, {0, 0, 0}}, {0.35, {0.40, 0.22, 0.04}}, {0.75, {0.95, 0.72, 0.22}}, {1, {1, 0.97, 0.85}}},
                     t));
        SetEntry(bytes, 64 + s, Gradient({{0, {0, 0, 0}}, {0.6, {0.50, 0.22, 0.04}}, {1, {1.0, 0.70, 0.30}}}, t));
        SetEntry(bytes, 96 + s, Scale({1, 1, 1}, t));
        SetEntry(bytes, 128 + s, Gradient({{0, {0, 0, 0}}, {0.7, {0.14, 0.18, 0.26}}, {1, {0.40, 0.46, 0.58}}}, t));
        SetEntry(bytes, 160 + s, Gradient({{0, {0, 0, 0}}, {0.5, {0.30, 0.42, 0.62}}, {1, {0.92, 0.97, 1.0}}}, t));
        SetEntry(bytes, 192 + s, Scale({0.6, 0.3, 0.2}, t));
        SetEntry(bytes, 224 + s,
                 Gradient({{0, {0, 0, 0}}, {0.4, {0.70, 0.20, 0.04}}, {0.8, {1.0, 0.70, 0.20}}, {1, {1, 1, 0.9}}}, t));
    }
    return true;
}

// The end scene's flash words, 320 x 200 without a palette block. The scene
// only brightens the frame by them, so they read by their shape: bold letters
// (the face's strokes thickened by about two pixels) at full strength with a
// short soft edge, and no wide glow that would lift the frame around them.
static bool MakeEndWord(std::vector<uint8_t>& bytes, std::string& error, const char* word) {
    Field letters(kWidth, kHeight);
    if (!DrawWord(letters, word, WordBox{160, 100, 292, 96}, error)) return false;
    Blur(letters, 2, 2, false);
    bytes.resize(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; i++) bytes[i] = ToByte(31 * Smoothstep(0.06, 0.3, letters.v[i]), 0, 31);
    return true;
}
bool MakeNuvo(std::vector<uint8_t>& bytes, std::string& error) { return MakeEndWord(bytes, error, "nuvo"); }
bool MakeStrained(std::vector<uint8_t>& bytes, std::string& error) { return MakeEndWord(bytes, error, "strained"); }
bool MakeHalcyoneWord(std::vector<uint8_t>& bytes, std::string& error) { return MakeEndWord(bytes, error, "halcyone"); }

// Down from high over the box and the splash to the skull, and round it at
// a distance, clear of the box and of the frozen orrery's beams (the ring
// stands upright round (−1900, 0, 1550), one arm lies at about the box's
// height from (430, 850, −1290) away past the box); on each beat the skull
// sits low beside the flashed word. The floor is drawn behind everything, so
// the arms' parts below it show through it wherever the view reaches them:
// on the beats the camera looks from bearings that keep them out of the words.
// After the last word it turns back round the skull, rising and drawing away,
// with the skull low on the left and the box and its splash above it: from
// there the arms stay at the picture's right edge, clear of its middle.
bool MakeEndCamera(std::vector<uint8_t>& bytes, std::string& error) {
    const int samples = RecordingTargetSamples("end_cam.rec");
    const int nuvo = MainSyncFrame(14, 1), strained = MainSyncFrame(14, 2), halcyone = MainSyncFrame(14, 3);
    const Vec3 skull{-800, 40, 500}, box{1900, 300, -1300};
    // Round the skull: a part of a turn (0 on its −z side, a quarter on its
    // +x side), a distance and a height.
    auto round = [&](double turn, double distance, double height) {
        return skull + Vec3{distance * Sin(2 * kPi * turn), height - skull.y, -distance * Cos(2 * kPi * turn)};
    };
    // A key seeing the skull off the middle by (dx, dy) pixels.
    auto beside = [&](int frame, Vec3 at, double dx, double dy) {
        return AimedKey(frame, at, OffCentreTarget(at, skull, dx, dy));
    };
    // High, looking down on the skull at about 40 degrees: the orrery's arm
    // at the box's height and the ring's arc stay out of the picture.
    std::vector<CameraKey> keys;
    keys.push_back(AimedKey(0, {5200, 5200, -7800}, {0, 0, 0}));
    keys.push_back(AimedKey(nuvo / 2, {2600, 3300, -5200}, box));
    keys.push_back(AimedKey(nuvo - 120, round(-0.05, 2300, 2100), skull));
    keys.push_back(beside(nuvo, round(-0.16, 2000, 1800), 80, -40));
    keys.push_back(beside(nuvo + 100, round(-0.19, 1950, 1750), 80, -40));
    keys.push_back(AimedKey((nuvo + strained) / 2, round(-0.22, 1800, 1500), skull));
    keys.push_back(beside(strained, round(-0.28, 1900, 1750), 80, -40));
    keys.push_back(beside(strained + 100, round(-0.31, 1900, 1700), 80, -40));
    keys.push_back(AimedKey((strained + halcyone) / 2, round(-0.22, 1700, 1450), skull));
    keys.push_back(beside(halcyone, round(-0.30, 1900, 1800), 80, -40));
    keys.push_back(beside(halcyone + 100, round(-0.34, 1950, 1800), 80, -40));
    keys.push_back(beside((halcyone + samples) / 2, round(-0.27, 2200, 2100), -20, -40));
    keys.push_back(beside(samples - 1, round(-0.20, 2500, 2500), -60, -50));
    std::vector<MotionSample> path;
    if (!BuildRecording(keys, samples, StepLimit{}, path, error)) return false;
    bytes = RecordingBytes(path);
    return true;
}

std::span<const ForgeEntry> EndingEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"end_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "stone, wood, 64..127 spare, steel, floor stone, 192..223 bone (also the strain plate), blood"},
         MakeEndPalette},
        {{"end_cam.rec", 2646 * 12, EntryKind::Recording, 2646, 1, 0, 0, 0, nullptr,
          "2,646 camera poses: down past the box to the blood on the floor, round the skull and the frozen arms"},
         MakeEndCamera},
        {{"nuvo.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr,
          "320 x 200 word of light, intensities 0..31"},
         MakeNuvo},
        {{"strained.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr,
          "320 x 200 word of light, intensities 0..31"},
         MakeStrained},
        {{"halcyone.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr,
          "320 x 200 word of light, intensities 0..31"},
         MakeHalcyoneWord},
        {{"en_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
          "0..95 the logo's night, gold and amber; 128..191 plate and steel; 224..255 the strain letters"},
         MakeEndLogoPalette},
        {{"strain.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 63, nullptr,
          "palette block (unused), 320 x 200: plate 0..31, letters 32..63; shown + 192"},
         MakeStrain},
        {{"your.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 63, nullptr,
          "palette block (unused), 320 x 200: plate 0..31, letters 32..63; shown + 128"},
         MakeYour},
        {{"machine.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 26, nullptr,
          "palette block (unused), 320 x 200 on one ramp: plate 0..11, letters 13..26; shown min(v + 5, 31) + 160"},
         MakeMachine},
        {{"endlogo.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 95, "en_pal.col",
          "palette block (unused), 320 x 200: night 0..31, gold letters 32..63, amber halo and words 64..95"},
         MakeEndLogo},
    };
    return kEntries;
}
