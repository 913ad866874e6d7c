// Block tracking: what the sweep frees and what it leaves. The sanitizer build
// turns a double free or a use of a swept block into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/memlib.h"

TEST(MemTrack, BlockFreedBeforeSweepIsFreedOnce) {
    MemTrackBegin();
    void* a = MemAlloc(100);
    void* b = MemAlloc(200);
    void* c = MemAlloc(300);
    EXPECT_EQ(MemTrackCount(), 3);
    MemFree(a);  // the last entry (c) moves into a's slot
    EXPECT_EQ(MemTrackCount(), 2);
    MemTrackSweep();  // frees b and c, not a again
    EXPECT_EQ(MemTrackCount(), 0);
    EXPECT_FALSE(MemTrackIsOn());
    (void)b;
    (void)c;
}

TEST(MemTrack, UntrackedAndEarlierBlocksSurviveTheSweep) {
    void* before = MemAlloc(64);  // tracking is off
    MemTrackBegin();
    void* untracked = MemAllocUntracked(64);
    void* tracked = MemAlloc(64);
    MemFree(before);  // not in the list: freed, list unchanged
    EXPECT_EQ(MemTrackCount(), 1);
    MemTrackSweep();
    std::memset(untracked, 0xAB, 64);  // still ours
    MemFreeUntracked(untracked);
    (void)tracked;
}

TEST(MemTrack, BlocksBeyondTheListAreNotSwept) {
    MemTrackBegin();
    std::vector<void*> blocks;
    for (int i = 0; i < kMemTrackCapacity + 1; i++) blocks.push_back(MemAlloc(16));
    EXPECT_EQ(MemTrackCount(), kMemTrackCapacity);
    MemTrackSweep();
    std::memset(blocks.back(), 1, 16);  // the 1025th block is still allocated
    MemFree(blocks.back());
}

TEST(MemTrack, FreeRemovesOnlyOneEntryOfADuplicate) {
    MemTrackBegin();
    void* a = MemAlloc(8);
    void* b = MemAlloc(8);
    MemFree(b);
    EXPECT_EQ(MemTrackCount(), 1);
    MemTrackOff();
    EXPECT_FALSE(MemTrackIsOn());
    MemFree(a);  // tracking off: the list is not searched
    EXPECT_EQ(MemTrackCount(), 1);
    MemTrackBegin();
    EXPECT_EQ(MemTrackCount(), 0);
    MemTrackSweep();
}
