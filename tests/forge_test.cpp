// The forge's data: every entry meets what its position reads, the output is
// the same on every run, and the pictures have the properties the scenes
// depend on (legible letters, soft smoke, tiling textures, black where masks
// draw black). Also the forge and picture commands as a user runs them.
#include "forge/forge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "common/png_io.h"
#include "data/entry_size.h"
#include "data/loader.h"
#include "display/font.h"
#include "display/palette.h"
#include "engine/objectfile.h"
#include "forge/glow.h"
#include "forge/manifest.h"
#include "forge_made.h"
#include "positions/main/lens.h"
#include "show/numeric.h"

namespace {

int Luma(const std::vector<uint8_t>& palette, int k) {
    return 2 * palette[3 * k] + 7 * palette[3 * k + 1] + palette[3 * k + 2];
}

std::string RunTool(const std::string& arguments, int& status) {
    CommandResult run = ::RunTool(arguments);
    status = run.exitCode;
    return run.output;
}

struct TempFolder {
    std::filesystem::path path =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("forge-test-" + std::to_string(getpid()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

}  // namespace

// The scenes' tables joined: no name twice (the show and the forge would
// find only the first), every entry as its row asks.
TEST(Forge, EveryEntryIsNamedOnceAndMeetsItsManifest) {
    std::set<std::string> names;
    for (const ForgeEntry& entry : ForgeEntries()) {
        SCOPED_TRACE(entry.manifest.name);
        EXPECT_TRUE(names.insert(entry.manifest.name).second) << "named twice";
        EXPECT_EQ("", ManifestCheck(entry.manifest, Entry(entry.manifest.name)));
    }
}

// The show's own table of entry sizes and the forge's manifest agree: every
// entry of a fixed size is in the table at that size, or read by a reader
// that takes any size (the title scene's tracks, the textures objects name,
// the font, which its loader checks); the table names nothing the forge
// does not make.
TEST(Forge, TheShowsEntrySizesAreTheManifests) {
    const std::vector<std::string> anySize = {"spider.rec",  "light.rec",   "camera.rec",
                                              "sh_skul.raw", "pattrn2.raw", "font.raw"};
    for (const ManifestEntry& entry : Manifest()) {
        const uint32_t required = RequiredEntrySize(entry.name);
        if (required) {
            EXPECT_EQ(entry.size, required) << entry.name;
            continue;
        }
        const bool varies =
            entry.kind == EntryKind::Module || entry.kind == EntryKind::Object || entry.kind == EntryKind::Recording;
        EXPECT_TRUE(varies || std::find(anySize.begin(), anySize.end(), entry.name) != anySize.end())
            << entry.name << " has no size in the show's table";
    }
    for (const RequiredEntry& entry : RequiredEntries()) EXPECT_NE(nullptr, ManifestFind(entry.name)) << entry.name;
}

TEST(Forge, ManifestCheckFindsFaults) {
    // Each case breaks one byte of a good entry in a way a position could not read.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"gl_pal.col", 5, 64},                 // a palette value past 6 bits
        {"coding.raw", 768 + 100, 32},         // a credit pixel past 31
        {"coding.raw", 10, 64},                // its palette block past 6 bits
        {"gl_pat.raw", 3999, 31},              // a pattern value below 32
        {"su_moun2.raw", 0, 7},                // a mask value other than 0 and 255
        {"font.raw", 2 * 22 + 21, 5},          // ink in column 21
        {"font.raw", 1 * 22 + 3, 5},           // ink in row 1, above the first glyph
        {"font.raw", 548 * 22 + 3, 5},         // ink in row 548, below the last glyph
        {"font.raw", 100 * 22 + 3, 32},        // an intensity past 31
        {"su_star.raw", 2080, 128},            // sun brightness past 127
        {"su_brigh.dat", 4 * 7, 128},          // brightness value 128
        {"su_brigh.dat", 4 * 7 + 3, 0xFF},     // a negative brightness value
        {"gl_smoke.dat", 2 * 1000 + 1, 0xFA},  // an index past the picture
        {"gl_smoke.dat", 2 * 1000, 0xE9},      // 1000 takes from 1001: to its right
        {"gl_smoke.dat", 2 * 1000 + 1, 0x10},  // from far below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.at));
        std::vector<uint8_t> bytes = Entry(c.name);
        bytes[c.at] = c.value;
        EXPECT_NE("", ManifestCheck(*ManifestFind(c.name), bytes));
    }
    std::vector<uint8_t> shorter = Entry("su_pal.col");
    shorter.pop_back();
    EXPECT_NE("", ManifestCheck(*ManifestFind("su_pal.col"), shorter));
}

// The tool's run and this process's run are two independent runs of the
// forge: every file the tool writes holds the bytes made here, and no more.
TEST(Forge, TwoRunsWriteTheSameBytes) {
    TempFolder folder;
    int status = 0;
    RunTool("forge " + (folder.path / "a").string(), status);
    ASSERT_EQ(0, status);
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder.path / "a")) {
        files++;
        const std::string name = file.path().filename().string();
        ASSERT_TRUE(ForgeFind(name)) << name;
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::vector<uint8_t>& made = Entry(name);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), made.begin(), made.end(), [](char a, uint8_t b) {
            return uint8_t(a) == b;
        })) << name;
    }
    EXPECT_EQ(ForgeEntries().size(), files);
}

