// Picture-plane transitions: the card scene and its six motions.
#include "engine/card.h"

#include <algorithm>
#include <cstring>

#include "data/memlib.h"
#include "display/gu.h"
#include "display/picture.h"
#include "display/vga.h"
#include "engine/code_object.h"
#include "engine/object.h"
#include "engine/world.h"
#include "raster/perspective.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

namespace {

constexpr int kTextureBytes = 65536;

// The card: a rectangle of the screen's size and proportions in the plane
// z = 0, its front wound towards a camera 256 units behind it.
VectorLong g_cardPoints[4] = {{-160, 100, 0}, {160, 100, 0}, {-160, -100, 0}, {160, -100, 0}};

// The front triangles stretch the whole texture once over the rectangle: point 0 sits at texel (0,
// 0) and point 3 at (255, 255).
DefPolygon g_frontPolygons[2] = {Triangle(0, 1, 2, 0, {{0, 0}, {255, 0}, {0, 255}}),
                                 Triangle(1, 3, 2, 0, {{255, 0}, {255, 255}, {0, 255}})};
// The back card uses the same points with each triangle's winding reversed, so its back-face test
// shows it when the front is turned away.
DefPolygon g_backPolygons[2] = {Triangle(0, 2, 1, 0, {{0, 0}, {0, 255}, {255, 0}}),
                                Triangle(1, 2, 3, 0, {{255, 0}, {0, 255}, {255, 255}})};

Material CardMaterial() { return SceneMaterial(PerspectiveTextureFill, nullptr, nullptr, 1); }

Material g_frontMaterial = CardMaterial();
Material g_backMaterial = CardMaterial();

Object CardNode(DefPolygon* polygons, Material* material, uint32_t flags) {
    return CodeObject(4, g_cardPoints, 2, polygons, 1, material, flags);
}

// Neither card is tested against the view cone, and each triangle sorts by its deepest corner.
Object g_card = CardNode(g_frontPolygons, &g_frontMaterial, O1F_NoViewConeTest | O1F_SortMaxPoint | O1F_NoBackSideCull);
Object g_cardBack = CardNode(g_backPolygons, &g_backMaterial, O1F_NoViewConeTest | O1F_SortMaxPoint);

uint8_t* NewTexture() {
    void* block = MemAlloc(kTextureBytes);
    // Allocation failure ends the program. While tracking is on, the block is also recorded for
    // the sweep.
    if (!block) GUError("Out of memory!");
    return static_cast<uint8_t*>(block);
}

// A 320 x 200 picture resampled to 256 x 256, nearest neighbour.
void ScaleToTexture(const uint8_t* picture, uint8_t* texture) { ScalePicture(picture, 320, 200, texture, 256, 256); }

// One frame: the card posed for frame t, drawn, shown, the buffer cleared.
template <typename Pose>
void CardFrame(World* world, int32_t t, Pose pose) {
    // The pose must come before rendering. PresentAndClear leaves the buffer black for the next
    // frame, and CheckAbort runs after each frame is shown.
    pose(t);
    RenderWorld(world);
    PresentAndClear();
    CheckAbort();
}

// Flies the card until the music passes the sync point.
template <typename Pose>
void FlyUntilSync(uint32_t sync, Pose pose) {
    World* world = CardSetUp(nullptr);
    // t counts clock frames since the start, so the motion follows the clock rather than the
    // loop's speed.
    const uint32_t start = FrameCounter.load();
    while (sync >= SyncAdvance()) CardFrame(world, int32_t(FrameCounter.load() - start), pose);
    CardRelease(world, nullptr);
}

}  // namespace

// Both cards are file-level objects, so their flags and child link carry over from one call to the
// next.
Object* CardObject() { return &g_card; }
Object* CardBackObject() { return &g_cardBack; }

