// What the built scenes show, frame by frame, rendered headless with the
// show's own data: properties of the pictures, not hashes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "common/png_io.h"

namespace {

// The frames at which a run reaches its sync entries ("intro 8" -> frame), and
// its positions' last frames ("position 2" -> frame).
std::map<std::string, int> Timeline(const std::string& options) {
    std::map<std::string, int> events;
    std::istringstream lines(RunTool("render " + options + " --timeline").output);
    std::string text;
    char table[16], name[64];
    while (std::getline(lines, text)) {
        const char* line = text.c_str();
        unsigned index, order, row, frame, start;
        if (std::sscanf(line, "sync %15s %u %u %u %u", table, &index, &order, &row, &frame) == 5)
            events[std::string(table) + " " + std::to_string(index)] = int(frame);
        else if (std::sscanf(line, "position %u %63s %u %u", &index, name, &start, &frame) == 4)
            events["position " + std::to_string(index)] = int(frame);
    }
    return events;
}

struct Frames {
    std::filesystem::path folder =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("scene-test-" + std::to_string(getpid()));
    ~Frames() { std::filesystem::remove_all(folder); }

    // Renders the listed frames of a run with the given show options.
    bool Render(const std::string& options, const std::vector<int>& list) {
        std::filesystem::remove_all(folder);
        std::string frames;
        for (int frame : list) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
        return RunTool("render " + options + " --frames " + frames + " --out " + folder.string() + "/").exitCode == 0;
    }

    RgbImage Frame(int frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", frame);
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng((folder / name).string(), image, error)) << error;
        return image;
    }
};

int Red(uint32_t c) { return int(c >> 16 & 255); }
int Green(uint32_t c) { return int(c >> 8 & 255); }
int Blue(uint32_t c) { return int(c & 255); }
int Luma(uint32_t c) { return (Red(c) * 3 + Green(c) * 6 + Blue(c)) / 10; }
bool Grey(uint32_t c) { return Red(c) == Green(c) && Green(c) == Blue(c); }

// The share of pixels in rows first..last that pass a test.
template <typename Test>
double Share(const RgbImage& image, int first, int last, Test test) {
    int count = 0;
    for (int y = first; y <= last; y++)
        for (int x = 0; x < image.width; x++) count += test(image.pixels[size_t(y) * image.width + x]);
    return double(count) / ((last - first + 1) * image.width);
}

double MeanLuma(const RgbImage& image) {
    double sum = 0;
    for (uint32_t c : image.pixels) sum += Luma(c);
    return sum / double(image.pixels.size());
}

}  // namespace

// The whole show, every 140th frame: every position shows pictures for most
// of its run (none is a black stand-in), whatever its length.
TEST(Scene, EveryPositionShowsPicturesForMostOfItsRun) {
    Frames frames;
    const CommandResult run = RunTool("render --timeline --every 140 --out " + frames.folder.string() + "/");
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::vector<std::pair<int, int>> runs;  // first and last frame of each position
    std::istringstream lines(run.output);
    std::string text;
    while (std::getline(lines, text)) {
        unsigned position, start, end;
        char name[64];
        if (std::sscanf(text.c_str(), "position %u %63s %u %u", &position, name, &start, &end) == 4) {
            ASSERT_EQ(runs.size(), size_t(position)) << text;
            runs.emplace_back(int(start), int(end));
        }
    }
    ASSERT_EQ(16u, runs.size()) << run.output;
    auto lit = [](uint32_t c) { return Luma(c) >= 32; };
    for (int position = 0; position < 16; position++) {
        int sampled = 0, showing = 0;
        for (int frame = (runs[size_t(position)].first + 139) / 140 * 140; frame <= runs[size_t(position)].second;
             frame += 140) {
            sampled++;
            showing += Share(frames.Frame(frame), 0, 199, lit) >= 0.1;
        }
        ASSERT_GE(sampled, 3) << "position " << position;
        EXPECT_GT(showing * 2, sampled) << "position " << position << ": " << showing << " of " << sampled
                                        << " sampled frames show a picture";
    }
}

