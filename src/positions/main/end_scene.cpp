/*
 * Prepares and plays the end scene. The prepare builds the box and floor from tables, loads the
 * skull and tree, remaps their textures into colour groups of one palette, fills the shade and
 * flash tables and places everything in one world whose camera starts at a fixed pose. The run
 * either replays the camera from a motion recording or, in recording mode, glides from that start
 * pose into a keyboard orbit and captures each frame; on three beats it flashes one word picture
 * over the off-screen buffer through the flash table. Prepare, run and release must come in that
 * order, and release zeroes the shared state so the accessors return null.
 */
#include "positions/main/end_scene.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/font.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/code_object.h"
#include "engine/objectfile.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "positions/shared/effects.h"
#include "raster/perspective.h"
#include "raster/phong_texture.h"
#include "raster/sprite.h"
#include "raster/texture.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

namespace {

// Length of one word flash in frames. FlashLevel maps 95 to 0, 48 to 31 and 0 to 0, so each flash
// starts dark, peaks halfway and ends dark.
constexpr int32_t kFlashFrames = 95;

// The box, 1400 x 1000 x 1000, its faces cut from the 256 x 32 box texture.
VectorLong g_boxPoints[8] = {{0, 0, 0},    {0, 0, 1000},    {1400, 0, 1000},    {1400, 0, 0},
                             {0, 1000, 0}, {0, 1000, 1000}, {1400, 1000, 1000}, {1400, 1000, 0}};
// Every v stays within 0..29, inside the first 32 rows of the block that EndScenePrepare loads and
// remaps; the rest of the block is black.
DefPolygon g_boxPolygons[12] = {
    Triangle(0, 3, 1, 0, {{64, 2}, {127, 2}, {64, 29}}, 0), Triangle(1, 3, 2, 0, {{64, 29}, {127, 2}, {127, 29}}, 0),
    Triangle(4, 5, 7, 0, {{64, 2}, {64, 29}, {127, 2}}, 0), Triangle(5, 6, 7, 0, {{64, 29}, {127, 29}, {127, 2}}, 0),
    Triangle(0, 7, 3, 0, {{2, 2}, {63, 29}, {63, 2}}, 0),   Triangle(0, 4, 7, 0, {{2, 2}, {2, 29}, {63, 29}}, 0),
    Triangle(1, 6, 5, 0, {{63, 2}, {2, 29}, {63, 29}}, 0),  Triangle(1, 2, 6, 0, {{63, 2}, {2, 0}, {2, 29}}, 0),
    Triangle(2, 3, 6, 0, {{95, 2}, {64, 2}, {95, 29}}, 0),  Triangle(3, 7, 6, 0, {{64, 2}, {64, 29}, {95, 29}}, 0),
    Triangle(0, 1, 5, 0, {{64, 2}, {95, 2}, {95, 29}}, 0),  Triangle(0, 5, 4, 0, {{64, 2}, {95, 29}, {64, 29}}, 0)};
Material g_boxMaterial;
Object g_box;

// The floor: a 3 x 3 grid of points, material 1 (the splash) on the far right
// square. Each prepare scales a fresh copy of the points.
constexpr VectorLong kFloorPoints[9] = {{-6000, -100, -6000}, {600, -100, -6000}, {6000, -100, -6000},
                                        {-6000, -100, 0},     {0, -100, 0},       {6000, -100, 0},
                                        {-6000, -100, 6000},  {0, -100, 6000},    {6000, -100, 6000}};
VectorLong g_floorPoints[9];
DefPolygon g_floorPolygons[8] = {
    Triangle(0, 1, 3, 0, {{0, 0}, {255, 0}, {0, 255}}),     Triangle(1, 4, 3, 0, {{255, 0}, {255, 255}, {0, 255}}),
    Triangle(1, 2, 5, 1, {{255, 0}, {0, 0}, {0, 255}}),     Triangle(1, 5, 4, 1, {{255, 0}, {0, 255}, {255, 255}}),
    Triangle(3, 4, 7, 0, {{0, 255}, {255, 255}, {255, 0}}), Triangle(3, 7, 6, 0, {{0, 255}, {255, 0}, {0, 0}}),
    Triangle(4, 5, 7, 0, {{255, 255}, {0, 255}, {255, 0}}), Triangle(5, 8, 7, 0, {{0, 255}, {0, 0}, {255, 0}})};
// Index 0 is the plain shade texture and index 1 the floorSplash copy with the spot painted in;
// EndScenePrepare fills both.
Material g_floorMaterials[2];
Object g_floor;

// The box and the floor as new: the world of an earlier prepare linked them
// to objects that its sweep has freed, and scaled the floor's points.
void BuildBoxAndFloor() {
    g_box = CodeObject(8, g_boxPoints, 12, g_boxPolygons, 1, &g_boxMaterial, O1F_ZNormals | O1F_SortMidPoint);
    std::copy(std::begin(kFloorPoints), std::end(kFloorPoints), g_floorPoints);
    g_floor = CodeObject(9, g_floorPoints, 8, g_floorPolygons, 2, g_floorMaterials,
                         O1F_FlipPoly | O1F_SortMaxPoint | OBJ_BiasBackwards);
}

// One-entry material tables that UseMaterialTable gives the skull's two cylinder-mapped parts.
Material g_drillTable[1], g_stoneTable[1];

// Every block pointer here is owned by the scene between prepare and release. Release zeroes the
// whole struct, which is what EndSceneWorld and EndSceneSculpture test.
struct EndSceneState {
    World* world;
    Object *skull, *tree;
    // After prepare, shade and floorSplash hold 160..223, stone 0..63, and box holds 0..15 or
    // 32..47 in its first 8192 bytes; flashTable is 32 rows of 256.
    uint8_t *shade, *floorSplash, *box, *drill, *stone, *flashTable;
    uint8_t* words[3];
    MotionRecording recording;
    // Set when the selector is 7: the camera then comes from the keyboard and is captured instead
    // of replayed.
    bool recordingMode;
};
EndSceneState g_end = {};

// Follows child links up to links times and returns null as soon as one is missing, so callers
// must check. With links 2 it gives node->child->child.
Object* FirstChildLinks(Object* node, int links) {
    for (int i = 0; i < links && node; i++) node = node->child;
    return node;
}

uint8_t* NewBlock(uint32_t size) { return static_cast<uint8_t*>(MemAlloc(size)); }

// Weighted mix on a 0..256 scale: w 256 gives a and w 0 gives b. For example, a 1000, b 0 and w 64
// give 250.
int32_t BlendPose(int32_t a, int32_t b, int32_t w) { return (a * w + b * (256 - w)) >> 8; }

}  // namespace