World* CardSetUp(uint8_t* backTexture) {
    uint8_t* screenTexture = NewTexture();
    // The screen is captured before anything else draws, so the card starts as an exact copy of
    // it.
    ScaleToTexture(VideoMemory(), screenTexture);
    if (backTexture) {
        // As a child, the back card follows the front card's transform. The front now needs
        // culling so that only the facing side shows.
        g_card.child = &g_cardBack;
        ClearObjectFlags(&g_card, O1F_NoBackSideCull);
        g_backMaterial.texture = backTexture;
        g_cardBack.flags &= ~OBJ_Hidden;
    } else {
        // A back card left attached by a flip has lost its texture with it:
        // it stays in the tree but draws nothing.
        g_cardBack.flags |= OBJ_Hidden;
    }
    World* world = CreateWorld(30, 1900, 2700, 2700);
    g_frontMaterial.texture = screenTexture;
    SetObjectPosition(&g_card, 0, 0, 0);
    SetObjectAngles(&g_card, 0, 0);
    SetCameraAngles(world, 0, 0);
    MoveCameraZ(world, -256);
    AddObject(world, &g_card);
    ComputeWorldBounds(world);
    // With a clip type above 1, ProcessObject does not project every point when it transforms
    // them.
    SetClipType(world, 3);
    // Frames are drawn into the off-screen buffer, which PresentAndClear copies to the screen.
    UseOffscreenBuffer();
    return world;
}

void CardRelease(World* world, uint8_t* backTexture) {
    MemFree(g_frontMaterial.texture);
    g_frontMaterial.texture = nullptr;
    if (backTexture) {
        MemFree(backTexture);
        // The back card keeps its place as the front card's child; the next set-up without a back
        // texture hides it.
        g_backMaterial.texture = nullptr;
    }
    DestroyWorld(world);
}

void CardFlyAway(uint32_t sync) {
    FlyUntilSync(sync, [](int32_t t) {
        SetObjectPosition(&g_card, 8 * t, 0, 16 * t);
        SetObjectAngleX(&g_card, 32 * t);
        SetObjectAngleZ(&g_card, 8 * t);
    });
}

void CardFlyAwayB(uint32_t sync) {
    FlyUntilSync(sync, [](int32_t t) {
        SetObjectPosition(&g_card, -8 * t, 4 * t, 16 * t);
        SetObjectAngleX(&g_card, 16 * t);
        SetObjectAngleY(&g_card, 16 * t);
    });
}

void CardFly(uint32_t sync, int32_t vx, int32_t vy, int32_t vz, int32_t ax, int32_t ay, int32_t az) {
    FlyUntilSync(sync, [=](int32_t t) {
        SetObjectPosition(&g_card, vx * t, vy * t, vz * t);
        SetObjectAngleX(&g_card, ax * t);
        SetObjectAngleY(&g_card, ay * t);
        SetObjectAngleZ(&g_card, az * t);
    });
}

void CardFlipToPicture(const uint8_t* picture) {
    uint8_t* back = NewTexture();
    ScaleToTexture(picture, back);
    World* world = CardSetUp(back);
    const uint32_t start = FrameCounter.load();
    // t is read once per frame, so the loop ends on the first frame at or past 256, and slow
    // frames skip values of t.
    for (int32_t t; (t = int32_t(FrameCounter.load() - start)) < 256;) {
        CardFrame(world, t, [](int32_t t) {
            SetObjectPosition(&g_card, 0, 0, 4 * Sin512(t));
            SetObjectAngleX(&g_card, 24 * t);
            SetObjectAngleZ(&g_card, 16 * t);
        });
    }
    CardRelease(world, back);
    // After the last frame, the screen gets the exact picture in place of the resampled card.
    std::memcpy(VideoMemory(), picture, 64000);
}

void CardTurnToPicture(const uint8_t* picture, int32_t ax, int32_t ay, int32_t az) {
    uint8_t* back = NewTexture();
    ScaleToTexture(picture, back);
    // Seen from behind: every row reversed.
    for (int row = 0; row < 256; row++) std::reverse(back + row * 256, back + row * 256 + 256);
    World* world = CardSetUp(back);
    const uint32_t start = FrameCounter.load();
    // At 5120 / 49 steps per frame, the last frame drawn is t = 154 (s = 16091); at t = 155, s is
    // 16195 and the loop ends.
    for (int32_t s; (s = int32_t(FrameCounter.load() - start) * 5120 / 49) < 16128;) {
        CardFrame(world, s, [=](int32_t s) {
            // s >> 6 runs from 0 to about 251. The angle rates are in 1/256ths per step, so with
            // ay = 256, angle y equals s.
            SetObjectPosition(&g_card, 0, 0, Sin512(s >> 6));
            SetObjectAngleX(&g_card, (s * ax) >> 8);
            SetObjectAngleY(&g_card, (s * ay) >> 8);
            SetObjectAngleZ(&g_card, (s * az) >> 8);
        });
    }
    CardRelease(world, back);
    std::memcpy(VideoMemory(), picture, 64000);
}
