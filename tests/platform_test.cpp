// The headless backend's virtual clock and the key and mouse services.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/png_io.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/screenshot.h"

namespace {
// Tests the headless backend: a virtual tick clock that advances on waits, frame points and poll
// points and fires the frame callback and observer on each tick, plus key delivery, mouse state,
// colour expansion, frame scaling, the 4:3 rectangle and screenshot naming and writing. The
// Headless fixture installs a counting callback and a tick-recording observer before each test and
// clears the callback, observer and key handler afterwards, so no test's hooks reach the next.
// g_callbacks is reset by the fixture, but g_keys must be cleared by the test that uses it.
int g_callbacks = 0;
void CountCallback() { g_callbacks++; }

std::vector<uint8_t> g_keys;
void RecordKey(uint8_t code) { g_keys.push_back(code); }

struct Headless : ::testing::Test {
    std::vector<uint32_t> observed;
    void SetUp() override {
        PlatformInit(PlatformBackend::Headless);
        g_callbacks = 0;
        PlatformSetFrameCallback(CountCallback);
        // The observer captures this, which is why TearDown must remove it before the fixture is
        // destroyed; the first test expects the tick it is handed to be the tick just reached,
        // start + 1 after the first wait.
        PlatformSetFrameObserver([this](uint32_t tick, const uint8_t*, const uint8_t*) { observed.push_back(tick); });
    }
    void TearDown() override {
        PlatformSetFrameCallback(nullptr);
        PlatformSetFrameObserver(nullptr);
        PlatformSetKeyHandler(nullptr);
    }
};
}  // namespace

TEST_F(Headless, EveryWaitAdvancesOneTick) {
    const uint32_t start = PlatformTicks();
    for (int i = 0; i < 5; i++) PlatformWaitTick();
    EXPECT_EQ(PlatformTicks(), start + 5);
    EXPECT_EQ(g_callbacks, 5);
    ASSERT_EQ(observed.size(), 5u);
    EXPECT_EQ(observed.front(), start + 1);
    EXPECT_EQ(observed.back(), start + 5);
}

TEST_F(Headless, FramePointAdvancesOnlyWhenNoTickPassed) {
    PlatformFramePoint();  // remembers the present tick
    const uint32_t start = PlatformTicks();
    PlatformWaitTick();    // the loop waited itself: one tick
    PlatformFramePoint();  // a tick passed since the last check: no advance
    EXPECT_EQ(PlatformTicks(), start + 1);
    PlatformFramePoint();  // a loop that never waits: one tick per check
    PlatformFramePoint();
    EXPECT_EQ(PlatformTicks(), start + 3);
}

// Traced: the first poll notes the tick, the next finds no tick passed and advances to start + 1,
// the third notes that new tick, the fourth advances to start + 2; the wait then makes start + 3,
// and the poll after it sees a tick passed.
TEST_F(Headless, PollingAloneAdvancesOnTheSecondPoll) {
    PlatformPollPoint();
    const uint32_t start = PlatformTicks();
    PlatformPollPoint();
    EXPECT_EQ(PlatformTicks(), start + 1);
    PlatformPollPoint();  // first poll of the new tick
    EXPECT_EQ(PlatformTicks(), start + 1);
    PlatformPollPoint();
    EXPECT_EQ(PlatformTicks(), start + 2);
    PlatformWaitTick();
    PlatformPollPoint();  // a tick passed between polls: no advance
    EXPECT_EQ(PlatformTicks(), start + 3);
}

TEST_F(Headless, ObserverSeesTheDisplayAtTheTick) {
    // The expected 63 is the red component of colour entry 15 as it stands right after this mode
    // is set, since the test never writes the colour table.
    PlatformSetMode(0x13);
    std::vector<uint8_t> seen;
    PlatformSetFrameObserver([&](uint32_t, const uint8_t* video, const uint8_t* colours) {
        seen = {video[0], video[63999], colours[3 * 15]};
    });
    PlatformVideoMemory()[0] = 9;
    PlatformVideoMemory()[63999] = 8;
    PlatformWaitTick();
    EXPECT_EQ(seen, (std::vector<uint8_t>{9, 8, 63}));
}