TEST(ForgeFont, GlyphsAreWhereTheCharactersPointAndLegibleAtHalfSize) {
    const std::vector<uint8_t>& font = Entry("font.raw");
    auto ink = [&](int glyph, int row, int column) {
        return font[size_t(FontGlyphRow(glyph) + row) * kFontWidth + column];
    };
    auto rows = [&](int glyph, int& top, int& bottom) {
        top = kGlyphHeight;
        bottom = -1;
        for (int r = 0; r < kGlyphHeight; r++)
            for (int c = 0; c < kGlyphWidth; c++)
                if (ink(glyph, r, c)) top = std::min(top, r), bottom = std::max(bottom, r);
    };
    int top, bottom;
    for (int glyph = 0; glyph < 38; glyph++) {
        rows(glyph, top, bottom);
        EXPECT_LE(top, bottom) << "glyph " << glyph << " is empty";
        for (int r = 0; r < kGlyphHeight; r++)
            EXPECT_EQ(0, ink(glyph, r, 20)) << "glyph " << glyph << " reaches column 20";
    }
    rows('h' - 97, top, bottom);  // capitals from the top row to row 11
    EXPECT_EQ(0, top);
    EXPECT_EQ(11, bottom);
    rows(26, top, bottom);  // "{" is a small dot in the lower part of its cell
    EXPECT_GE(top, 8);
    EXPECT_LE(bottom, 12);
    rows(38, top, bottom);  // ":" is blank
    EXPECT_GT(top, bottom);

    // At half size every drawn glyph still differs clearly from every other.
    std::vector<uint8_t> small(kSmallFontBytes);
    BuildSmallFont(font.data(), small.data());
    for (int a = 0; a < 38; a++)
        for (int b = a + 1; b < 38; b++) {
            int difference = 0;
            for (int r = 0; r < 7; r++)
                for (int c = 0; c < 10; c++)
                    difference +=
                        std::abs(small[size_t(1 + 7 * a + r) * 11 + c] - small[size_t(1 + 7 * b + r) * 11 + c]);
            EXPECT_GT(difference, 100) << "glyphs " << a << " and " << b << " look alike at half size";
        }
}

