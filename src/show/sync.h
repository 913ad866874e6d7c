// Sync points: fixed (order, row) places in each music module at which the
// positions start and end.
#pragma once

#include <cstdint>

struct SyncPoint {
    uint32_t order;
    uint32_t row;
    uint32_t index;     // the entry's own number (not read)
    uint32_t reserved;  // 0
};

// Each table ends with an entry of order 100, which no module reaches.
constexpr int kIntroSyncCount = 22;
constexpr int kMainSyncCount = 39;
constexpr uint32_t kSyncEndOrder = 100;
extern SyncPoint IntroSyncTable[kIntroSyncCount];
extern SyncPoint MainSyncTable[kMainSyncCount];

// Per position, the index of its first sync point: in the intro table for
// positions 0..6, in the main table for 7..15.
extern const int32_t PositionStartIndex[16];
