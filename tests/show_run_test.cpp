// The whole show run headless through the render tool, with the show's own
// data and music: sync points reached at the frames the music predicts,
// positions in order, the command line's start and stop options, Esc and P.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "music/compose.h"
#include "show/sync.h"
#include "xm_fixture.h"

namespace {

CommandResult Render(const std::string& arguments) { return RunTool("render " + arguments); }

struct SyncLine {
    std::string table;
    uint32_t index, order, row, frame;
};
struct PositionLine {
    int position;
    std::string name;
    uint32_t start, end;
};

struct Timeline {
    std::vector<SyncLine> syncs;
    std::vector<PositionLine> positions;
};

Timeline ParseTimeline(const std::string& text) {
    Timeline timeline;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "sync") {
            SyncLine s;
            words >> s.table >> s.index >> s.order >> s.row >> s.frame;
            timeline.syncs.push_back(s);
        } else if (kind == "position") {
            PositionLine p;
            words >> p.position >> p.name >> p.start >> p.end;
            timeline.positions.push_back(p);
        }
    }
    return timeline;
}

// The "FRAME HASH" lines of --hash, in order.
std::vector<std::pair<uint32_t, std::string>> ParseFrameHashes(const std::string& text) {
    std::vector<std::pair<uint32_t, std::string>> frames;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned frame = 0;
        char hash[32];
        if (std::sscanf(line.c_str(), "%u %31s", &frame, hash) == 2 && std::string(hash).size() == 16)
            frames.emplace_back(frame, hash);
    }
    return frames;
}

// The first frame after a row of a module began: rows last 9.8 frames, so
// row n, counted from the module's start over patterns of their own lengths,
// begins 9.8 n frames into the module.
struct RowFrames {
    std::vector<int> starts;
    explicit RowFrames(const std::vector<uint8_t>& module) {
        openmpt::module player(module);
        starts = OrderStarts(player);
    }
    uint32_t operator()(uint32_t order, uint32_t row) const { return (uint32_t(starts.at(order)) + row) * 49 / 5 + 1; }
};

}  // namespace

TEST(ShowRun, SyncPointsAndPositionsFollowTheMusic) {
    const CommandResult run = Render("--timeline");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto [syncs, positions] = ParseTimeline(run.output);

    // Every entry of both tables but the end markers, in order.
    const RowFrames introRowFrame(ComposeIntroModule()), mainRowFrame(ComposeMainModule());
    ASSERT_EQ(syncs.size(), size_t(kIntroSyncCount - 1 + kMainSyncCount - 1)) << run.output;
    for (int i = 0; i < kIntroSyncCount - 1; i++) {
        const SyncLine& s = syncs[size_t(i)];
        EXPECT_EQ(s.table, "intro");
        EXPECT_EQ(s.index, uint32_t(i));
        EXPECT_EQ(s.frame, introRowFrame(s.order, s.row)) << "intro entry " << i;
    }
    // The main module starts after the loading screen: the same rule from there.
    const SyncLine& mainFirst = syncs[kIntroSyncCount - 1];
    const uint32_t mainStart = mainFirst.frame - mainRowFrame(mainFirst.order, mainFirst.row);
    for (int i = 0; i < kMainSyncCount - 1; i++) {
        const SyncLine& s = syncs[size_t(kIntroSyncCount - 1 + i)];
        EXPECT_EQ(s.table, "main");
        EXPECT_EQ(s.index, uint32_t(i));
        EXPECT_EQ(s.frame, mainStart + mainRowFrame(s.order, s.row)) << "main entry " << i;
    }

    // All sixteen positions in order, each run beginning where the one before
    // ended (the driver's music refreshes in between may pass one frame), but
    // the cloth's, whose prepare first flips its title in on a card for 256
    // frames.
    ASSERT_EQ(positions.size(), 16u);
    for (int k = 0; k < 16; k++) EXPECT_EQ(positions[size_t(k)].position, k);
    for (int k = 1; k < 16; k++) {
        if (k == 7) continue;  // the loading screen lies between the halves
        const uint32_t prepare = k == 10 ? 256 : 0;
        EXPECT_LE(positions[size_t(k)].start, positions[size_t(k - 1)].end + 2 + prepare) << k;
    }
    // Each position has run past its start sync point.
    std::map<std::string, std::vector<uint32_t>> reached;
    for (const SyncLine& s : syncs) reached[s.table].push_back(s.frame);
    for (int k = 0; k < 16; k++) {
        const auto& table = reached[k < 7 ? "intro" : "main"];
        EXPECT_GE(positions[size_t(k)].end, table[size_t(PositionStartIndex[k])]) << "position " << k;
    }
}