TEST(ForgeGlow, PaletteBandsAndSmoke) {
    const std::vector<uint8_t>& palette = Entry("gl_pal.col");
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(palette[3 * i], palette[3 * i + 1]) << "colour " << i << " is no grey";
        EXPECT_EQ(palette[3 * i], palette[3 * i + 2]) << "colour " << i << " is no grey";
        if (i) {
            EXPECT_GT(palette[3 * i], palette[3 * i - 3]) << "the grey ramp falls at " << i;
        }
    }
    EXPECT_EQ(0, palette[0]);
    // Every ramp of 16 (eleven bands, then the passed picture) brightens with the picture.
    for (int ramp = 2; ramp <= 13; ramp++)
        for (int m = 1; m < 16; m++) EXPECT_GE(Luma(palette, 16 * ramp + m), Luma(palette, 16 * ramp + m - 1));
    // The leading band is the hottest: brighter than the last band for each picture level.
    for (int m = 0; m < 16; m++) EXPECT_GT(Luma(palette, 32 + m), Luma(palette, 192 + m) + 40) << m;

    // Smoke picks brightening tables 0..21: each step must lighten a credit
    // colour a little (never darken it visibly, never jump), and the densest
    // smoke must show clearly.
    std::vector<uint8_t> tables(32 * 256);
    BuildBrightenTables(32, palette.data(), tables.data());
    for (int k = 0; k < 224; k++) {
        for (int i = 0; i < 21; i++) {
            const int now = Luma(palette, tables[256 * i + k]), next = Luma(palette, tables[256 * (i + 1) + k]);
            EXPECT_GE(next, now - 20) << "colour " << k << " darkens at table " << i + 1;
            EXPECT_LE(next, now + 80) << "colour " << k << " jumps at table " << i + 1;
        }
        if (Luma(palette, k) < 400) {
            EXPECT_GE(Luma(palette, tables[256 * 21 + k]), Luma(palette, k) + 150) << k;
        }
    }
}

TEST(ForgeGlow, PatternsSweepEvenlyAndSmokeRisesToTheRight) {
    const std::vector<uint8_t>& patterns = Entry("gl_pat.raw");
    for (int n = 0; n < 3; n++) {
        // Every level present, so the bands sweep without pauses.
        std::vector<int> count(256, 0);
        for (int i = 0; i < 4000; i++) count[patterns[4000 * n + i]]++;
        for (int v = 32; v < 256; v++) EXPECT_GT(count[v], 0) << "pattern " << n << " lacks " << v;
        for (int m = n + 1; m < 3; m++)
            EXPECT_FALSE(std::equal(patterns.begin() + 4000 * n, patterns.begin() + 4000 * (n + 1),
                                    patterns.begin() + 4000 * m));
    }
    const std::vector<uint8_t>& flow = Entry("gl_smoke.dat");
    long left = 0, below = 0, still = 0;
    for (int j = 0; j < kFlowPixels; j++) {
        const int source = flow[2 * j] | flow[2 * j + 1] << 8;
        left += j % 320 - source % 320;
        below += source / 320 - j / 320;
        still += source == j;
    }
    EXPECT_GT(left, kFlowPixels);       // more than a pixel to the right per frame on average
    EXPECT_GT(below, kFlowPixels / 2);  // and upwards
    EXPECT_LT(still, kFlowPixels / 10);
}

TEST(ForgeGlow, CreditPicturesAreStrongAndFlashesAreLightOnBlack) {
    for (const char* name : {"coding.raw", "artwork.raw", "music.raw"}) {
        const std::vector<uint8_t>& bytes = Entry(name);
        std::vector<int> count(32, 0);
        for (int i = 768; i < 64768; i++) count[bytes[i]]++;
        // A strong composition: deep shadows, bright highlights, and most levels in use.
        int dark = 0, bright = 0, levels = 0;
        for (int v = 0; v < 32; v++) {
            dark += v < 6 ? count[v] : 0;
            bright += v > 25 ? count[v] : 0;
            levels += count[v] > 0;
        }
        EXPECT_GT(dark, 500) << name;
        EXPECT_GT(bright, 500) << name;
        EXPECT_GE(levels, 28) << name;
    }
    for (const char* name : {"hardware.raw", "is.raw", "pain.raw"}) {
        const std::vector<uint8_t>& bytes = Entry(name);
        int black = 0, cores = 0;
        for (int i = 768; i < 64768; i++) black += bytes[i] == 0, cores += bytes[i] == 31;
        EXPECT_GT(black, 32000) << name << ": black elsewhere";
        EXPECT_GT(cores, 800) << name << ": bright letter cores";
        for (int x = 0; x < 320; x++) EXPECT_EQ(0, bytes[768 + x] | bytes[768 + 199 * 320 + x]) << name;
    }
}

