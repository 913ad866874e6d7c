#include "positions/intro/logo_scene.h"

#include <algorithm>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/objectfile.h"
#include "engine/world.h"
#include "positions/shared/effects.h"
#include "raster/phong_texture.h"
#include "show/clock.h"
#include "show/keyboard.h"

uint8_t LogoTables[32 * 256];

namespace {

constexpr uint32_t kPaletteBlock = 768, kPictureBytes = 64000;
constexpr int32_t kGrowX = 256 * 409;  // 1.6 pixels per frame, 16.16
constexpr int32_t kGrowY = 65536;      // 1 pixel per frame

uint8_t* g_presents = nullptr;  // the whole entry: palette block, then pixels
World* g_world = nullptr;
Object* g_logo = nullptr;

void WaitForSync(int32_t s) {
    while (SyncAdvance() <= uint32_t(s)) CheckAbort();
}

const uint8_t* Picture() { return g_presents + kPaletteBlock; }

}  // namespace

void LogoStartUp() {
    // Without the loader data file a missing or short "presents.raw" leaves
    // the palette as it was: start from black.
    Palette palette = {};
    LoaderLoadPart("presents.raw", palette, 0, kPaletteBlock);
    BuildBrightenTables(32, palette, LogoTables);
}

void LogoPrepare() {
    LogoStartUp();
    ObjectReaderVerbose = false;
    g_presents = static_cast<uint8_t*>(LoaderLoadOrDie("presents.raw"));
    SetPalette(g_presents);

    g_world = CreateWorld(30, 1900, 2700, 2700);
    TurnCameraX(g_world, 1024);
    MoveCameraZ(g_world, -5000);
    MoveCameraY(g_world, 3000);
    SetCameraPosition(g_world, -2500, 1250, 2350);

    g_logo = LoadObject("logo.eob");
    SetObjectPosition(g_logo, 0, 0, 2000);
    SetObjectAngleX(g_logo, 0);
    SetObjectAngleY(g_logo, 0);
    SetObjectAngleZ(g_logo, 0);
    AddObject(g_world, g_logo);
    // The file keeps the points 65,536 times too large.
    ScaleObjectPoints(g_logo, 1);
    ScaleObjectPoints(g_logo, 1);
    ScaleObjectTranslations(g_logo, 1);
    ComputeWorldBounds(g_world);
    SetClipType(g_world, 3);

    UseOffscreenBuffer();
    // The logo's shading rows: each brightening table twice.
    for (int r = 0; r < 64; r++) std::memcpy(BlendTable + 256 * r, LogoTables + 256 * (r / 2), 256);
}

void LogoRun(int32_t s) {
    WaitForSync(s);

    // The picture grows out of the centre, 1.6 pixels a frame sideways and
    // one up and down, until it fills the screen.
    int32_t x0 = 160 << 16, x1 = 160 << 16, y0 = 100 << 16, y1 = 100 << 16;
    uint32_t previous = FrameCounter;
    do {
        const uint32_t now = FrameCounter;
        const int32_t d = int32_t(now - previous);
        previous = now;
        x0 -= d * kGrowX;
        x1 += d * kGrowX;
        y0 -= d * kGrowY;
        y1 += d * kGrowY;
        WaitNextFrame();
        // A pass that skipped frames may overshoot the picture's edges.
        ZoomRect(Picture(), VideoMemory(), std::max(x0 >> 16, 0), std::max(y0 >> 16, 0), std::min(x1 >> 16, 319),
                 std::min(y1 >> 16, 199));
        CheckAbort();
    } while (y0 > 0);
    std::memcpy(VideoMemory(), Picture(), kPictureBytes);
    // The logo is drawn over a clean copy of the picture from its first frame on.
    std::memcpy(OffscreenBuffer, Picture(), kPictureBytes);

    WaitForSync(s + 1);

    // The logo glides: the camera slides sideways and a little forwards.
    int32_t cameraX = -2150, cameraZ = 2350;
    previous = FrameCounter;
    while (SyncAdvance() <= uint32_t(s + 2)) {
        const uint32_t now = FrameCounter;
        const int32_t d = int32_t(now - previous);
        previous = now;
        cameraX += 23 * d;
        cameraZ -= 3 * d;
        SetCameraPosition(g_world, cameraX, 1250, cameraZ);
        RenderWorld(g_world);
        // Present the frame and put the picture back behind the next one.
        std::memcpy(VideoMemory(), OffscreenBuffer, kPictureBytes);
        std::memcpy(OffscreenBuffer, Picture(), kPictureBytes);
        CheckAbort();
    }
    // The glow credits that follow work on rows 1..198.
    std::memset(VideoMemory(), 0, 320);
    std::memset(VideoMemory() + 199 * 320, 0, 320);
}

void LogoRelease() {
    DestroyWorld(g_world);
    g_world = nullptr;
    FreeObjectTree(g_logo);
    g_logo = nullptr;
    MemFree(g_presents);
    g_presents = nullptr;
    // The logo's phong textures go with the memory sweep after this position.
    ResetPhongTextureCache();
}