TEST_F(Headless, KeysReachTheHandlerAndEscapeWaitsForOne) {
    g_keys.clear();
    PlatformDeliverKey(ScanCode::P);       // nobody listens yet: dropped
    PlatformDeliverKey(ScanCode::Escape);  // kept for the handler
    PlatformSetKeyHandler(RecordKey);
    PlatformDeliverKey(ScanCode::Up | ScanCode::Release);
    // The Escape kept from before reaches the new handler as its press 0x01 and release 0x81; the
    // Up release is 0xC8, the release bit 0x80 over Up's code.
    EXPECT_EQ(g_keys, (std::vector<uint8_t>{0x01, 0x81, 0xC8}));
}

TEST_F(Headless, MouseIsAbsentUnlessSet) {
    EXPECT_FALSE(PlatformMousePresent());
    PlatformSetMousePresent(true);
    PlatformSetMousePosition(160, 100);
    int x = 0, y = 0;
    PlatformMousePosition(x, y);
    EXPECT_TRUE(PlatformMousePresent());
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 100);
}

TEST(Present, ColourExpansionAndScaling) {
    uint8_t colours[768] = {};
    colours[3] = 63;  // entry 1: red at full
    colours[7] = 32;  // entry 2: green half
    uint32_t rgb[256];
    // Each 6-bit component becomes 8 bits as c << 2 | c >> 4, so 63 gives 255, and every entry
    // carries alpha 0xFF.
    ExpandColourTable(colours, rgb);
    EXPECT_EQ(rgb[0], 0xFF000000u);
    EXPECT_EQ(rgb[1], 0xFFFF0000u);
    EXPECT_EQ(rgb[2], 0xFF008200u);  // 32 << 2 | 32 >> 4 = 130

    std::vector<uint8_t> video(64000, 0);
    video[0] = 1;                // top-left pixel
    video[199 * 320 + 319] = 2;  // bottom-right pixel
    // 1280 x 960: each screen pixel is 4 wide and 4.8 tall; an output pixel
    // shows the screen pixel under its centre.
    std::vector<uint32_t> out(1280 * 960);
    // An output pixel shows screen column floor((c + 0.5) * 320 / 1280) and row floor((r + 0.5) *
    // 200 / 960); out[4] gives 4.5 / 4 = 1.125, column 1, which is black.
    ScaleFrame(video.data(), rgb, out.data(), 1280, 960, 1280);
    EXPECT_EQ(out[0], rgb[1]);
    EXPECT_EQ(out[3 + 4 * 1280], rgb[1]);  // row 4 still shows screen row 0 (4.5 * 200 / 960 = 0.94)
    EXPECT_EQ(out[4], rgb[0]);
    EXPECT_EQ(out[5 * 1280], rgb[0]);  // row 5 shows screen row 1 (5.5 * 200 / 960 = 1.15)
    EXPECT_EQ(out[959 * 1280 + 1279], rgb[2]);
    EXPECT_EQ(out[955 * 1280 + 1276], rgb[2]);  // 955.5 * 200 / 960 = 199.06: the last screen row
    EXPECT_EQ(out[954 * 1280 + 1279], rgb[0]);  // 954.5 * 200 / 960 = 198.85: still row 198

    // 640 x 480 (2.4 rows per screen row): rows 0 and 1 show row 0, row 2
    // (2.5 * 200 / 480 = 1.04) row 1; whole multiples repeat every pixel alike.
    std::vector<uint32_t> small(640 * 480);
    ScaleFrame(video.data(), rgb, small.data(), 640, 480, 640);
    EXPECT_EQ(small[1 * 640 + 1], rgb[1]);
    EXPECT_EQ(small[2 * 640 + 1], rgb[0]);
    EXPECT_EQ(small[0 * 640 + 2], rgb[0]);
    std::vector<uint32_t> same(320 * 200);
    // At the screen's own size the mapping is one to one, so every pixel is its colour entry.
    ScaleFrame(video.data(), rgb, same.data(), 320, 200, 320);
    for (int i = 0; i < 64000; i++) ASSERT_EQ(same[size_t(i)], rgb[video[size_t(i)]]) << i;
}

