// The sound kit headless, where the music is mixed ahead on a thread of its
// own: runs of the show in one process hear the same music at the same
// frames, however the previous run left the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/headless_show.h"

namespace {

struct Heard {
    std::vector<int16_t> sound;
    std::vector<std::pair<uint32_t, uint32_t>> syncs;  // index, frame
};

Heard RunHeadless(const std::vector<std::string>& arguments) {
    Heard heard;
    // The platform's frames count on from run to run; the syncs are kept
    // relative to the run's first frame.
    uint32_t start = UINT32_MAX;
    ShowEvents events;
    events.frame = [&](uint32_t frame, const uint8_t*, const uint8_t*) {
        if (start == UINT32_MAX) start = frame;
    };
    events.sound = [&](const int16_t* samples, int count) {
        heard.sound.insert(heard.sound.end(), samples, samples + 2 * count);
    };
    events.sync = [&](bool, uint32_t index, const SyncPoint&, uint32_t frame) {
        heard.syncs.push_back({index, frame - start});
    };
    EXPECT_EQ(0, RunShowHeadless(arguments, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    return heard;
}

}  // namespace

// The second and third runs start where the first left the kit: its mixing
// thread stopped, its module freed. A block mixed ahead and left over, or a
// mixing position not brought back, would shift their music or its rows.
TEST(SoundKit, RunsInOneProcessHearTheSame) {
    const Heard first = RunHeadless({"/s1", "/q1"});
    ASSERT_GT(first.sound.size(), 44100u);
    ASSERT_FALSE(first.syncs.empty());
    EXPECT_NE(first.sound.end(),
              std::find_if(first.sound.begin(), first.sound.begin() + 44100, [](int16_t v) { return v != 0; }))
        << "the first second is silent";
    for (int run = 2; run <= 3; run++) {
        SCOPED_TRACE(run);
        const Heard again = RunHeadless({"/s1", "/q1"});
        EXPECT_TRUE(again.sound == first.sound);
        EXPECT_EQ(again.syncs, first.syncs);
    }
}