// Worked example: colour 70 is group 2, shade 6. In row 0 it becomes 64 + clamp(6 - 16) = 64, and
// in row 127 it becomes 64 + 6 + 15 = 85. Flash row 31 adds 15 shades, still capped at the group's
// brightest.
void BuildEndShadeTables(uint8_t* blendTable, uint8_t* flashTable) {
    for (int j = 0; j < 128; j++)
        for (int k = 0; k < 256; k++)
            blendTable[j * 256 + k] = uint8_t(32 * (k >> 5) + std::clamp((k & 31) + j / 4 - 16, 0, 31));
    for (int i = 0; i < 32; i++)
        for (int k = 0; k < 256; k++) flashTable[i * 256 + k] = uint8_t(32 * (k >> 5) + std::min((k & 31) + i / 2, 31));
}

// Each polygon corner is mapped from its own point, so corners sharing a point share coordinates.
// v repeats every 4096 units of height, since y is divided by 16 and wrapped to 0..255.
void CylinderMapObject(Object* object) {
    const VectorLong* points = object->Point_Collection.v;
    for (int32_t p = 0; p < object->Polygon_Collection.n; p++) {
        DefPolygon& polygon = object->Polygon_Collection.p[p];
        for (int c = 0; c < 3; c++) {
            const VectorLong& point = points[polygon.point[c]];
            polygon.uv[c][0] = PseudoAngle(point.z, point.x) >> 2;
            polygon.uv[c][1] = (point.y >> 4) & 255;
        }
    }
}

