// A test card for the display path: colour ramps, a grid and a border, so that
// colour expansion and scaling faults show at a glance and to a comparison.
#pragma once

#include <cstdint>

// Fills a 320 x 200 picture and a colour table of 256 entries.
void DrawTestCard(uint8_t* video, uint8_t* colours);
