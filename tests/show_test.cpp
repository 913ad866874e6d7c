// The command line, the music clock's sync logic, the keyboard state and the
// abort and pause checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "data/memlib.h"
#include "platform/platform.h"
#include "show/clock.h"
#include "show/entry.h"
#include "show/keyboard.h"
#include "show/options.h"
#include "show/sync.h"

namespace {

// The sync tables as the program starts; each case begins from them.
struct SyncTables {
    // Copies of both sync tables, taken when kPristine is constructed before any test body runs;
    // ParseCommandLine edits the live tables in place, so these copies are the only record of the
    // starting rows and orders.
    SyncPoint intro[kIntroSyncCount];
    SyncPoint main[kMainSyncCount];
    SyncTables() {
        std::copy(std::begin(IntroSyncTable), std::end(IntroSyncTable), intro);
        std::copy(std::begin(MainSyncTable), std::end(MainSyncTable), main);
    }
    // Puts back every global that the parser or the clock tests change: the table contents, the
    // cursor into the current table, which table is current, and memorySweep, which the /l /c /a
    // case clears.
    void Restore() const {
        std::copy(std::begin(intro), std::end(intro), IntroSyncTable);
        std::copy(std::begin(main), std::end(main), MainSyncTable);
        SyncIndex = 0;
        SyncTable = IntroSyncTable;
        memorySweep = true;
    }
};
const SyncTables kPristine;

// Prepends a program name as argv[0], since ParseCommandLine reads its arguments like main. The
// vector is taken by value, so the char pointers from data() stay valid for the whole call.
int Parse(std::vector<std::string> arguments, ShowOptions& options) {
    arguments.insert(arguments.begin(), "halcyone");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    return ParseCommandLine(int(argv.size()), argv.data(), options);
}

}  // namespace