// The source value picks the flash row, so a lower source value brightens less. cap limits every
// pixel to the current level; with cap 0 every pixel reads row 0, which adds nothing. cap must
// stay within 0..31, the flash table's rows.
void FlashPicture(int32_t cap, const uint8_t* table, const uint8_t* source, uint8_t* target) {
    for (int i = 0; i < 64000; i++) target[i] = table[std::min<int32_t>(source[i], cap) * 256 + target[i]];
}

// Integer steps: timer 95 gives m 63 and level 0; 48 gives 32 and 31; 47 gives 31 and 31; 0 gives
// 0.
int32_t FlashLevel(int32_t timer) {
    const int32_t m = 2 * timer / 3;
    return m > 31 ? 63 - m : m;
}

void EndScenePrepare(int32_t recordingSelector) {
    EndSceneState& e = g_end;
    e.recordingMode = recordingSelector == 7;
    ObjectReaderVerbose = false;
    BuildBoxAndFloor();
    e.tree = LoadObject("en_obj.eob");
    e.skull = LoadObject("skull.eob");

    // The skull: drill texture on the part two links down, stone one link down.
    ClearObjectFlags(e.skull, O1F_NoBackSideCull);
    SetObjectFlags(e.skull, O1F_FlipPoly);
    Object* partD = FirstChildLinks(e.skull, 2);
    Object* partS = FirstChildLinks(e.skull, 1);
    if (partD) CylinderMapObject(partD);
    if (partS) CylinderMapObject(partS);
    if (partD) UseMaterialTable(partD, g_drillTable);
    if (partS) UseMaterialTable(partS, g_stoneTable);

    e.shade = NewBlock(65536);
    LoaderLoadPart("shade.raw", e.shade, 0, 65536);
    e.floorSplash = NewBlock(65536);
    // Shades are quartered and raised to 160..223, then copied into the floor splash before its
    // spot is painted, so both floor materials share one base.
    for (int i = 0; i < 65536; i++) e.shade[i] = uint8_t((e.shade[i] >> 2) + 160);
    std::memcpy(e.floorSplash, e.shade, 65536);
    g_floorMaterials[0] = SceneMaterial(PerspectiveFogTextureFill, e.shade, nullptr, 1);
    g_floorMaterials[1] = SceneMaterial(PerspectiveFogTextureFill, e.floorSplash, nullptr, 1);

    // The box texture is 256 x 32; the rest of the block stays black.
    e.box = NewBlock(65536);
    ClearBytes(e.box, 65536);
    LoaderLoadPart("sp_pic1.raw", e.box, 0, 8192);
    // Values below 128 become 0..15 and the rest become 32..47, so the box uses the lower shades
    // of groups 0 and 1.
    for (int i = 0; i < 8192; i++) e.box[i] = uint8_t(e.box[i] < 128 ? e.box[i] >> 3 : ((e.box[i] - 128) >> 3) + 32);
    g_boxMaterial = SceneMaterial(PerspectiveFogTextureFill, e.box, nullptr, 1);

    e.drill = NewBlock(65536);
    LoaderLoadPart("drill1.raw", e.drill, 768, 65536);
    auto* blood = static_cast<uint8_t*>(LoaderLoadOrDie("sh_blod.raw"));
    // The blood is stamped only when the skull has a second material with a texture; the loaded
    // stamp is freed right after in either case.
    if (e.skull->Material_Collection.n > 1 && e.skull->Material_Collection.m[1].texture)
        PaintBloodStamp(e.skull->Material_Collection.m[1].texture, blood, 0);
    MemFree(blood);
    g_drillTable[0] = SceneMaterial(AffineTextureFill, e.drill, nullptr, 0);

    e.stone = NewBlock(65536);
    // Built from the already remapped shade, so subtracting 160 gives shades 0..63.
    for (int i = 0; i < 65536; i++) e.stone[i] = uint8_t(e.shade[i] - 160);
    g_stoneTable[0] = SceneMaterial(AffineTextureFill, e.stone, nullptr, 0);

    ScaleObjectPoints(e.skull, 1);
    ScaleObjectPoints(e.skull, 3);
    ScaleObjectTranslations(e.skull, 3);
    ScaleObjectPoints(e.tree, 1);
    ScaleObjectPoints(e.tree, 1);
    ScaleObjectTranslations(e.tree, 1);
    ScaleObjectPoints(e.tree, 192);
    ScaleObjectTranslations(e.tree, 192);
    ScaleObjectPoints(&g_floor, 512);
    ScaleObjectTranslations(&g_floor, 512);

    e.world = CreateWorld(60, 3800, 5400, 5400);
    SetObjectPosition(e.skull, -800, 0, 500);
    SetObjectAngles(e.skull, AnglePair(-824, -800), 0);
    if (partS) SetObjectPosition(partS, 0, -350, 0);
    SetObjectPosition(&g_box, 1200, -200, -1800);
    SetObjectAngles(&g_box, 0, 0);
    SetObjectPosition(&g_floor, 0, 0, 0);
    SetObjectAngles(&g_floor, 0, 0);
    SetObjectPosition(e.tree, -2000, 0, 1500);
    SetObjectAngles(e.tree, AnglePair(-700, 0), -1024);
    AddObject(e.world, e.skull);
    AddObject(e.world, e.tree);
    AddObject(e.world, &g_floor);
    AddObject(e.world, &g_box);
    ComputeWorldBounds(e.world);
    SetClipType(e.world, 3);
    UseOffscreenBuffer();

    uint8_t palette[768];
    LoaderLoadPart("end_pal.col", palette, 0, 768);
    SetPalette(palette);
    // 32 rows of 256 entries, the rows FlashPicture can pick with cap 0..31.
    e.flashTable = NewBlock(8192);
    BuildEndShadeTables(BlendTable, e.flashTable);

    // The tree frozen at frame 23, its root and one branch hidden, one arm bent.
    AnimateTree(e.tree, 5888);
    e.tree->flags |= OBJ_Hidden;
    if (Object* branch = FirstChildLinks(e.tree, 5)) SetObjectFlags(branch, OBJ_Hidden);
    if (Object* arm = FirstChildLinks(e.tree, 3)) SetObjectAngles(arm, 0, -400);

    auto* spot = static_cast<uint8_t*>(LoaderLoadOrDie("sp_blod.raw"));
    PaintLightSpot(spot, e.floorSplash, 223, 223);
    MemFree(spot);

    // Recording mode starts an empty recording sized to 65536 bytes of samples. Otherwise the path
    // comes from the file that recording mode saves.
    e.recording =
        e.recordingMode ? EmptyMotionRecording(65536 / kMotionSampleBytes) : LoadMotionRecording("end_cam.rec");
    // The start pose, which the recording-mode glide in EndSceneRun starts from.
    SetCameraPosition(e.world, 3000, 8000, -10000);
    SetCameraAngles(e.world, AnglePair(128, 2048), -1000);

    const char* names[3] = {"nuvo.raw", "strained.raw", "halcyone.raw"};
    // The word pictures are loaded whole, with no block skipped, and indexed by the run's word
    // counter 0..2.
    for (int k = 0; k < 3; k++) {
        e.words[k] = NewBlock(64000);
        LoaderLoadPart(names[k], e.words[k], 0, 64000);
    }
}