TEST(Present, AspectRectIsCentredFourByThree) {
    // The width is capped at height * 4 / 3 and centred: 1080 * 4 / 3 = 1440, x = (1920 − 1440) /
    // 2 = 240; for 800 x 1000 the height becomes 800 * 3 / 4 = 600 with y = (1000 − 600) / 2 =
    // 200.
    const PresentRect wide = AspectRect(1920, 1080);
    EXPECT_EQ(wide.width, 1440);
    EXPECT_EQ(wide.height, 1080);
    EXPECT_EQ(wide.x, 240);
    EXPECT_EQ(wide.y, 0);
    const PresentRect tall = AspectRect(800, 1000);
    EXPECT_EQ(tall.width, 800);
    EXPECT_EQ(tall.height, 600);
    EXPECT_EQ(tall.y, 200);
}

TEST(Screenshot, NextFreeNameAndBothPictures) {
    namespace fs = std::filesystem;
    // A folder named by the process id keeps parallel runs apart; clearing it first stops leftover
    // files from shifting the numbering.
    const fs::path folder = fs::path(testing::TempDir()) / ("screenshots-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(NextScreenshotName(folder.string()), "halcyone-0001.png");
    std::ofstream(folder / "halcyone-0001.png") << "taken";
    std::ofstream(folder / "halcyone-0002-4x3.png") << "a copy alone also takes its number";
    EXPECT_EQ(NextScreenshotName(folder.string()), "halcyone-0003.png");
    EXPECT_EQ(ScreenshotCopyName("halcyone-0003.png"), "halcyone-0003-4x3.png");

    std::vector<uint8_t> video(64000), colours(768);
    for (int i = 0; i < 64000; i++) video[size_t(i)] = uint8_t(i % 320 + i / 320);
    for (int i = 0; i < 768; i++) colours[size_t(i)] = uint8_t((i * 7) % 64);
    std::string error;
    // The two shots take numbers 0003 and 0004, which is why the next free name is 0005; with text
    // set, the window shows zeros under an all-black table.
    for (bool text : {false, true}) {
        const std::string name = NextScreenshotName(folder.string());
        ASSERT_TRUE(WriteScreenshot(folder.string(), name, video.data(), colours.data(), text, 640, 480, error))
            << error;
        RgbImage picture, copy;
        ASSERT_TRUE(ReadPng((folder / name).string(), picture, error)) << error;
        ASSERT_TRUE(ReadPng((folder / ScreenshotCopyName(name)).string(), copy, error)) << error;
        // What the window shows: the headless picture at 320 x 200 and at its own size.
        const std::vector<uint8_t> shown = text ? std::vector<uint8_t>(64000, 0) : video;
        std::vector<uint8_t> black(768, 0);
        const uint8_t* table = text ? black.data() : colours.data();
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 200);
        EXPECT_EQ(picture.pixels, RenderScreen(shown.data(), table, 320, 200).pixels) << text;
        EXPECT_EQ(copy.width, 640);
        EXPECT_EQ(copy.height, 480);
        EXPECT_EQ(copy.pixels, RenderScreen(shown.data(), table, 640, 480).pixels) << text;
    }
    EXPECT_EQ(NextScreenshotName(folder.string()), "halcyone-0005.png");
    // Writing into a folder that does not exist must fail, with the path named in the error text.
    EXPECT_FALSE(WriteScreenshot((folder / "missing").string(), "halcyone-0001.png", video.data(), colours.data(),
                                 false, 640, 480, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    fs::remove_all(folder);
}