TEST(CommandLine, Options) {
    struct Case {
        std::vector<std::string> arguments;
        int unknown;
        int start, stop, setup, recording, shadow;
        bool introOnly, loader, mirror, sweep;
        uint32_t syncIndex;
    };
    // Without /q the stop position is 99. /s16 is out of range: it counts as unknown and leaves
    // the start at 0. /m n stores n + 1 (bare /m gives 1, /m7 gives 8). /s3 also moves SyncIndex
    // to entry 10.
    const Case cases[] = {
        {{}, 0, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/s3"}, 0, 3, 99, 0, 0, 0, false, true, false, true, 10},
        {{"-s3"}, 0, 3, 99, 0, 0, 0, false, true, false, true, 10},
        {{"/s15"}, 0, 15, 99, 0, 0, 0, false, true, false, true, 32},
        {{"/s16"}, 1, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/d"}, 0, 7, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/q"}, 0, 0, 0, 0, 0, 0, false, true, false, true, 0},
        {{"/q8", "/i"}, 0, 0, 8, 0, 0, 0, true, true, false, true, 0},
        {{"/m"}, 0, 0, 99, 1, 0, 0, false, true, false, true, 0},
        {{"/m7"}, 0, 0, 99, 8, 0, 0, false, true, false, true, 0},
        // n + 1 wraps like the show's 32-bit words, and any /m still asks.
        {{"/m2147483647"}, 0, 0, 99, INT32_MIN, 0, 0, false, true, false, true, 0},
        {{"/m4294967295"}, 0, 0, 99, 1, 0, 0, false, true, false, true, 0},
        {{"/l", "/c", "/a"}, 0, 0, 99, 0, 0, 0, false, false, false, false, 0},
        {{"/r6"}, 0, 0, 99, 0, 6, 0, false, true, true, true, 0},
        {{"/p2"}, 0, 0, 99, 0, 0, 2, false, true, false, true, 0},
        {{"/S3"}, 1, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/h"}, 1, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/x", "word"}, 2, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/"}, 1, 0, 99, 0, 0, 0, false, true, false, true, 0},
        {{"/t"}, 1, 0, 99, 0, 0, 0, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the pristine tables; a previous /p or /r case would otherwise
        // leave its moved sync points behind.
        kPristine.Restore();
        ShowOptions options;
        std::string label;
        for (const std::string& a : c.arguments) label += a + " ";
        // Stdout is captured so that the printed help can be counted against the returned number
        // of unknown arguments.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Parse(c.arguments, options), c.unknown) << label;
        const std::string printed = testing::internal::GetCapturedStdout();
        // The help, once per argument it did not understand.
        size_t helps = 0;
        // Searching again from at + 1 counts every printed copy of the help's /h line, one per
        // copy.
        for (size_t at = printed.find("/h\t\tthis help\n"); at != std::string::npos;
             at = printed.find("/h\t\tthis help\n", at + 1))
            helps++;
        EXPECT_EQ(helps, size_t(c.unknown)) << label;
        EXPECT_EQ(options.startPosition, c.start) << label;
        EXPECT_EQ(options.stopPosition, c.stop) << label;
        EXPECT_EQ(options.soundSetupWanted, c.setup) << label;
        EXPECT_EQ(options.recordingSelector, c.recording) << label;
        EXPECT_EQ(options.shadowRecordingSelector, c.shadow) << label;
        EXPECT_EQ(options.introOnly, c.introOnly) << label;
        EXPECT_EQ(options.useLoaderFile, c.loader) << label;
        EXPECT_EQ(options.mirrorRecordingFlag, c.mirror) << label;
        EXPECT_EQ(memorySweep, c.sweep) << label;
        EXPECT_EQ(SyncIndex, c.syncIndex) << label;
    }
    // Leaves the globals as they were found for the tests that follow.
    kPristine.Restore();
}

TEST(CommandLine, SyncPointMoves) {
    kPristine.Restore();
    ShowOptions options;
    // The return value is ignored; only the table edits are checked.
    Parse({"/p1"}, options);
    EXPECT_EQ(IntroSyncTable[11].row, 54u);
    EXPECT_EQ(IntroSyncTable[16].row, 63u);
    // Edits accumulate in the global tables, so each option is tried from a fresh restore.
    kPristine.Restore();
    Parse({"/r6"}, options);
    EXPECT_EQ(MainSyncTable[11].row, 16u);
    EXPECT_EQ(IntroSyncTable[3].order, 2u);  // unchanged
    kPristine.Restore();
    Parse({"/r2"}, options);
    EXPECT_EQ(IntroSyncTable[3].order, 3u);
    EXPECT_EQ(IntroSyncTable[3].row, 0u);
    EXPECT_EQ(MainSyncTable[13].row, 7u);
    EXPECT_EQ(MainSyncTable[22].row, 29u);
    EXPECT_EQ(MainSyncTable[31].row, 31u);
    EXPECT_EQ(MainSyncTable[11].row, 0u);
    kPristine.Restore();
}

TEST(CommandLine, UnknownArgumentsEndWithTheArgumentCount) {
    kPristine.Restore();
    std::string program = "halcyone", bad = "/x", worse = "/S3";
    char* one[] = {program.data(), bad.data()};
    char* two[] = {program.data(), bad.data(), worse.data()};
    testing::internal::CaptureStdout();
    // The result is argc itself, not the number of unknown arguments: one bad argument gives 2 and
    // two give 3.
    EXPECT_EQ(ShowMain(2, one), 2);
    EXPECT_EQ(ShowMain(3, two), 3);
    // The process keeps the low 8 bits of its exit code: a count of 256 would
    // report success. Counts from 255 on end with 255.
    for (int count : {254, 255, 256, 300, 511, 512}) {
        // count pointers that all name the bad argument, with argv[0] then replaced, give count -
        // 1 unknown arguments and an argc of count.
        std::vector<char*> argv(size_t(count), bad.data());
        argv[0] = program.data();
        EXPECT_EQ(ShowMain(count, argv.data()), std::min(count, 255)) << count;
    }
    testing::internal::GetCapturedStdout();
}

TEST(CommandLine, ParseNumberTakesEveryCharacterAsADigit) {
    EXPECT_EQ(ParseNumber(""), 0);
    EXPECT_EQ(ParseNumber("13"), 13);
    // No digit check: 'a' adds 'a' - '0' = 49, so "1a" gives 1 · 10 + 49 = 59.
    EXPECT_EQ(ParseNumber("1a"), 10 + ('a' - '0'));
}

TEST(MusicClock, CallbackAndResyncArithmetic) {
    // The callback first increments FrameCounter, then derives RowClock as FrameCounter · 5 / 49
    // (rows of 9.8 frames): 50 · 5 / 49 = 5 in integers.
    FrameCounter = 49;
    // TimerTicks is compared relative to its value on entry, because other code may already have
    // advanced it; each callback adds 17039.
    const uint32_t ticks = TimerTicks;
    FrameTimerCallback();
    EXPECT_EQ(FrameCounter, 50u);
    EXPECT_EQ(RowClock, 5u);  // 50 x 5 / 49
    EXPECT_EQ(TimerTicks, ticks + 17039);
}

TEST(MusicClock, SyncAdvance) {
    kPristine.Restore();
    struct Case {
        uint32_t startIndex, order, row;
        bool ended;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 2, 46, false, 4},                         // entries 0..3 reached
        {0, 0, 31, false, 0},                         // entry 0 not yet
        {0, 0, 32, false, 1},                         // the wait for entry 0 ends here
        {6, 3, 0, false, 6},                          // the index never moves back
        {0, 13, 56, false, 21},                       // every real entry, never the end marker
        {0, 99, 0, false, 21},  {3, 1, 0, true, 21},  // the module ended: every real entry counts as reached
    };
    for (const Case& c : cases) {
        SyncIndex = c.startIndex;
        // The fields are order, an unused zero, row and the module-ended flag; a non-zero flag
        // makes every real entry count as reached.
        MusicInfo = {c.order, 0, c.row, c.ended ? 1u : 0u};
        EXPECT_EQ(SyncAdvanceFromMusicInfo(), c.expected) << c.order << "," << c.row;
        EXPECT_EQ(SyncIndex, c.expected);
    }
    // The main table is checked from index 0: order 52, row 63 reaches 38 entries.
    SyncTable = MainSyncTable;
    SyncIndex = 0;
    MusicInfo = {52, 0, 63, 0};
    EXPECT_EQ(SyncAdvanceFromMusicInfo(), 38u);
    kPristine.Restore();
}