TEST(ShowRun, StartAndStopOptions) {
    struct Case {
        std::string options;
        int firstPosition, lastPosition;
        std::string firstSync;  // table and index of the first sync line
    };
    const Case cases[] = {
        {"/s3 /q4", 3, 4, "intro 10"},  // the intro jumps to order 5 (entry 10)
        {"/d /q8", 7, 8, "main 0"},    {"/s10 /q10", 10, 10, "main 12"},
        {"/i /s6", 6, 6, "intro 18"},  {"/q", 0, 0, "intro 0"},
    };
    for (const Case& c : cases) {
        const CommandResult run = Render(c.options + " --timeline");
        ASSERT_EQ(run.exitCode, 0) << c.options << "\n" << run.output;
        const auto [syncs, positions] = ParseTimeline(run.output);
        ASSERT_FALSE(positions.empty()) << c.options;
        EXPECT_EQ(positions.front().position, c.firstPosition) << c.options;
        EXPECT_EQ(positions.back().position, c.lastPosition) << c.options;
        ASSERT_FALSE(syncs.empty()) << c.options;
        EXPECT_EQ(syncs.front().table + " " + std::to_string(syncs.front().index), c.firstSync) << c.options;
    }
    // /i ends after the intro: no main sync lines, no loading screen.
    const CommandResult intro = Render("/i /s6 --timeline");
    EXPECT_EQ(intro.output.find("sync main"), std::string::npos);
}

TEST(ShowRun, EscapeEndsWithKilled) {
    const CommandResult run = Render("/d --keys 200:esc --timeline");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("killed.\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("position 8"), std::string::npos);
}

TEST(ShowRun, PauseHoldsThePictureWhileTheMusicGoesOn) {
    // With /s2 the first glow credit zooms and dissolves in from frame 510. P
    // at frame 540 holds the picture until the space bar at 600; afterwards
    // the picture is where it would have been without the pause, because the
    // music and the frame counter went on.
    auto hashes = [](const std::string& keys) {
        const auto frames = ParseFrameHashes(Render("/s2 /q2 --frames 520:620 --hash " + keys).output);
        return std::map<uint32_t, std::string>(frames.begin(), frames.end());
    };
    auto paused = hashes("--keys 540:p,541:p:up,600:space");
    auto plain = hashes("");
    ASSERT_EQ(paused.size(), 101u);
    ASSERT_EQ(plain.size(), 101u);
    for (uint32_t frame = 543; frame <= 601; frame++) EXPECT_EQ(paused[frame], paused[542]) << frame;
    EXPECT_NE(plain[570], plain[542]);
    for (uint32_t frame = 603; frame <= 620; frame++) EXPECT_EQ(paused[frame], plain[frame]) << frame;
}

// The whole show, every frame hashed: no picture stands still for 3 s or more
// (70 frames a second), and the holds of 1 s or more add up to under 30 s.
// Two holds are the scenes' own: the title's opening before its first sync
// point, and the presents picture, full grown, until the logo that starts off
// screen at the second sync point glides into view (both ends of it fixed by
// a sync point and the logo's path); that one stays under 3.5 s.
TEST(ShowRun, NoLongStillPictures) {
    const CommandResult run = Render("--hash --timeline");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto [syncs, positions] = ParseTimeline(run.output);
    ASSERT_GE(syncs.size(), 7u);
    const uint32_t titleFirstSync = syncs[0].frame, logoGlide = syncs[6].frame;
    const auto frames = ParseFrameHashes(run.output);
    ASSERT_GT(frames.size(), 30000u);
    double holds = 0;
    for (size_t begin = 0, end = 1; begin < frames.size(); begin = end++) {
        while (end < frames.size() && frames[end].second == frames[begin].second) end++;
        const uint32_t first = frames[begin].first, last = frames[end - 1].first;
        const double seconds = double(end - begin) / 70;
        if (seconds < 1) continue;
        holds += seconds;
        if (first < titleFirstSync) continue;
        const bool logo = first < logoGlide && last >= logoGlide;
        EXPECT_LT(seconds, logo ? 3.5 : 3.0) << "frames " << first << " to " << last << " stand still";
    }
    EXPECT_LT(holds, 30.0);
}
