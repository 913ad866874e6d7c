/*
 * Runs the whole show. ShowRun sets up sound and video, plays the intro module through positions
 * 0..6 against the intro sync table, then loads the main module and plays positions 7..15 against
 * the main table, and shuts down. Table holds each position's prepare, run and release calls in
 * show order. RunPosition calls them, with optional memory tracking, and tells an observer when
 * each run starts and ends. The recording modes given to ShowRun are kept in globals that the
 * table's lambdas read only when a position is prepared.
 */
#include "show/driver.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "data/memlib.h"
#include "display/font.h"
#include "display/palette.h"
#include "display/vga.h"
#include "platform/platform.h"
#include "positions/intro/glow_credits.h"
#include "positions/intro/logo_scene.h"
#include "positions/intro/shadow_scene.h"
#include "positions/intro/title_scene.h"
#include "positions/main/cloth.h"
#include "positions/main/end_logo.h"
#include "positions/main/end_scene.h"
#include "positions/main/hall.h"
#include "positions/main/lens.h"
#include "positions/main/mirror.h"
#include "positions/main/relief.h"
#include "positions/main/sunset.h"
#include "positions/main/water.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/sound/kit.h"

namespace {

struct Position {
    const char* name;
    int32_t runIndex;  // the run's first sync point, in its half's table
    bool swept;        // run between MemTrackBegin and MemTrackSweep
    std::function<void()> prepare;
    std::function<void(int32_t)> run;
    std::function<void()> release;
};

PositionObserver g_positionObserver = nullptr;
// The recording modes of this run, for the positions that take them.
int32_t g_recordingSelector = 0;
bool g_mirrorRecording = false;

// The sixteen positions in show order, with the arguments of their calls.
const std::vector<Position>& Table() {
    // Builds a glow-credits position: it is never swept, its prepare gets the picture names and
    // the dissolve and reveal numbers, and it always releases through GlowRelease.
    auto glow = [](const char* name, int32_t runIndex, const char* main, int dissolve, int reveal, const char* flash,
                   void (*run)(int32_t)) {
        return Position{name, runIndex, false, [=] { GlowPrepare(main, dissolve, reveal, flash); }, run, GlowRelease};
    };
    // The table is built once, on the first call. Run indices start again at 0 with the lens
    // because they index the main half's own table.
    static const std::vector<Position> table = {
        Position{"title scene", 0, true, [] { TitlePrepare(g_recordingSelector); }, TitleRun, TitleRelease},
        Position{"logo scene", 5, true, LogoPrepare, LogoRun, LogoRelease},
        glow("glow credits 1", 8, "coding.raw", 0, 1, "hardware.raw", GlowRunCoding),
        Position{"shadow scene 1", 10, true, [] { ShadowPrepare(ShadowRecordingSelector, 1); },
                 [](int32_t s) { ShadowRun(s, 1); }, ShadowRelease},
        glow("glow credits 2", 13, "artwork.raw", 1, 2, "is.raw", GlowRunArtwork),
        Position{"shadow scene 2", 15, true, [] { ShadowPrepare(ShadowRecordingSelector, 2); },
                 [](int32_t s) { ShadowRun(s, 2); }, ShadowRelease},
        glow("glow credits 3", 18, "music.raw", 2, 0, "pain.raw", GlowRunMusic),
        Position{"lens", 0, false, LensPrepare, LensRun, LensRelease},
        Position{"sunset", 5, false, SunsetPrepare, SunsetRun, SunsetRelease},
        Position{"mirror", 9, true, [] { MirrorPrepare(g_mirrorRecording); }, MirrorRun, MirrorRelease},
        Position{"cloth", 12, false, [] { ClothPrepare(g_recordingSelector); }, ClothRun, ClothRelease},
        Position{"relief plane", 15, false, ReliefPrepare, ReliefRun, ReliefRelease},
        Position{"hall", 18, false, [] { HallPrepare(g_recordingSelector); }, HallRun, HallRelease},
        Position{"water", 24, false, WaterPrepare, WaterRun, WaterRelease},
        Position{"end scene", 27, true, [] { EndScenePrepare(g_recordingSelector); }, EndSceneRun, EndSceneRelease},
        Position{"end logo", 32, false, EndLogoPrepare, EndLogoRun, EndLogoRelease},
    };
    return table;
}

// One position: prepare, run, release, each only where the driver wants it,
// bracketed by tracking and sweep for the positions that are swept.
void RunPosition(const Position& position, int index, bool prepare, bool run, bool release) {
    // Tracking covers prepare, run and release together, and only for a swept position while
    // memorySweep is set.
    const bool track = position.swept && memorySweep;
    if (track) MemTrackBegin();
    if (prepare) position.prepare();
    if (run) {
        // The observer is given the position index, false at the start and true at the end, with
        // PlatformTicks. This lets it time the run alone, without prepare or release.
        if (g_positionObserver) g_positionObserver(index, false, PlatformTicks());
        position.run(position.runIndex);
        if (g_positionObserver) g_positionObserver(index, true, PlatformTicks());
    }
    if (release) position.release();
    if (track) MemTrackSweep();
}

void StartMusic() {
    SoundPlayModule();
    // From here on FrameTimerCallback is driven by the sound timer, so FrameCounter and RowClock
    // advance only while a module is set up.
    SoundSyncTimer(70000, FrameTimerCallback);
}

// Jumps the music to the order of the sync point set by the command line.
void JumpToSyncIndex() { SoundSetPosition(SyncTable[SyncIndex].order); }

void LoadingScreen() {
    FontLoad("font.raw", 0, 0);
    uint8_t grey[3 * 32];
    // Palette entries 0..31 become a grey ramp with equal red, green and blue, for the loading
    // text.
    for (int i = 0; i < 32; i++) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = uint8_t(i);
    SetPaletteEntries(grey, 0, 32);
    DrawSmallTextCentred("waiting for", 170, VideoMemory());
    DrawSmallTextCentred("halcyone{{{", 180, VideoMemory());
    FontFree();
    // Keeps the loading text on screen for kLoadingScreenFrames retraces and checks for an abort
    // at each one.
    for (int frame = 0; frame < kLoadingScreenFrames; frame++) {
        WaitRetrace();
        CheckAbort();
    }
}

}  // namespace

