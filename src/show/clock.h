// The music clock: display frames counted by the frame-timer callback, the
// music's play position, and the sync points positions wait for.
#pragma once

#include <atomic>
#include <cstdint>

#include "show/sync.h"

// Display frames; +1 per callback; set from the music row by FrameCounterResync.
extern std::atomic<uint32_t> FrameCounter;
// Music rows elapsed: FrameCounter x 5 / 49 (9.8 frames per row).
extern std::atomic<uint32_t> RowClock;
// +17039 per callback; tells that a frame passed, and seeds the random bits.
extern std::atomic<uint32_t> TimerTicks;

// The play position as last refreshed; the show reads order and row.
struct MusicInfoRecord {
    uint32_t order;
    uint32_t pattern;
    uint32_t row;
    uint32_t ended;  // 1 once the module has played to its end
};
extern MusicInfoRecord MusicInfo;

// The current sync table (the intro table until the main half) and the
// number of its entries the music has passed.
extern SyncPoint* SyncTable;
extern uint32_t SyncIndex;

// Once per display frame, from the clock.
void FrameTimerCallback();

void MusicInfoRefresh();
// Frames since row 0 of the current pattern: row x 49 / 5.
uint32_t FrameCounterResync();
// Steps SyncIndex past every entry the music has reached; returns it.
uint32_t SyncAdvance();
// The same from MusicInfo as it stands, without asking the music.
uint32_t SyncAdvanceFromMusicInfo();
// Returns once TimerTicks has changed.
void WaitNextFrame();

// Reports every entry as the music reaches it (the render tool's timeline).
using SyncObserver = void (*)(bool mainTable, uint32_t index, const SyncPoint& point);
void SetSyncObserver(SyncObserver observer);

// The entry count of the current table (its last entry is the end marker).
int SyncTableCount();
