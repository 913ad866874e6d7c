/*
 * Keeps the show's clocks. The frame-timer callback advances the frame and row counters.
 * MusicInfoRefresh copies the player's position into MusicInfo. SyncAdvance walks SyncIndex
 * through the current sync table against that position and tells an optional observer of each
 * entry it passes. FrameCounterResync resets the frame count from the music row, the inverse of
 * the row clock's 5/49.
 */
#include "show/clock.h"

#include "platform/platform.h"
#include "show/sound/kit.h"

std::atomic<uint32_t> FrameCounter{0};
std::atomic<uint32_t> RowClock{0};
std::atomic<uint32_t> TimerTicks{0};
MusicInfoRecord MusicInfo{0, 0, 0, 0};
SyncPoint* SyncTable = IntroSyncTable;
uint32_t SyncIndex = 0;

namespace {
SyncObserver g_syncObserver = nullptr;

void StepSyncIndex() {
    if (g_syncObserver) g_syncObserver(SyncTable == MainSyncTable, SyncIndex, SyncTable[SyncIndex]);
    SyncIndex++;
}
}  // namespace

void SetSyncObserver(SyncObserver observer) { g_syncObserver = observer; }

void FrameTimerCallback() {
    TimerTicks.fetch_add(17039);
    const uint32_t frames = FrameCounter.fetch_add(1) + 1;
    // Example: at frame 49 the row clock reads 49·5/49 = 5. It is recomputed from the frame count,
    // so rounding errors do not accumulate.
    RowClock.store(frames * 5u / 49u);
}

void MusicInfoRefresh() {
    PlatformPollPoint();
    const SoundPlayInfo info = SoundGetPlayInfo();
    MusicInfo = {info.order, info.pattern, info.row, info.ended ? 1u : 0u};
}

uint32_t FrameCounterResync() {
    MusicInfoRefresh();
    const uint32_t frames = MusicInfo.row * 49u / 5u;
    FrameCounter.store(frames);
    return frames;
}

int SyncTableCount() { return SyncTable == MainSyncTable ? kMainSyncCount : kIntroSyncCount; }

uint32_t SyncAdvance() {
    MusicInfoRefresh();
    return SyncAdvanceFromMusicInfo();
}

uint32_t SyncAdvanceFromMusicInfo() {
    // A module that has ended has passed every real entry; the end marker
    // stays unreached so that waiting loops still stop inside the table.
    const uint32_t last = uint32_t(SyncTableCount() - 1);
    if (MusicInfo.ended) {
        while (SyncIndex < last) StepSyncIndex();
        return SyncIndex;
    }
    while (SyncIndex < last) {
        const SyncPoint& point = SyncTable[SyncIndex];
        // An entry counts as reached once the music is in a later order, or in the same order at
        // its row or later. The loop stops at the first unreached entry, so an entry behind it
        // waits even if the music has passed it.
        const bool reached =
            MusicInfo.order > point.order || (MusicInfo.order == point.order && MusicInfo.row >= point.row);
        if (!reached) break;
        StepSyncIndex();
    }
    return SyncIndex;
}

void WaitNextFrame() {
    const uint32_t seen = TimerTicks.load();
    while (TimerTicks.load() == seen) PlatformWaitTick();
}
