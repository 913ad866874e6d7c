#include "positions/main/end_logo.h"

#include <algorithm>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/card.h"
#include "positions/shared/shatter.h"
#include "show/clock.h"
#include "show/keyboard.h"

namespace {

// The pictures without their palette blocks: strain, your, machine, the logo.
uint8_t* g_pictures[4] = {};
uint8_t g_palette[768];

uint8_t* LoadPicture(const char* name) {
    auto* picture = static_cast<uint8_t*>(MemAlloc(64000));
    LoaderLoadPart(name, picture, 768, 64000);
    return picture;
}

void WaitForSync(int32_t index) {
    while (uint32_t(index) >= SyncAdvance()) CheckAbort();
}

}  // namespace

void BuildEndLogoDarkening(uint8_t* table) {
    for (int j = 0; j < 128; j++)
        for (int k = 0; k < 256; k++)
            table[j * 256 + k] = uint8_t(32 * (k >> 5) + std::max((k & 31) - ((127 - j) >> 2), 0));
}

void EndLogoPrepare() {
    const char* names[4] = {"strain.raw", "your.raw", "machine.raw", "endlogo.raw"};
    for (int i = 0; i < 4; i++) g_pictures[i] = LoadPicture(names[i]);
    // Each word into colour groups of its own: strain 6 and 7, your 4 and 5,
    // machine the upper shades of group 5.
    for (int i = 0; i < 64000; i++) {
        g_pictures[0][i] = uint8_t(g_pictures[0][i] + 192);
        g_pictures[1][i] = uint8_t(g_pictures[1][i] + 128);
        g_pictures[2][i] = uint8_t(std::min(g_pictures[2][i] + 5, 31) + 160);
    }
    LoaderLoadPart("en_pal.col", g_palette, 0, 768);
    LoaderLoadPart("end_pal.col", g_palette + 576, 576, 96);
    BuildEndLogoDarkening(BlendTable);
}

void EndLogoRun(int32_t s) {
    WaitForSync(s);
    // The first word turns in under the palette the end scene left.
    CardTurnToPicture(g_pictures[0], 32, 0, 96);
    SetPalette(g_palette);
    WaitForSync(s + 1);
    CardTurnToPicture(g_pictures[1], 64, 0, 32);
    CardTurnToPicture(g_pictures[2], 32, 0, 32);

    ShatterPrepare(140, 1);
    WaitForSync(s + 3);
    ShatterRunOver(s + 4, g_pictures[3]);
    ShatterRelease();

    // The logo (in the off-screen buffer) darkens to black.
    uint8_t* screen = VideoMemory();
    const uint8_t* logo = OffscreenBuffer;
    uint32_t previous = FrameCounter;
    for (int32_t level = 127; level >= 0;) {
        const uint32_t now = FrameCounter;
        const int32_t delta = int32_t(now - previous);
        previous = now;
        WaitNextFrame();
        const uint8_t* row = BlendTable + level * 256;
        for (int i = 0; i < 64000; i++) screen[i] = row[logo[i]];
        level -= delta;
        CheckAbort();
    }
    ClearBytes(screen, 64000);
    WaitForSync(s + 5);
}

void EndLogoRelease() {
    for (uint8_t*& picture : g_pictures) {
        MemFree(picture);
        picture = nullptr;
    }
}