// The first glow credit, started on its own (/s2): the picture zooms in when
// the music reaches intro entry 8, the sweep starts 128 frames later and lasts
// about 1,064 frames, the word flashes when entry 9 is reached.
TEST(Scene, GlowCreditsSweepTheirPicture) {
    const auto timeline = Timeline("/s2 /q2");
    ASSERT_TRUE(timeline.count("intro 8") && timeline.count("intro 9") && timeline.count("position 2"));
    const int start = timeline.at("intro 8") + 129, flash = timeline.at("intro 9");
    const int early = start + 40, middle = start + 512, late = timeline.at("position 2") - 10;
    Frames frames;
    ASSERT_TRUE(frames.Render("/s2 /q2", {early, middle, late, flash - 2, flash + 9, flash + 49}));

    const RgbImage first = frames.Frame(early);
    // Before the bands reach them the pixels are the grey picture.
    EXPECT_GT(Share(first, 1, 198, Grey), 0.8);
    // Rows 0 and 199 are never written.
    EXPECT_EQ(Share(first, 0, 0, [](uint32_t c) { return Luma(c) == 0; }), 1.0);
    EXPECT_EQ(Share(first, 199, 199, [](uint32_t c) { return Luma(c) == 0; }), 1.0);

    // Half way, the front is somewhere in the picture: grey, band and after-front colours side by side.
    const double grey = Share(frames.Frame(middle), 1, 198, Grey);
    EXPECT_GT(grey, 0.05);
    EXPECT_LT(grey, 0.95);

    // After the sweep every pixel has the colours the front leaves behind.
    const RgbImage last = frames.Frame(late);
    EXPECT_LT(Share(last, 1, 198, Grey), 0.05);
    EXPECT_EQ(Share(last, 199, 199, [](uint32_t c) { return Luma(c) == 0; }), 1.0);

    // The flash: brighter than the frame before it, faded 41 frames on.
    const double before = MeanLuma(frames.Frame(flash - 2)), during = MeanLuma(frames.Frame(flash + 9));
    EXPECT_GT(during, before + 5) << before << " then " << during;
    EXPECT_LT(MeanLuma(frames.Frame(flash + 49)), during);
}

// The sunset on its own (/s8): it starts at main entry 5 and ends with the
// zoom into the centre after entry 8.
TEST(Scene, SunsetSkyMountainsAndTheirMirror) {
    const auto timeline = Timeline("/s8 /q8");
    ASSERT_TRUE(timeline.count("main 5") && timeline.count("position 8"));
    const int shown = timeline.at("main 5") + 400, end = timeline.at("position 8");
    Frames frames;
    ASSERT_TRUE(frames.Render("/s8 /q8", {shown, shown + 2, end}));
    const RgbImage frame = frames.Frame(shown);
    auto black = [](uint32_t c) { return Luma(c) == 0; };
    // The sky above the mountains has no black: its top rows darken to a
    // night blue (luma 0, but blue), never to no colour at all. The mountains
    // stand on the horizon at row 99; below it the sea mirrors them, broken
    // by waves.
    auto noColour = [](uint32_t c) { return Red(c) + Green(c) + Blue(c) == 0; };
    EXPECT_EQ(Share(frame, 0, 40, noColour), 0.0);
    EXPECT_GT(Share(frame, 92, 99, black), 0.4);
    EXPECT_GT(Share(frame, 100, 106, black), 0.2);
    // The sun: the brightest pixels of the sky are in its square.
    int sunLuma = 0, skyLuma = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 320; x++) {
            const bool sun = x >= 194 && x < 258 && y >= 41;
            int& brightest = sun ? sunLuma : skyLuma;
            brightest = std::max(brightest, Luma(frame.pixels[size_t(y) * 320 + x]));
        }
    EXPECT_GT(sunLuma, skyLuma);
    EXPECT_GT(sunLuma, 200);
    // The water moves: two frames apart the sea differs, the sky above the sun does not.
    const RgbImage later = frames.Frame(shown + 2);
    EXPECT_NE(std::vector<uint32_t>(frame.pixels.begin() + 110 * 320, frame.pixels.end()),
              std::vector<uint32_t>(later.pixels.begin() + 110 * 320, later.pixels.end()));
    EXPECT_EQ(std::vector<uint32_t>(frame.pixels.begin(), frame.pixels.begin() + 40 * 320),
              std::vector<uint32_t>(later.pixels.begin(), later.pixels.begin() + 40 * 320));
    // The closing zoom ends on the few pixels around the centre, stretched
    // over the whole screen (at most 6 x 4 of them).
    const RgbImage last = frames.Frame(end);
    EXPECT_LE(std::set<uint32_t>(last.pixels.begin(), last.pixels.end()).size(), 24u);
}