const char* PositionName(int position) {
    // An index outside the table gives an empty name instead of indexing past the table.
    return position >= 0 && position < kPositionCount ? Table()[size_t(position)].name : "";
}

void SetPositionObserver(PositionObserver observer) { g_positionObserver = observer; }

int ShowRun(int32_t startPosition, int32_t recordingSelector, int32_t shadowRecordingSelector, bool mirrorRecordingFlag,
            int32_t soundSetupWanted, bool introOnly, int32_t stopPosition) {
    g_recordingSelector = recordingSelector;
    g_mirrorRecording = mirrorRecordingFlag;
    ShadowRecordingSelector = shadowRecordingSelector;
    const std::vector<Position>& table = Table();
    // Positions from startPosition to stopPosition, both ends included, are run; the others are
    // skipped.
    auto selected = [&](int k) { return startPosition <= k && k <= stopPosition; };

    // Sound start.
    const int device = SoundDetect();
    // The setup dialogue appears when it is asked for, or when a device other than 0 and
    // kSoundDeviceOutput is detected. If the dialogue returns 0, the show ends with 0 before any
    // video mode is set.
    if ((soundSetupWanted != 0 || (device != 0 && device != kSoundDeviceOutput)) && SoundSetupDialogue() == 0) return 0;
    SetVideoMode(0x13);
    bool locked = false;
    // The refresh is measured in mode 0x13, the mode the show runs in. Text mode is then restored
    // so that the warning and the device line can be printed.
    const int refresh = SoundMeasureRefresh(locked);
    (void)refresh;
    SetVideoMode(3);
    if (!locked) {
        std::printf("Warning! Unable to synchronize to display refresh!\n");
        std::printf("This can lead to problems in music output and flickering.\n");
        std::printf("This usually happens only when running under Windows 95 - please consider\n");
        std::printf("running DOS programs in DOS instead.\n");
        std::printf("Press any key to continue\n");
        std::fflush(stdout);
        // Waits for one key and pushes the character back so that it stays unread.
        int c = std::getchar();
        if (c != EOF) std::ungetc(c, stdin);
    }
    SoundInit();
    std::printf("Using %s\n%s, port %X, IRQ %i and DMA %i\n", SoundDeviceName(), SoundCardName(), SoundPort(),
                SoundIrq(), SoundDma());
    // The intro module is loaded only when an intro position can be reached.
    if (startPosition < 7) SoundLoadModule("quarzen.xm");
    SetVideoMode(0x13);
    KeyboardInstall();

    // The intro half.
    if (startPosition < 7) {
        StartMusic();
        FrameCounterResync();
        // A non-zero SyncIndex moves the music to that entry's order. The frame count is then
        // resynced from the new row, since the first resync measured the start of the module.
        if (SyncIndex != 0) {
            JumpToSyncIndex();
            FrameCounterResync();
        }
        for (int k = 0; k <= 6; k++) {
            // The music position is refreshed for skipped positions too, so the next position
            // starts from a current MusicInfo.
            MusicInfoRefresh();
            if (selected(k)) RunPosition(table[size_t(k)], k, true, true, true);
        }
        SoundStopModule();
        SoundFreeModule();
    }
    // Runs whether or not the intro half was played.
    GlowShutDown();

    // The main half.
    if (!introOnly && stopPosition >= 7) {
        LoadingScreen();
        BuildLensTables();
        SoundLoadModule("felsgrat.xm");
        StartMusic();
        SyncTable = MainSyncTable;
        // A start in the intro begins the main table at its first entry. A start in the main half
        // keeps the index it was given, and the music jumps there.
        if (startPosition < 7) SyncIndex = 0;
        if (SyncIndex != 0) JumpToSyncIndex();
        // Clears the whole 320 x 200 screen, 64000 bytes, before the main half draws.
        ClearBytes(VideoMemory(), 64000);
        FrameCounterResync();
        for (int k = 7; k <= 15; k++) {
            MusicInfoRefresh();
            const bool chosen = selected(k);
            // The lens always releases (its tables exist either way); the
            // mirror always prepares and releases.
            const bool prepare = chosen || k == 9;
            const bool release = chosen || k == 7 || k == 9;
            RunPosition(table[size_t(k)], k, prepare, chosen, release);
        }
        SoundStopModule();
        SoundFreeModule();
    }

    // Sound and keyboard are shut down and text mode restored also when only the intro ran.
    SoundClose();
    KeyboardRemove();
    SetVideoMode(3);
    return 0;
}