TEST(Keyboard, AxesFollowTheLastEventOfTheirKeys) {
    // Clearing KeyAxes resets every axis at once.
    KeyAxes = 0;
    KeyboardHandler(0x48);  // up
    EXPECT_EQ(KeyAxis(0), 1);
    KeyboardHandler(0x50);  // down
    EXPECT_EQ(KeyAxis(0), -1);
    // Bit 0x80 marks a release. An axis keeps only the last event of its two keys, so releasing
    // down gives 0 even though up is still held.
    KeyboardHandler(0x50 | 0x80);  // down released, up still held
    EXPECT_EQ(KeyAxis(0), 0);
    const struct {
        uint8_t code;
        int axis, value;
    } keys[] = {{0x4B, 1, 1}, {0x4D, 1, -1}, {0x27, 2, 1}, {0x34, 2, -1}, {0x33, 3, 1}, {0x35, 3, -1}};
    for (const auto& k : keys) {
        KeyboardHandler(k.code);
        EXPECT_EQ(KeyAxis(k.axis), k.value) << int(k.code);
        EXPECT_EQ(KeyDown, 1u);
        EXPECT_EQ(LastScanCode, k.code);
    }
    KeyboardHandler(0x35 | 0x80);
    EXPECT_EQ(KeyAxis(3), 0);
    EXPECT_EQ(KeyDown, 0u);
    // LastScanCode keeps the code without the release bit, while KeyDown drops back to 0.
    EXPECT_EQ(LastScanCode, 0x35u);
    KeyboardHandler(0x39);
    KeyboardHandler(0x36);
    EXPECT_EQ(SpaceState, 1u);
    EXPECT_EQ(RightShiftState, 1u);
    KeyboardHandler(0x39 | 0x80);
    EXPECT_EQ(SpaceState, 0u);
    EXPECT_EQ(AbortRequested, 0u);
    KeyboardHandler(0x01 | 0x80);  // an Esc release does not abort
    EXPECT_EQ(AbortRequested, 0u);
}

namespace {
// Counts frame callbacks down; on the 25th it delivers a space release, which ends the pause.
int g_ticksUntilKey = 0;
void ReleaseSpaceLater() {
    if (--g_ticksUntilKey == 0) PlatformDeliverKey(0x39 | 0x80);
}
}  // namespace

TEST(Keyboard, PauseHoldsUntilAnotherKey) {
    PlatformInit(PlatformBackend::Headless);
    KeyboardInstall();
    PlatformDeliverKey(0x19);
    PlatformDeliverKey(0x19 | 0x80);  // P released: still paused
    // Releasing P leaves the pause pending; only a further key event, here the space release, ends
    // it.
    EXPECT_EQ(LastScanCode, 0x19u);
    g_ticksUntilKey = 25;
    PlatformSetFrameCallback(ReleaseSpaceLater);
    const uint32_t start = PlatformTicks();
    CheckAbortAndPause("test");
    // CheckAbortAndPause runs platform frames while paused, so exactly 25 ticks pass: the pause
    // ends on the very tick the key arrives.
    EXPECT_EQ(PlatformTicks() - start, 25u);
    // The callback is cleared so that later tests do not receive a stray space release.
    PlatformSetFrameCallback(nullptr);
    KeyboardRemove();
}

TEST(Keyboard, EscapeEndsTheProgramAtTheNextCheck) {
    // The body runs in a child process. Esc pressed makes CheckAbort end it with code 0; falling
    // through to PlatformExit(3) would report 3 instead.
    EXPECT_EXIT(
        {
            PlatformInit(PlatformBackend::Headless);
            KeyboardInstall();
            PlatformDeliverKey(0x01);
            CheckAbort();
            PlatformExit(3);  // not reached
        },
        testing::ExitedWithCode(0), "");
}
