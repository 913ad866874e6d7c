// Heap blocks, and the tracking that lets the driver free whatever a position
// left allocated when it ends (the sweep).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMemTrackCapacity = 1024;

// Cleared by the command line's /c: the driver then neither tracks nor sweeps.
extern bool memorySweep;

// A block from the heap, recorded in the tracking list while tracking is on
// and the list has room. Null when the heap has none.
void* MemAlloc(size_t size);
// Frees a block of MemAlloc or MemAllocUntracked, dropping it from the list.
void MemFree(void* block);
// A block the sweep never touches; its owner frees it.
void* MemAllocUntracked(size_t size);
void MemFreeUntracked(void* block);

void MemTrackBegin();
// Frees every recorded block, empties the list and turns tracking off.
void MemTrackSweep();
void MemTrackOff();

// The list as it stands (for tests and diagnostics).
int MemTrackCount();
bool MemTrackIsOn();