TEST(ForgeGlow, FlashWordsLightRowsOfTheirOwn) {
    // The flash brightens the plate by the flash picture's value: from 8 up
    // that is an eighth of the range or more. Such light must stay off the
    // rows of the plate's word, so that both words read at the flash, and
    // inside the rows the scene shows (1..198).
    const std::pair<const char*, const char*> credits[] = {
        {"coding", "hardware.raw"}, {"artwork", "is.raw"}, {"music", "pain.raw"}};
    for (const auto& [word, flashName] : credits) {
        Field letters(320, 200);
        std::string error;
        ASSERT_TRUE(DrawWord(letters, word, kCreditWordBox, error)) << error;
        const std::vector<uint8_t>& flash = Entry(flashName);
        int wordTop = 200, wordBottom = -1, flashTop = 200, flashBottom = -1;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                if (letters.At(x, y) > 0.5) wordTop = std::min(wordTop, y), wordBottom = std::max(wordBottom, y);
                if (flash[768 + y * 320 + x] >= 8)
                    flashTop = std::min(flashTop, y), flashBottom = std::max(flashBottom, y);
            }
        ASSERT_LE(wordTop, wordBottom) << word;
        ASSERT_LE(flashTop, flashBottom) << flashName;
        EXPECT_TRUE(flashTop > wordBottom || flashBottom < wordTop)
            << flashName << " rows " << flashTop << ".." << flashBottom << " meet " << word << " rows " << wordTop
            << ".." << wordBottom;
        EXPECT_GE(flashTop, 1) << flashName;
        EXPECT_LE(flashBottom, 198) << flashName;
    }
}

TEST(ForgeLens, PiercedGlobeOneRampAndADarkMiddle) {
    // One ramp over everything the scene adds up (0..78), from black. White
    // only at the top, where several rays pile up: the ball and a single
    // ray's trail (up to about 25 with the background) keep their colour.
    const std::vector<uint8_t>& palette = Entry("la_pal.col");
    EXPECT_EQ(0, palette[0] | palette[1] | palette[2]);
    for (int k = 1; k <= 78; k++) EXPECT_GE(Luma(palette, k), Luma(palette, k - 1)) << "the ramp falls at " << k;
    EXPECT_GE(Luma(palette, 78), 9 * 60);
    int whiteFrom = 0;
    while (Luma(palette, whiteFrom) * 10 < Luma(palette, 78) * 8) whiteFrom++;
    EXPECT_GE(whiteFrom, 48);

    // The globe: solid land and sea, every solid texel bright enough to stay
    // solid (4 and up after the scene's quartering), both covering a good part
    // of it; the scene clears the first row (latitude 0) itself.
    const std::vector<uint8_t>& file = Entry("la_ball.raw");
    std::vector<uint8_t> ball(file.begin() + 768, file.end());
    std::fill(ball.begin(), ball.begin() + 256, 0);
    int solidButDim = 0, sea = 0, land = 0;
    for (uint8_t texel : ball) {
        solidButDim += texel != 0 && texel < 16;
        sea += texel >= 16 && texel < 24;
        land += texel >= 28;
    }
    EXPECT_EQ(solidButDim, 0);
    EXPECT_GT(sea, 65536 / 5);
    EXPECT_GT(land, 65536 / 5);

    // Its openings: a few dozen separate ones (texels joined across rows,
    // columns and the longitude's wrap), each small, together a small part of
    // the surface (texels weighted by the cosine of their latitude).
    std::vector<int> component(65536, -1);
    std::vector<double> area;  // per opening, as a share of the surface
    double surface = 0;
    for (int start = 0; start < 65536; start++) {
        surface += std::cos((start / 256 + 0.5 - 128) * M_PI / 256);
        if (ball[size_t(start)] != 0 || component[size_t(start)] >= 0 || start < 256) continue;
        area.push_back(0);
        std::vector<int> stack{start};
        component[size_t(start)] = int(area.size());
        while (!stack.empty()) {
            const int at = stack.back(), row = at / 256, column = at % 256;
            stack.pop_back();
            area.back() += std::cos((row + 0.5 - 128) * M_PI / 256);
            const int next[] = {row > 1 ? at - 256 : -1, row < 255 ? at + 256 : -1, row * 256 + (column + 1) % 256,
                                row * 256 + (column + 255) % 256};
            for (int n : next)
                if (n >= 0 && ball[size_t(n)] == 0 && component[size_t(n)] < 0) {
                    component[size_t(n)] = int(area.size());
                    stack.push_back(n);
                }
        }
    }
    double open = 0;
    for (double& a : area) open += a /= surface;
    EXPECT_GE(area.size(), 12u);
    EXPECT_LE(area.size(), 60u);
    EXPECT_LT(*std::max_element(area.begin(), area.end()), 0.01);
    EXPECT_GT(open, 0.03);
    EXPECT_LT(open, 0.15);

    // What the light finds: of the scene's 700 points (crowded towards the
    // equator, all on the near side), looked up on the ball the way the scene
    // tests them for a hole, at poses over the whole turn of both angles,
    // some lie behind an opening at every pose, and never more than a fifth.
    BuildSineTable();
    BuildLensTables();
    std::vector<LensParticleView> views(kLensParticles);
    LensParticleViews(views.data());
    int fewest = kLensParticles, most = 0;
    for (uint32_t a = 0; a < 256; a += 16)
        for (uint32_t b = 0; b < 256; b += 16) {
            int holes = 0;
            for (const LensParticleView& view : views) {
                ASSERT_GT(view.at.y, 0);
                holes += ball[LensTurnedEntry(view.sphere, a, b)] == 0;
            }
            fewest = std::min(fewest, holes);
            most = std::max(most, holes);
        }
    LensRelease();
    EXPECT_GE(fewest, 5);
    EXPECT_LE(most, 140);

    // The background as the scene shows it (halved): some contrast, darker
    // in the middle where the ball hangs than towards the edges.
    const std::vector<uint8_t>& picture = Entry("la_pic.raw");
    auto mean = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) sum += picture[y * 160 + x] >> 1;
        return sum / ((x1 - x0) * (y1 - y0));
    };
    const auto [low, high] = std::minmax_element(picture.begin(), picture.end());
    EXPECT_GE((*high >> 1) - (*low >> 1), 8);
    EXPECT_LT(mean(60, 35, 100, 65), (mean(0, 0, 30, 100) + mean(130, 0, 160, 100)) / 2);
}

