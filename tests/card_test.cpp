// The picture-plane transitions run headless on the virtual clock: every
// frame they show is captured, checked and a few are written as pictures to
// build/test-output/engine/card-*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/png_io.h"
#include "display/vga.h"
#include "engine/card.h"
#include "engine/object.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "show/clock.h"
#include "show/numeric.h"

namespace {

// Colours of the two pictures: the screen's picture uses 1..63 (a warm
// ramp), the target picture 128..191 (a cool ramp); 0 is black.
bool FromScreen(uint8_t p) { return p >= 1 && p < 64; }
bool FromTarget(uint8_t p) { return p >= 128 && p < 192; }

// Blocks of 16 x 10 pixels in 63 shades, a white frame and a bright diagonal:
// which way the card turns shows at a glance.
std::vector<uint8_t> ScreenPicture() {
    std::vector<uint8_t> p(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            uint8_t c = uint8_t(1 + ((x / 16) * 3 + (y / 10) * 5) % 40);
            if (x < 6 || x >= 314 || y < 6 || y >= 194) c = 63;
            if (std::abs(x * 200 - y * 320) < 900 || (x < 100 && y > 80 && y < 120)) c = 60;
            p[y * 320 + x] = c;
        }
    return p;
}

// Rings about the centre in the cool ramp; its left half darker than its right.
std::vector<uint8_t> TargetPicture() {
    std::vector<uint8_t> p(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const int r = int(std::hypot(x - 160, y - 100));
            p[y * 320 + x] = uint8_t(128 + (x < 160 ? 0 : 32) + (r / 8 % 2) * 24 + 4);
        }
    return p;
}

const uint8_t* Colours() {
    static uint8_t table[768];
    for (int i = 0; i < 256; i++) {
        const int level = i & 63;
        const bool cool = i >= 128;
        table[3 * i + 0] = uint8_t(cool ? level / 4 : level);
        table[3 * i + 1] = uint8_t(cool ? level * 3 / 4 : level * 2 / 3);
        table[3 * i + 2] = uint8_t(cool ? level : level / 4);
    }
    return table;
}

void WritePicture(const std::string& name, const std::vector<uint8_t>& video) {
    std::string error;
    ASSERT_TRUE(WritePng(TestOutputPath(name), RenderScreen(video.data(), Colours(), 320, 200), error)) << error;
}

int Count(const std::vector<uint8_t>& frame, bool (*which)(uint8_t), int x0 = 0, int x1 = 320) {
    int n = 0;
    for (int y = 0; y < 200; y++)
        for (int x = x0; x < x1; x++) n += which(frame[y * 320 + x]);
    return n;
}

// The frames shown while a transition runs, and a clock that passes the
// sync points after a given number of frames.
std::vector<std::vector<uint8_t>> Shown;
uint32_t PassAfterFrames = 0, PassTo = 0, ClockStart = 0;

void TestClock() {
    FrameTimerCallback();
    if (PassAfterFrames && FrameCounter.load() - ClockStart >= PassAfterFrames) SyncIndex = PassTo;
}

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformInit(PlatformBackend::Headless);
        SetVideoMode(0x13);
        BuildSineTable();
        PlatformSetFrameCallback(TestClock);
        PlatformSetFrameObserver(
            [](uint32_t, const uint8_t* video, const uint8_t*) { Shown.emplace_back(video, video + 64000); });
        Shown.clear();
        SyncTable = IntroSyncTable;
        SyncIndex = 0;
        PassAfterFrames = 0;
        ClockStart = FrameCounter.load();
        screen = ScreenPicture();
        std::memcpy(VideoMemory(), screen.data(), 64000);
    }
    void TearDown() override {
        PlatformSetFrameObserver(nullptr);
        PlatformSetFrameCallback(nullptr);
        SyncIndex = 0;
    }
    std::vector<uint8_t> Video() const { return std::vector<uint8_t>(VideoMemory(), VideoMemory() + 64000); }
    std::vector<uint8_t> screen;
};

}  // namespace

TEST_F(CardTest, FlyAwayStartsAsTheScreenAndLeavesAtTheSyncPoint) {
    PassAfterFrames = 90;
    PassTo = 4;  // the music passes sync point 3
    CardFlyAway(3);
    ASSERT_EQ(90u, Shown.size());
    // Frame 0: the card covers the screen, showing what it showed through
    // the 256 x 256 texture: every pixel is one of the picture's within two
    // pixels of its place. Its lower edge falls on row 199, the first row
    // the filler leaves out, so that row stays black.
    const std::vector<uint8_t>& first = Shown[0];
    EXPECT_EQ(199 * 320, Count(first, FromScreen));
    int misplaced = 0;
    for (int y = 0; y < 199; y++)
        for (int x = 0; x < 320; x++) {
            bool near = false;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    const int sx = std::clamp(x + dx, 0, 319), sy = std::clamp(y + dy, 0, 199);
                    near |= first[y * 320 + x] == screen[sy * 320 + sx];
                }
            misplaced += !near;
        }
    EXPECT_EQ(0, misplaced);
    // Then it tumbles away into the distance, to the right.
    for (int t : {10, 30, 60, 89}) {
        const int covered = Count(Shown[t], FromScreen);
        EXPECT_GT(covered, 0) << t;
        EXPECT_LT(covered, t == 10 ? 64000 / 2 : 64000 / 4) << t;
        EXPECT_GT(Count(Shown[t], FromScreen, 160, 320), Count(Shown[t], FromScreen, 0, 160)) << t;
    }
    EXPECT_LT(Count(Shown[89], FromScreen), 64000 / 40);
    // The card is drawn into the off-screen buffer, which is left black.
    EXPECT_TRUE(std::all_of(OffscreenBuffer, OffscreenBuffer + 64000, [](uint8_t p) { return p == 0; }));
    for (int t : {0, 10, 30, 60, 89}) WritePicture("card-fly-" + std::to_string(t) + ".png", Shown[t]);
}