void EndSceneRun(int32_t s) {
    EndSceneState& e = g_end;
    // Both counters are cleared so that every run replays or records from the first sample.
    e.recording.frameIndex = 0;
    e.recording.recordedCount = 0;
    // word starts at -1 so the first beat's increment selects picture 0. flashTimer 0 means no
    // flash is running.
    int32_t word = -1, flashTimer = 0;

    // Recording mode glides from the start pose into the keyboard orbit.
    const VectorLong startPosition = GetCameraPosition(e.world);
    const AngleTriple startAngles = GetCameraAngles(e.world);
    OrbitStateB orbit = {200, 0, 0, 9000};
    // Counts from 256 down to 0 in frames; while it is above 0 the camera is a blend of the start
    // pose and the orbit's pose.
    int32_t glide = 256;

    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
    uint32_t index = SyncAdvance();
    FrameCounterResync();
    const uint32_t start = FrameCounter;
    int32_t previousElapsed = 0;
    // Runs through beats s + 1 to s + 4 and ends once the index read passes s + 4.
    while (index <= uint32_t(s) + 4) {
        const int32_t elapsed = int32_t(FrameCounter - start);
        const int32_t delta = elapsed - previousElapsed;
        previousElapsed = elapsed;
        const uint32_t previousIndex = index;
        index = SyncAdvance();
        // The sample index is the frame count since start, not the number of passes made.
        e.recording.frameIndex = elapsed;

        if (!e.recordingMode) {
            PlayMotionSample(e.world, &e.recording);
        } else {
            if (glide != 0) {
                // The pose the orbit gives now (a flight of no frames moves
                // nothing on), blended with the start pose; the flight takes
                // over once the glide has arrived there.
                glide = std::max(glide - delta, 0);
                // A copy of the orbit is flown for zero frames, so the real orbit stays put while
                // its camera pose is read back.
                OrbitStateB probe = orbit;
                FlyOrbitB(&probe, 0, 0, 0, 0, e.world, 80);
                const VectorLong at = GetCameraPosition(e.world);
                const AngleTriple angles = GetCameraAngles(e.world);
                // w rises from 0 to 256 as glide falls. With glide 192, w is 64, and the camera
                // sits a quarter of the way from the start pose to the orbit's pose.
                const int32_t w = 256 - glide;
                SetCameraPosition(e.world, BlendPose(at.x, startPosition.x, w), BlendPose(at.y, startPosition.y, w),
                                  BlendPose(at.z, startPosition.z, w));
                SetCameraAngles(e.world,
                                AnglePair(BlendPose(angles.x, startAngles.x, w), BlendPose(angles.y, startAngles.y, w)),
                                BlendPose(angles.z, startAngles.z, w));
            } else {
                // After the glide, the orbit moves on by the real frame delta.
                FlyOrbitB(&orbit, delta, 0, 0, 0, e.world, 80);
            }
            CaptureMotionSample(e.world, &e.recording);
        }
        RenderWorld(e.world);

        // A flash starts only on the pass where the sync index changes to s + 2, s + 3 or s + 4,
        // only when none is running, and at most three times. A beat that comes during a flash
        // starts none.
        if (index != previousIndex && index >= uint32_t(s) + 2 && index <= uint32_t(s) + 4 && flashTimer == 0 &&
            word < 2) {
            // Adding delta cancels the decrement just below, so the first flashed frame uses timer
            // 95, which is level 0.
            flashTimer = delta + kFlashFrames;
            word++;
        }
        if (flashTimer != 0) {
            flashTimer = std::max(flashTimer - delta, 0);
            // Drawn into the off-screen buffer after the world is rendered and before
            // PresentAndClear shows it.
            FlashPicture(FlashLevel(flashTimer), e.flashTable, e.words[word], OffscreenBuffer);
        }
        PresentAndClear();
        CheckAbort();
    }
    if (e.recordingMode) SaveMotionRecording(&e.recording, "end_cam.rec");
    // Leaves the last shown picture in the off-screen buffer once the scene ends.
    std::memcpy(OffscreenBuffer, VideoMemory(), 64000);
    FreeMotionRecording(e.recording);
}

void EndSceneRelease() {
    EndSceneState& e = g_end;
    // Null entries are skipped, so blocks never allocated are passed over.
    for (uint8_t* block :
         {e.shade, e.box, e.floorSplash, e.drill, e.flashTable, e.stone, e.words[0], e.words[1], e.words[2]})
        if (block) MemFree(block);
    ResetPhongTextureCache();
    FontFree();
    // The objects and the world go with the driver's sweep; the built-in
    // objects are built afresh by the next prepare.
    e = {};
}

World* EndSceneWorld() { return g_end.world; }
// Tests world rather than tree, so the tree is reported only between prepare and release.
Object* EndSceneSculpture() { return g_end.world ? g_end.tree : nullptr; }