TEST(ForgeWater, RipplesCrossTheFloorAndShowInTheDark) {
    // The sheet's level swings between about 66 and 190 and its rings stand
    // 32 above and below it; the floor shows a ring where the water crosses
    // its height, so bytes within 32 of the middle level (96..160) show rings
    // for most of the swing. Most of the floor lies there, with a large open
    // stretch of it (the largest square of such bytes).
    const std::vector<uint8_t>& picture = Entry("wa_pic.raw");
    int crossed = 0, largest = 0;
    std::vector<int> square(320, 0), above(320, 0);
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            const bool in = picture[y * 320 + x] >= 96 && picture[y * 320 + x] <= 160;
            crossed += in;
            square[x] = !in ? 0 : (x == 0 || y == 0) ? 1 : 1 + std::min({above[x], above[x - 1], square[x - 1]});
            largest = std::max(largest, square[x]);
        }
        std::swap(square, above);
    }
    EXPECT_GT(crossed, 64000 * 6 / 10);
    EXPECT_GE(largest, 96);

    // Outside the spotlight the floor shows shade 0, under raised water shade
    // 4: both must be visible and clearly apart in every colour group
    // (colour 0 is the black of the borders, so group 0 from shade 1).
    const std::vector<uint8_t>& palette = Entry("wa_pal.col");
    for (int group = 0; group < 8; group++) {
        const int base = group ? 32 * group : 1, dark = Luma(palette, base);
        EXPECT_GE(dark, 60) << "group " << group;
        EXPECT_GE(Luma(palette, base + 4) * 5, dark * 6) << "a fifth brighter under the water, group " << group;
    }
}

