#include "common/testcard.h"

void DrawTestCard(uint8_t* video, uint8_t* colours) {
    // Four ramps of 64 steps: red, green, blue, grey.
    for (int i = 0; i < 256; i++) {
        const uint8_t v = uint8_t(i & 63);
        const int ramp = i >> 6;
        colours[3 * i + 0] = ramp == 0 || ramp == 3 ? v : 0;
        colours[3 * i + 1] = ramp == 1 || ramp == 3 ? v : 0;
        colours[3 * i + 2] = ramp == 2 || ramp == 3 ? v : 0;
    }
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            uint8_t c;
            if (y < 160) {
                // Four bands of ramps running across the screen.
                c = uint8_t((y / 40) * 64 + x * 64 / 320);
            } else {
                // A checkerboard of single pixels and of 2 x 2 blocks: scaling shows up here.
                c = x < 160 ? ((x + y) & 1 ? 255 : 192) : (((x >> 1) + (y >> 1)) & 1 ? 63 : 128 + 40);
            }
            if (x % 40 == 0 || y % 40 == 0) c = 255;
            if (x == 0 || y == 0 || x == 319 || y == 199) c = 63;
            video[y * 320 + x] = c;
        }
    }
}
