/*
 * Hands out heap blocks and, between MemTrackBegin and MemTrackSweep or MemTrackOff, records each
 * MemAlloc block in a fixed list so the sweep can free whatever was left.
 */
#include "data/memlib.h"

#include <cstdlib>

bool memorySweep = true;

namespace {
bool g_tracking = false;
int g_count = 0;
void* g_list[kMemTrackCapacity];
}  // namespace

void* MemAlloc(size_t size) {
    void* block = std::malloc(size);
    // Once the list holds kMemTrackCapacity blocks, later ones go unrecorded and the sweep leaves
    // them alone.
    if (g_tracking && g_count < kMemTrackCapacity) g_list[g_count++] = block;
    return block;
}

void MemFree(void* block) {
    if (g_tracking) {
        for (int i = g_count - 1; i >= 0; i--) {
            if (g_list[i] == block) {
                // The last entry fills the hole, so removal takes constant work but the list's
                // order is not kept.
                g_list[i] = g_list[--g_count];
                g_list[g_count] = nullptr;
                break;
            }
        }
    }
    std::free(block);
}

void* MemAllocUntracked(size_t size) { return std::malloc(size); }
void MemFreeUntracked(void* block) { std::free(block); }

void MemTrackBegin() {
    g_count = 0;
    g_tracking = true;
}

void MemTrackSweep() {
    for (int i = 0; i < g_count; i++) {
        std::free(g_list[i]);
        g_list[i] = nullptr;
    }
    g_count = 0;
    g_tracking = false;
}

void MemTrackOff() { g_tracking = false; }
int MemTrackCount() { return g_count; }
bool MemTrackIsOn() { return g_tracking; }