TEST_F(CardTest, FlightsWhoseSyncPointHasPassedShowNothing) {
    for (int variant = 0; variant < 3; variant++) {
        SyncIndex = 4;
        const uint32_t frame = FrameCounter.load();
        if (variant == 0) CardFlyAway(3);
        if (variant == 1) CardFlyAwayB(2);
        if (variant == 2) CardFly(0, 1, 2, 3, 4, 5, 6);
        // No card frame: the display keeps showing the screen as it was.
        for (const std::vector<uint8_t>& shown : Shown) EXPECT_EQ(screen, shown) << variant;
        EXPECT_EQ(screen, Video()) << variant;
        EXPECT_LE(FrameCounter.load() - frame, 1u) << variant;
    }
}

TEST_F(CardTest, FlipShowsThePictureAfter256Frames) {
    const std::vector<uint8_t> picture = TargetPicture();
    PassAfterFrames = 5;  // the music does not end the flip
    PassTo = 100;
    CardFlipToPicture(picture.data());
    ASSERT_EQ(256u, Shown.size());
    EXPECT_EQ(picture, Video());
    EXPECT_EQ(199 * 320, Count(Shown[0], FromScreen));
    // Tumbling about x, the card shows its back (the picture) in the turns
    // between a quarter and three quarters.
    for (int t : {64, 100, 235, 250}) {
        EXPECT_GT(Count(Shown[t], FromTarget), 1000) << t;
        EXPECT_EQ(0, Count(Shown[t], FromScreen)) << t;
    }
    for (int t : {20, 150, 190}) {
        EXPECT_GT(Count(Shown[t], FromScreen), 1000) << t;
        EXPECT_EQ(0, Count(Shown[t], FromTarget)) << t;
    }
    for (int t : {0, 40, 64, 150, 235, 255}) WritePicture("card-flip-" + std::to_string(t) + ".png", Shown[t]);
    WritePicture("card-flip-end.png", Video());
}

TEST_F(CardTest, TurnShowsThePictureTheRightWayRound) {
    const std::vector<uint8_t> picture = TargetPicture();
    CardTurnToPicture(picture.data(), 0, 128, 0);
    // s = t · 5120 / 49 reaches 16128 at t = 155.
    ASSERT_EQ(155u, Shown.size());
    EXPECT_EQ(picture, Video());
    // Half a turn about y at t = 39: the back faces the camera and its
    // darker half is on the left, as in the picture.
    const std::vector<uint8_t>& half = Shown[39];
    auto dark = [](uint8_t p) { return p >= 128 && p < 160; };
    auto light = [](uint8_t p) { return p >= 160 && p < 192; };
    EXPECT_GT(Count(half, dark, 0, 160), 5000);
    EXPECT_LT(Count(half, light, 0, 140), 200);
    EXPECT_GT(Count(half, light, 160, 320), 5000);
    // (The card's outermost column may sample the texture's opposite edge.)
    EXPECT_LT(Count(half, dark, 180, 320), 200);
    for (int t : {0, 20, 39, 100}) WritePicture("card-turn-" + std::to_string(t) + ".png", Shown[t]);
}

// A flight after a flip: the back card stays attached but has no picture
// any more, and only the front shows.
TEST_F(CardTest, FlightAfterAFlipShowsOnlyTheFront) {
    const std::vector<uint8_t> picture = TargetPicture();
    CardFlipToPicture(picture.data());
    EXPECT_EQ(CardBackObject(), CardObject()->child);
    std::memcpy(VideoMemory(), screen.data(), 64000);
    Shown.clear();
    ClockStart = FrameCounter.load();
    PassAfterFrames = 120;
    PassTo = 4;
    CardFlyAway(3);
    ASSERT_EQ(120u, Shown.size());
    for (const std::vector<uint8_t>& frame : Shown) EXPECT_EQ(0, Count(frame, FromTarget));
    // Tumbling about x the front turns away from the camera and is culled.
    EXPECT_TRUE(std::any_of(Shown.begin(), Shown.end(), [](const auto& f) { return Count(f, FromScreen) == 0; }));
}