TEST(ForgeSunset, OneRampMasksAndTiling) {
    const std::vector<uint8_t>& palette = Entry("su_pal.col");
    EXPECT_EQ(0, palette[0] | palette[1] | palette[2]);  // the silhouettes' black
    for (int k = 2; k < 256; k++) EXPECT_GE(Luma(palette, k), Luma(palette, k - 1)) << "the ramp falls at " << k;
    EXPECT_GE(Luma(palette, 255), 9 * 60);  // white-gold at the top
    EXPECT_GT(palette[3 * 255], palette[3 * 255 + 2]);

    const std::vector<uint8_t>& sky = Entry("su_sky2.raw");
    EXPECT_LT(sky[5 * 80 + 40], sky[47 * 80 + 40]);  // brighter towards the horizon
    // The sea's first rows read the sky's last rows under the shore, and the
    // scene's blur carries the first rows round into them: those rows are the
    // ramp's black, so no trace of sky shows along the horizon.
    for (int x = 0; x < 80; x++)
        for (int y : {0, 1, 2, 49}) EXPECT_EQ(1, sky[y * 80 + x]) << x << ", " << y;
    EXPECT_LE(Luma(palette, 8), 12);
    // The scene blurs the sky with wrap-around: in every row the last column
    // continues into the first no more steeply than the row steps inside.
    for (int y = 0; y < 50; y++) {
        int inside = 0;
        for (int x = 0; x < 79; x++) inside = std::max(inside, std::abs(sky[y * 80 + x + 1] - sky[y * 80 + x]));
        EXPECT_LE(std::abs(sky[y * 80] - sky[y * 80 + 79]), inside) << "the sky's seam in row " << y;
    }

    // The skyline: black at the horizon row, continuous across the 256-pixel wrap.
    const std::vector<uint8_t>& mountains = Entry("su_moun2.raw");
    auto top = [&](int x) {
        int y = 0;
        while (y < 40 && mountains[y * 256 + x]) y++;
        return y;
    };
    int steepest = 0;
    for (int x = 0; x < 256; x++) {
        EXPECT_LE(top(x), 33) << "the shore hides the sky's last rows at " << x;
        for (int y = top(x); y < 40; y++) ASSERT_EQ(0, mountains[y * 256 + x]) << "a hole in the mountain at " << x;
        steepest = std::max(steepest, std::abs(top(x) - top((x + 1) % 256)));
    }
    EXPECT_LE(std::abs(top(255) - top(0)), std::max(2, steepest));

    // Four different rocks, each standing on its cell's bottom row, lit by
    // the low sun: a dark body inside, and a bright rim on the edges that
    // face up and towards the sun (up and to the right), none on the others.
    const std::vector<uint8_t>& rocks = Entry("su_rock1.raw");
    auto open = [&](int i, int x, int y) {
        return x < 0 || x > 63 || y < 0 || (y < 32 && rocks[y * 256 + 64 * i + x] == 255);
    };
    for (int i = 0; i < 4; i++) {
        int base = 0;
        for (int x = 0; x < 64; x++) base += !open(i, x, 31);
        EXPECT_GT(base, 10) << "rock " << i;
        int body = 0, bodySum = 0, sunRim = 0, sunRimBright = 0, farRim = 0, farRimBright = 0;
        for (int y = 0; y < 29; y++)
            for (int x = 0; x < 64; x++) {
                if (open(i, x, y)) continue;
                const int v = rocks[y * 256 + 64 * i + x];
                const bool sunSide = open(i, x, y - 1) && open(i, x + 1, y - 1);
                bool farSide = open(i, x - 1, y);  // a left edge with rock all round it towards the sun
                for (int dy = -2; dy <= 0; dy++)
                    for (int dx = 0; dx <= 2; dx++) farSide = farSide && !open(i, x + dx, y + dy);
                const bool inside = !open(i, x - 2, y) && !open(i, x + 2, y) && !open(i, x, y - 2);
                if (sunSide) sunRim++, sunRimBright += v >= 120;
                if (farSide) farRim++, farRimBright += v >= 120;
                if (inside && !sunSide) body++, bodySum += v;
            }
        EXPECT_GT(sunRimBright * 10, sunRim * 8) << "the sun's rim of rock " << i;
        EXPECT_EQ(0, farRimBright) << "a lit edge turned from the sun, rock " << i << " of " << farRim;
        ASSERT_GT(body, 100) << "rock " << i;
        EXPECT_LE(bodySum / body, 40) << "rock " << i;
        EXPECT_GE(bodySum / body, 8) << "rock " << i;
        for (int j = i + 1; j < 4; j++) {
            int different = 0;
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 64; x++) different += open(i, x, y) != open(j, x, y);
            EXPECT_GT(different, 200) << "rocks " << i << " and " << j;
        }
    }

    // The sun: full in its centre, nothing at the edges of its square.
    const std::vector<uint8_t>& sun = Entry("su_star.raw");
    EXPECT_EQ(127, sun[29 * 64 + 32]);
    for (int k = 0; k < 64; k++) EXPECT_EQ(0, sun[k] | sun[63 * 64 + k] | sun[k * 64] | sun[k * 64 + 63]) << k;

    // The waves tile: across the wrap they step no more than inside.
    const std::vector<uint8_t>& waves = Entry("su_wave.raw");
    int inside = 0, across = 0;
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 63; b++) {
            inside = std::max({inside, std::abs(waves[a * 64 + b] - waves[a * 64 + b + 1]),
                               std::abs(waves[b * 64 + a] - waves[(b + 1) * 64 + a])});
            across = std::max(
                {across, std::abs(waves[a * 64 + 63] - waves[a * 64]), std::abs(waves[63 * 64 + a] - waves[a])});
        }
    EXPECT_LE(across, inside);

    // The sun breathes slowly: small steps, wrapping without a jump, a real swing.
    const std::vector<uint8_t>& brightness = Entry("su_brigh.dat");
    auto value = [&](int i) { return int(brightness[4 * (i & 255)]); };
    int low = 127, high = 0;
    for (int i = 0; i < 256; i++) {
        EXPECT_LE(std::abs(value(i + 1) - value(i)), 4) << i;
        low = std::min(low, value(i));
        high = std::max(high, value(i));
    }
    EXPECT_GE(high - low, 40);
}

