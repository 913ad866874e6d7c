// Position 11: an endless bump-mapped plane glides by in a letterbox under a
// moving light, while the credit words fade in and out one per 8 music rows;
// at its last sync point it flashes white and fades to black.
#pragma once

#include <cstdint>

void ReliefPrepare();
void ReliefRun(int32_t s);
void ReliefRelease();

// The texture position at the left end of a screen row and its step per
// pixel, 8.8 (the integer parts are texture column and row).
struct ReliefRow {
    int16_t u, v, du, dv;
};
// The camera at time e into the five working vectors (eye, then the rays to
// the top-left, bottom-left, top-right and bottom-right corners), 16.16.
void ReliefCamera(int32_t e, int32_t vectors[5][3]);
// The row table of the plane seen from the camera vectors at height h.
void ReliefRowTable(const int32_t vectors[5][3], int32_t h, ReliefRow rows[200]);
// Rows 0..159 of the off-screen buffer, seen from the camera vectors at time
// t (the light) and height h (between a prepare and its release).
void ReliefRender(const int32_t vectors[5][3], int32_t t, int32_t h);
// Colour 16 l + b: base colour b (of the 16 in `base`) at brightness level l;
// level 0 is the base colour at three quarters.
void ReliefPalette(const uint8_t* base, uint8_t* palette);
// The word shown at music row m (null for none) and its screen row in the
// off-screen buffer.
const char* ReliefWord(uint32_t m, int32_t* row);