// The lens on its own (/s7): the view opens at main entry 0, the light moves
// and the particles come in until entry 1, the ball moves until entry 2, the
// particles go out until entry 3, and the card flies away until entry 4.
TEST(Scene, LensBallRaysTrailsAndCard) {
    const auto timeline = Timeline("/s7 /q7");
    ASSERT_TRUE(timeline.count("main 0") && timeline.count("main 3") && timeline.count("position 7"));
    const int opened = timeline.at("main 0") + 82, lit = timeline.at("main 1") - 5;
    const int fading = timeline.at("main 2") + 40, dark = timeline.at("main 3") - 3;
    const int flying = timeline.at("main 3") + 30, end = timeline.at("position 7");
    // While the ball turns: early, half way and late.
    const int turning[] = {timeline.at("main 1") + 300, (timeline.at("main 1") + timeline.at("main 2")) / 2,
                           timeline.at("main 2") - 40};
    Frames frames;
    ASSERT_TRUE(frames.Render("/s7 /q7", {timeline.at("main 0") + 1, opened, lit, turning[0], turning[1], turning[2],
                                          fading, dark, flying, end}));

    // The share of the rays' colours in the outer columns, where only rays
    // reach (the background stays darker), and of near-white anywhere.
    auto outerRays = [](const RgbImage& image) {
        int count = 0, all = 0;
        for (int y = 0; y < 199; y++)
            for (int x = 0; x < 320; x++)
                if (x < 40 || x >= 280) count += Luma(image.pixels[size_t(y) * 320 + x]) > 100, all++;
        return double(count) / all;
    };
    auto nearWhite = [](const RgbImage& image) {
        return Share(image, 0, 198, [](uint32_t c) { return Luma(c) > 200; });
    };
    auto meanLuma = [](const RgbImage& image, int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) sum += Luma(image.pixels[size_t(y) * 320 + x]);
        return sum / ((x1 - x0) * (y1 - y0));
    };

    // The opening zoom starts from a handful of pixels stretched over the screen.
    const RgbImage first = frames.Frame(timeline.at("main 0") + 1);
    EXPECT_LE(std::set<uint32_t>(first.pixels.begin(), first.pixels.end()).size(), 40u);

    // Opened: the ball in the middle stands out from the background around
    // it; no rays yet.
    const RgbImage ball = frames.Frame(opened);
    const double middle = meanLuma(ball, 110, 60, 210, 140);
    const double sides = (meanLuma(ball, 0, 0, 60, 199) + meanLuma(ball, 260, 0, 320, 199)) / 2;
    EXPECT_GT(middle, sides * 1.5) << middle << " against " << sides;
    EXPECT_LT(outerRays(ball), 0.01);

    // The light has started: broad rays reach the edges of the screen.
    EXPECT_GT(outerRays(frames.Frame(lit)), 0.05);
    // While the ball turns the light passes through its openings only: rays
    // still reach the edges, but they stay apart and the screen is not washed
    // out (with open seas for the light, a third to a half of it was white).
    for (int frame : turning) {
        const RgbImage image = frames.Frame(frame);
        EXPECT_GT(outerRays(image), 0.05) << "frame " << frame;
        EXPECT_LT(nearWhite(image), 0.1) << "frame " << frame;
    }
    // The particles go out, the trails decay to nothing.
    const double fadingShare = outerRays(frames.Frame(fading)), darkShare = outerRays(frames.Frame(dark));
    EXPECT_GT(fadingShare, 0.03);
    EXPECT_LT(darkShare, 0.002);
    EXPECT_LT(darkShare, fadingShare);

    // The card flies away: most of the screen turns black, and the position
    // ends on a black screen (the background's darkest blue is not black).
    auto black = [](uint32_t c) { return (c & 0xFFFFFF) == 0; };
    EXPECT_LT(Share(frames.Frame(dark), 0, 198, black), 0.05);
    EXPECT_GT(Share(frames.Frame(flying), 0, 199, black), 0.5);
    EXPECT_GT(Share(frames.Frame(end), 0, 199, black), 0.97);
}