TEST(PictureTool, DrawsEveryEntryAndRefusesBadInput) {
    TempFolder folder;
    const std::string data = (folder.path / "data").string();
    int status = 0;
    RunTool("forge " + data, status);
    ASSERT_EQ(0, status);
    for (const ManifestEntry& entry : Manifest()) {
        if (!IsPictureKind(entry.kind)) continue;
        const std::string png = (folder.path / (std::string(entry.name) + ".png")).string();
        const std::string output =
            RunTool(std::string("picture ") + entry.name + " --dir " + data + " -o " + png, status);
        EXPECT_EQ(0, status) << entry.name << ": " << output;
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng(png, image, error)) << error;
    }
    // A picture comes out pixel for pixel, through the palette the show uses.
    RgbImage sky;
    std::string error;
    ASSERT_TRUE(ReadPng((folder.path / "su_sky2.raw.png").string(), sky, error)) << error;
    EXPECT_EQ(80, sky.width);
    EXPECT_EQ(50, sky.height);
    const std::vector<uint8_t>& palette = Entry("su_pal.col");
    const int corner = Entry("su_sky2.raw")[0];
    EXPECT_EQ(uint32_t(palette[3 * corner] << 2 | palette[3 * corner] >> 4), (sky.pixels[0] >> 16) & 0xFF);

    // From a loader data file the entries come out the same as from the folder.
    const std::string archive = (folder.path / "data.dat").string();
    RunTool("data pack " + data + " -o " + archive, status);
    ASSERT_EQ(0, status);
    for (const char* name : {"su_sky2.raw", "font.raw", "gl_smoke.dat"}) {
        const std::string png = (folder.path / "archived.png").string();
        const std::string output =
            RunTool(std::string("picture ") + name + " --archive " + archive + " -o " + png, status);
        ASSERT_EQ(0, status) << output;
        RgbImage fromArchive, fromFolder;
        ASSERT_TRUE(ReadPng(png, fromArchive, error)) << error;
        ASSERT_TRUE(ReadPng((folder.path / (std::string(name) + ".png")).string(), fromFolder, error)) << error;
        EXPECT_EQ(fromFolder.pixels, fromArchive.pixels) << name;
    }

    for (const char* arguments : {"picture --sheet"}) {
        RunTool(std::string(arguments) + " --dir " + data + " -o " + (folder.path / "x.png").string(), status);
        EXPECT_EQ(0, status) << arguments;
    }

    // Bad input: a clear message and a failing exit code, never a crash.
    std::ofstream((folder.path / "short.raw").string(), std::ios::binary) << "abc";
    std::filesystem::create_directories(folder.path / "font-only");
    std::filesystem::copy_file(folder.path / "data" / "font.raw", folder.path / "font-only" / "font.raw");
    const std::string fontOnly = (folder.path / "font-only.dat").string();
    RunTool("data pack " + (folder.path / "font-only").string() + " -o " + fontOnly, status);
    ASSERT_EQ(0, status);
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"picture nosuch.raw -o x.png", 1, "not a data entry"},
        {"picture coding.raw --from " + (folder.path / "short.raw").string() + " -o x.png", 1, "3 bytes"},
        {"picture coding.raw --from " + (folder.path / "missing").string() + " -o x.png", 1, "cannot read"},
        {"picture coding.raw --dir " + data + " --palette " + (folder.path / "short.raw").string() + " -o x.png", 1,
         "too short"},
        {"picture coding.raw", 2, "-o"},
        {"picture quarzen.xm --dir " + data + " -o x.png", 1, "music, not a picture"},
        {"picture font.raw --archive " + (folder.path / "short.raw").string() + " -o x.png", 1, "no loader data file"},
        {"picture nosuch.raw --archive " + archive + " -o x.png", 1, "not a data entry"},
        {"picture coding.raw --archive " + fontOnly + " -o x.png", 1, "has no entry 'coding.raw'"},
        {"picture --sheet --archive " + archive + " --dir " + data + " -o x.png", 2, "at most one"},
        {"forge", 2, "one folder"},
        {"forge " + (folder.path / "short.raw").string(), 1, "cannot create"},
    };
    for (const Case& c : cases) {
        const std::string output = RunTool(c.arguments, status);
        EXPECT_EQ(c.status, status) << c.arguments;
        EXPECT_NE(std::string::npos, output.find(c.message)) << c.arguments << " said: " << output;
    }
}

