// Turning video memory into RGB pictures: what a monitor showed of mode 13h.
//
// The colour table holds 6-bit components; each is expanded to 8 bits as
// v << 2 | v >> 4, so 0 stays 0 and 63 becomes 255. Mode 13h's 320 x 200
// pixels filled a 4:3 screen, so a pixel is 1.2 times as tall as it is wide;
// a picture of any size is scaled nearest-neighbour, each output pixel showing
// the screen pixel under its centre: pixel (X, Y) of a W x H picture shows
// screen pixel ((2X + 1) * 320 / 2W, (2Y + 1) * 200 / 2H). That is the rule
// of a graphics card's nearest-neighbour texture sampling, so the window (which
// lets the renderer stretch the 320 x 200 picture) and a headless picture of
// the same size agree pixel for pixel.
#pragma once

#include <cstdint>

struct PresentRect {
    int x, y, width, height;
};

// 0xFFRRGGBB for each of the 256 entries of a colour table.
void ExpandColourTable(const uint8_t* colours, uint32_t rgb[256]);

// Video memory (64,000 bytes) to a width x height picture of 0xFFRRGGBB
// pixels, rows pitch pixels apart.
void ScaleFrame(const uint8_t* video, const uint32_t rgb[256], uint32_t* out, int width, int height, int pitch);

// The largest 4:3 rectangle centred in an area of the given size.
PresentRect AspectRect(int areaWidth, int areaHeight);
