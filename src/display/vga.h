// Mode 13h: video memory, the off-screen buffer, the drawing target, row
// offsets, retrace waits, the whole-picture block moves and presenting a
// composed frame.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int kOffscreenBytes = 65536;

// Video memory (320 x 200 bytes shown, palette indices).
uint8_t* VideoMemory();

// Frames are composed here and copied to video memory; code that clears it
// clears all 65,536 bytes.
extern uint8_t OffscreenBuffer[kOffscreenBytes];

// Where the 3D fillers draw: the off-screen buffer, video memory or a
// position's own 320 x 200 picture.
extern uint8_t* DrawingTarget;

// Entry y = 320 y for rows 0..199, 64,000 for 200..255: a row index past the
// picture lands on the first byte after it.
extern int32_t RowOffsetTable[256];
void BuildRowOffsetTable();

void SetVideoMode(int mode);
// Returns at the beginning of the next vertical retrace.
void WaitRetrace();

// Zeros count bytes, 32 bits at a time (count a multiple of 4).
void ClearBytes(void* destination, uint32_t count);
// Copies count bytes in groups of 16 from the start (count a multiple of 16).
void CopyBlocks16(const void* source, void* destination, uint32_t count);

void UseOffscreenBuffer();
// Points the drawing target at video memory, freeing a private target buffer.
void DrawToScreen();
// Copies the off-screen buffer's picture to the screen and leaves the buffer black.
void PresentAndClear();
