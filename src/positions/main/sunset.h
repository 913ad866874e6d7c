// Position 8: a pulsing sun sinking behind scrolling mountains above a sea of
// perspective waves that mirrors them, with beat zooms and a closing zoom.
#pragma once

#include <cstdint>

void SunsetPrepare();
void SunsetRun(int32_t s);
void SunsetRelease();

// A rock drifting across the sea (exposed for tests).
struct SunsetRock {
    int32_t x;       // 22.10 fixed point
    int32_t y;       // row of its base, 130..168
    int32_t speed;   // 1/1024 pixel per frame
    int32_t sprite;  // column of its sprite in the rock sheet
};
void SunsetMoveRock(SunsetRock& rock, int32_t delta);

// A rock's pixel over the picture below it: 255 leaves the picture, any other
// byte is the rock's own colour from the sunset's ramp (0 its black, so a
// sheet of 0 and 255 draws plain silhouettes, as an AND mask would).
uint8_t SunsetRockPixel(uint8_t rock, uint8_t below);