// The skull lies in its file with its crown towards +z and its face towards
// +y. The walls of its eye sockets (the triangles mapped to the texture's
// dark band, either side of the nose) sit in front, in the upper half of the
// head between the teeth's tips and the crown.
TEST(ForgeShadow, SkullEyeSocketsAreInTheUpperHalfOfTheFace) {
    std::vector<uint8_t> bytes = Entry("skull.eob");
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    ASSERT_EQ(ObjectReadStatus::Ok, ParseObjectTree(&stream, &root));
    const VectorLong* points = root->Point_Collection.v;
    int32_t low = INT32_MAX, high = INT32_MIN, back = INT32_MAX, front = INT32_MIN, width = 0;
    for (int i = 0; i < root->Point_Collection.n; i++) {
        width = std::max(width, std::abs(points[i].x));
        low = std::min(low, points[i].z), high = std::max(high, points[i].z);
        back = std::min(back, points[i].y), front = std::max(front, points[i].y);
    }
    double sumZ = 0, sumY = 0;
    int sockets = 0;
    for (int j = 0; j < root->Polygon_Collection.n; j++) {
        const DefPolygon& polygon = root->Polygon_Collection.p[j];
        double x = 0, y = 0, z = 0;
        bool dark = true;
        for (int c = 0; c < 3; c++) {
            const VectorLong& p = points[polygon.point[c]];
            x += p.x / 3.0, y += p.y / 3.0, z += p.z / 3.0;
            dark = dark && polygon.uv[c][1] >= 240;
        }
        if (!dark || std::abs(x) < 0.3 * width) continue;  // the nose cavity lies on the middle line
        sumZ += z, sumY += y, sockets++;
    }
    ASSERT_GT(sockets, 10);
    EXPECT_GT(sumZ / sockets, low + 0.55 * (high - low)) << "from " << low << " to " << high;
    EXPECT_GT(sumY / sockets, back + 0.75 * (front - back)) << "from " << back << " to " << front;
    FreeObjectTree(root);
}
