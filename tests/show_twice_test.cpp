// Every position prepared, run for a few frames and released twice in one
// process, as the tests and the tools run the show: the second run must not
// trip over what the first left behind (objects linked into a world that is
// gone, points scaled once more), and draws what the first drew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/headless_show.h"
#include "display/vga.h"
#include "show/sound/kit.h"
#include "show/sync.h"

namespace {

constexpr int kFrames = 24;

// The hashes of the position's first frames; the music then jumps to the
// last sync point of its half, which ends the run.
std::vector<uint64_t> RunBriefly(int position, bool& ended) {
    std::vector<uint64_t> hashes;
    bool running = false;
    ended = false;
    ShowEvents events;
    events.position = [&](int p, bool end, uint32_t) {
        if (p != position) return;
        running = !end;
        ended |= end;
    };
    events.frame = [&](uint32_t, const uint8_t* video, const uint8_t* colours) {
        if (!running || hashes.size() == kFrames) return;
        hashes.push_back(FrameHash(video, colours));
        if (hashes.size() < kFrames) return;
        const bool intro = position < 7;
        const SyncPoint* table = intro ? IntroSyncTable : MainSyncTable;
        SoundSetPosition(table[(intro ? kIntroSyncCount : kMainSyncCount) - 2].order);
    };
    // Both runs start from the same picture: positions draw over what the
    // one before them left in the off-screen buffer.
    std::memset(OffscreenBuffer, 0, kOffscreenBytes);
    const std::string p = std::to_string(position);
    const int code = RunShowHeadless({"/s" + p, "/q" + p}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events);
    if (code != 0) hashes.clear();
    return hashes;
}

// The same pictures; the second run may show them a frame or two later, as
// the clock runs on between the runs and the music's first sync point may
// then be seen a frame later.
bool SamePictures(const std::vector<uint64_t>& first, const std::vector<uint64_t>& second) {
    for (size_t lag = 0; lag <= 2; lag++)
        if (std::equal(first.begin(), first.end() - long(lag), second.begin() + long(lag))) return true;
    return false;
}

}  // namespace

TEST(ShowTwice, EveryPositionRunsAgainInTheSameProcess) {
    for (int position = 0; position < 16; position++) {
        // In a process of its own, which a hang in the second run ends.
        EXPECT_EXIT(
            {
                alarm(300);
                bool ended = false;
                const std::vector<uint64_t> first = RunBriefly(position, ended);
                if (first.size() != kFrames || !ended) std::exit(2);
                const std::vector<uint64_t> second = RunBriefly(position, ended);
                if (second.size() != kFrames || !ended) std::exit(3);
                std::exit(SamePictures(first, second) ? 0 : 4);
            },
            testing::ExitedWithCode(0), "")
            << "position " << position << " (2, 3: a run failed; 4: the second run drew other pictures)";
    }
}
