/*
 * Owns the off-screen buffer and the drawing-target pointer, wraps the platform's mode, retrace
 * and video-memory calls, and moves whole pictures between the buffer and the screen.
 */
#include "display/vga.h"

#include <cstring>

#include "data/memlib.h"

alignas(64) uint8_t OffscreenBuffer[kOffscreenBytes];
uint8_t* DrawingTarget = OffscreenBuffer;
int32_t RowOffsetTable[256];

uint8_t* VideoMemory() { return PlatformVideoMemory(); }

void BuildRowOffsetTable() {
    for (int y = 0; y < 256; y++) RowOffsetTable[y] = y < 200 ? y * 320 : 64000;
}

void SetVideoMode(int mode) { PlatformSetMode(mode); }

void WaitRetrace() { PlatformWaitTick(); }

// count / 4 * 4 drops any remainder: a count of 10 clears 8 bytes.
void ClearBytes(void* destination, uint32_t count) { std::memset(destination, 0, count / 4 * 4); }

void CopyBlocks16(const void* source, void* destination, uint32_t count) {
    // Step by step from the start, so overlapping moves behave as they always did.
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    // A remainder below 16 bytes is left uncopied.
    for (uint32_t i = 0; i < count / 16; i++) {
        uint8_t block[16];
        std::memcpy(block, from + 16 * i, 16);
        std::memcpy(to + 16 * i, block, 16);
    }
}

void UseOffscreenBuffer() { DrawingTarget = OffscreenBuffer; }

void DrawToScreen() {
    uint8_t* screen = VideoMemory();
    if (DrawingTarget == screen) return;
    // A target that is neither the buffer nor the screen is taken to be a MemAllocUntracked block,
    // and it is freed here.
    if (DrawingTarget != OffscreenBuffer) MemFreeUntracked(DrawingTarget);
    DrawingTarget = screen;
}

void PresentAndClear() {
    uint8_t* screen = VideoMemory();
    for (int i = 0; i < 64000; i += 8) {
        std::memcpy(screen + i, OffscreenBuffer + i, 8);
        std::memset(OffscreenBuffer + i, 0, 8);
    }
}
