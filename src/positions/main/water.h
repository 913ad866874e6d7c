// Position 13: a still picture under a sheet of water, circular ripples
// refracting and brightening it, a wandering spotlight bent by the picture's
// own relief; at the end the screen breaks into falling shards.
#pragma once

#include <cstdint>

void WaterPrepare();
void WaterRun(int32_t s);
void WaterRelease();

// 255 minus the distance from (cx, cy) times sqrt(factor), rounded: the
// phase of the rings, falling outwards (and below zero far out).
int16_t WaterRingPhase(int x, int y, int cx, int cy, int factor);
// Per pixel of a 320 x 200 picture followed by one more row: the light's
// offset 8 dx + 2560 dy from the signed steps to the right and down.
void WaterBumpMap(const uint8_t* picture, int32_t* bump);