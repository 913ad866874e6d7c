/*
 * Builds and runs a scene in which the loaded en_obj tree is drawn with a generated octagonal
 * tower at its root and two picture screens as its first child, while two copies of one box come
 * down and slide together beside it. MirrorPrepare loads the assets, splices the tower and screens
 * into the loaded tree, fills the world and the shared MirrorState. MirrorRun then moves the
 * blocks and the tree's animation each frame, renders the world once from the mirror's place into
 * the mirror's picture and once normally, and copies that result into the TV's picture.
 * MirrorRelease puts the root's own arrays back before the tree is freed.
 */
#include "positions/main/mirror.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/font.h"
#include "display/palette.h"
#include "display/picture.h"
#include "display/vga.h"
#include "engine/code_object.h"
#include "engine/objectfile.h"
#include "engine/recording.h"
#include "positions/shared/effects.h"
#include "raster/perspective.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"
#include "show/clock.h"
#include "show/keyboard.h"

namespace {

// Size of every block NewBuffer hands out, for the pictures and the block texture alike; a 320 x
// 200 picture fills only its first 64,000 bytes.
constexpr uint32_t kBufferBytes = 65536;
// Bytes copied from the off-screen buffer into the TV's picture each frame: one 320 x 200 picture.
constexpr int32_t kPictureBytes = 64000;
// Room for a recorded path: a 65,536-byte block holds only 5,461 frames, less
// than the run lasts with the main module, so the block holds 65,536 samples.
constexpr int32_t kRecordingSamples = 65536;
constexpr int32_t kClosedGap = 1400;  // G at which the blocks touch

// The reflection camera stands this far from the tree's position; its squared
// distance from that point, in each of the two planes the aim is taken in.
constexpr int32_t kMirrorX = 4000, kMirrorY = 4000, kMirrorZ = -4000;
// 4000² + 4000² = 32,000,000, the same for the x and z offsets (yaw) and the y and z offsets
// (pitch); AngleAtCamera takes it as the squared side from camera to origin.
constexpr double kMirrorDistanceSquared = 32000000.0;

// The tower: four octagons along z, 22 quads between them (two left open).
VectorLong g_towerPoints[32];
// Filled by BuildTower: two triangles for each of the 22 quads.
DefPolygon g_towerPolygons[44];
Material g_towerMaterial;
// Created with zero points and polygons; BuildTower writes the arrays and sets both counts.
Object g_tower = CodeObject(0, g_towerPoints, 0, g_towerPolygons, 1, &g_towerMaterial, O1F_ZNormals | O1F_SortMidPoint);

// The two screens in the tower's openings: 0 the mirror, 1 the TV.
VectorLong g_screenPoints[8] = {{2000, 6000, 2000},   {6000, 2000, 2000},   {2000, 6000, 6000},   {6000, 2000, 6000},
                                {-2000, -6000, 2000}, {-6000, -2000, 2000}, {-2000, -6000, 6000}, {-6000, -2000, 6000}};
// Two triangles per screen covering texture columns 2..253 and rows 2..197 of its picture; the
// first pair uses material 0 (mirror), the second material 1 (TV).
DefPolygon g_screenPolygons[4] = {
    Triangle(0, 1, 2, 0, {{2, 197}, {253, 197}, {2, 2}}), Triangle(1, 3, 2, 0, {{253, 197}, {253, 2}, {2, 2}}),
    Triangle(4, 5, 6, 1, {{2, 197}, {253, 197}, {2, 2}}), Triangle(5, 7, 6, 1, {{253, 197}, {253, 2}, {2, 2}})};
Material g_screenMaterials[2];
Object g_screens =
    CodeObject(8, g_screenPoints, 4, g_screenPolygons, 2, g_screenMaterials, O1F_ZNormals | O1F_SortMidPoint);

// The two blocks share one box.
VectorLong g_blockPoints[8] = {{0, 0, 0},    {0, 0, 1700},    {2800, 0, 1700},    {2800, 0, 0},
                               {0, 1100, 0}, {0, 1100, 1700}, {2800, 1100, 1700}, {2800, 1100, 0}};
// Two triangles per face of the 2800 x 1100 x 1700 box, all mapped into the first 32 texture rows,
// the only ones MirrorPrepare loads.
DefPolygon g_blockPolygons[12] = {
    Triangle(0, 3, 1, 0, {{64, 2}, {127, 2}, {64, 29}}), Triangle(1, 3, 2, 0, {{64, 29}, {127, 2}, {127, 29}}),
    Triangle(4, 5, 7, 0, {{64, 2}, {64, 29}, {127, 2}}), Triangle(5, 6, 7, 0, {{64, 29}, {127, 29}, {127, 2}}),
    Triangle(0, 7, 3, 0, {{2, 2}, {63, 29}, {63, 2}}),   Triangle(0, 4, 7, 0, {{2, 2}, {2, 29}, {63, 29}}),
    Triangle(1, 6, 5, 0, {{63, 2}, {2, 29}, {63, 29}}),  Triangle(1, 2, 6, 0, {{63, 2}, {2, 0}, {2, 29}}),
    Triangle(2, 3, 6, 0, {{95, 2}, {64, 2}, {95, 29}}),  Triangle(3, 7, 6, 0, {{64, 2}, {64, 29}, {95, 29}}),
    Triangle(0, 1, 5, 0, {{64, 2}, {95, 2}, {95, 29}}),  Triangle(0, 5, 4, 0, {{64, 2}, {95, 29}, {64, 29}})};
Material g_blockMaterial;
constexpr uint32_t kBlockFlags = O1F_ZNormals | O1F_SortMidPoint;
// Both blocks share points, triangles and material; only the positions PlaceBlocks gives them
// differ.
Object g_blocks[2] = {CodeObject(8, g_blockPoints, 12, g_blockPolygons, 1, &g_blockMaterial, kBlockFlags),
                      CodeObject(8, g_blockPoints, 12, g_blockPolygons, 1, &g_blockMaterial, kBlockFlags)};

// Set by MirrorPrepare: picks affine over perspective filling for the tower, and flying and
// capturing over playback in MirrorRun.
bool g_recording = false;
MotionRecording g_sample = {};
// The orbit state, used only while recording; MirrorPrepare sets its start.
OrbitStateB g_flight = {};
uint8_t* g_blockTexture = nullptr;
// Zeroed at prepare and at release, so its pointers are null whenever nothing is prepared.
MirrorState g_state = {};

// What the root held as loaded, put back before the tree is freed.
struct RootCollections {
    VectorLongCollection points, normals, cornerNormals;
    DefPolygonCollection polygons;
    MaterialCollection materials;
};
// Filled in MirrorPrepare before the root's arrays are replaced by the tower's; MirrorRelease
// restores them so FreeObjectTree gets the loader's arrays rather than the static tower arrays.
RootCollections g_rootAsLoaded = {};

// Allocates a 65,536-byte block and zeroes it; MirrorRelease frees each with MemFreeUntracked.
uint8_t* NewBuffer() {
    auto* picture = static_cast<uint8_t*>(MemAllocUntracked(kBufferBytes));
    ClearBytes(picture, kBufferBytes);
    return picture;
}

// Follows the child pointer up to links times and returns null if the chain ends earlier, so a
// shallow tree leaves nodeQ null, which MirrorRun and MoveNodeDown check.
Object* FirstChildLinks(Object* node, int links) {
    for (int i = 0; i < links && node; i++) node = node->child;
    return node;
}

// Blocks stand 4500 + H above the tree and 950 back in z. Block 0's corner is at x + G − 1400 and
// block 1's at x − G − 1400; each box is 2800 wide, so the gap is 2G − 2800: 4200 at G = 3500, and
// none at G = 1400, where they meet at the tree's x.
void PlaceBlocks() {
    const VectorLong at = GetObjectPosition(g_state.tree);
    SetObjectPosition(g_state.blocks[0], at.x + g_state.halfGap - kClosedGap, at.y + g_state.height + 4500, at.z - 950);
    SetObjectPosition(g_state.blocks[1], at.x - kClosedGap - g_state.halfGap, at.y + g_state.height + 4500, at.z - 950);
}

// Lowers a node by d in z; a null node is left alone.
void MoveNodeDown(Object* node, int32_t d) {
    if (!node) return;
    const VectorLong p = GetObjectPosition(node);
    SetObjectPosition(node, p.x, p.y, p.z - d);
}

// Packs x into the low 16 bits and y into the high 16, each cut to 16 bits first; (−512, 100)
// gives 0x0064FE00.
int32_t AngleBits(int32_t xAngle, int32_t yAngle) {
    return int32_t(uint32_t(uint16_t(xAngle)) | uint32_t(uint16_t(yAngle)) << 16);
}

// The angle at the camera between the world origin and the target, in 4096ths
// of a turn (651.9 per radian). A target on the camera gives 0, and rounding
// may not push the cosine out of acos's range.
double AngleAtCamera(int32_t a, int32_t o) {
    if (a <= 0) return 0;
    // Law of cosines in the triangle camera, origin, target, with a the squared camera–target side
    // and o the squared origin–target side. Example: camera at (4000, 4000, −4000) and target at
    // the origin give a = 32,000,000 and o = 0, a cosine of 1 and an angle of 0.
    const double c = (kMirrorDistanceSquared + a - o) / (2 * std::sqrt(kMirrorDistanceSquared) * std::sqrt(double(a)));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 651.9;
}

// 32-bit products as the aim takes them.
int32_t Square(int32_t v) { return int32_t(uint32_t(v) * uint32_t(v)); }

}  // namespace

// Read-only view of the shared state for code outside this file.
const MirrorState& MirrorView() { return g_state; }

// Writes into the arrays the object already points at, so the object needs room for 32 points and
// 44 triangles; the counts are set last.
void BuildTower(Object* tower) {
    static const int32_t kX[8] = {2000, 6000, 6000, 2000, -2000, -6000, -6000, -2000};
    static const int32_t kY[8] = {6000, 2000, -2000, -6000, -6000, -2000, 2000, 6000};
    static const int32_t kHeight[4] = {-1000, 2000, 6000, 9000};
    VectorLong* points = tower->Point_Collection.v;
    for (int r = 0; r < 4; r++) {
        const int shift = r == 0 || r == 3 ? 2 : 0;  // narrow at the foot and the top
        // Rows sit at heights −1000, 2000, 6000 and 9000; rows 0 and 3 are quarter size, so corner
        // (2000, 6000) becomes (500, 1500).
        for (int k = 0; k < 8; k++) points[8 * r + k] = {kX[k] >> shift, kY[k] >> shift, kHeight[r]};
    }
    DefPolygon* polygons = tower->Polygon_Collection.p;
    int32_t n = 0;
    // Three bands of eight quads at two triangles each give 48; leaving out the two openings' four
    // gives 44.
    for (int b = 0; b < 3; b++)
        for (int j = 0; j < 8; j++) {
            // Band 1 spans heights 2000..6000; its side 0 joins corners (2000, 6000) and (6000,
            // 2000) and side 4 their negatives, the same corners g_screenPoints uses.
            if (b == 1 && (j == 0 || j == 4)) continue;  // the screens' openings
            const int32_t lower = 8 * b + j, lowerNext = 8 * b + (j + 1) % 8;
            const int32_t upper = 8 * (b + 1) + j, upperNext = 8 * (b + 1) + (j + 1) % 8;
            // Each band takes a 42-row strip of the texture and each side 32 columns (32j..32j +
            // 31): band 0 rows 127..85, band 1 85..43, band 2 43..1.
            const int32_t top = 127 - 42 * b, bottom = 85 - 42 * b;
            polygons[n++] =
                Triangle(lower, lowerNext, upperNext, 0, {{32 * j, top}, {32 * j + 31, top}, {32 * j + 31, bottom}});
            polygons[n++] =
                Triangle(lower, upperNext, upper, 0, {{32 * j, top}, {32 * j + 31, bottom}, {32 * j, bottom}});
        }
    tower->Point_Collection.n = 32;
    tower->Polygon_Collection.n = n;
}

// Only columns 0..127 of rows 0..31 are written; row 10 takes 100 to 120 and 110 to 127.
void BuildCaptionTable() {
    for (int i = 0; i < 32; i++)
        for (int k = 0; k < 128; k++) BlendTable[i * 256 + k] = uint8_t(std::min(k + 2 * i, 127));
}

// Example: 100 becomes 25 and 200 becomes 9.
uint8_t RemapBlockTexel(uint8_t v) { return v < 128 ? uint8_t(v >> 2) : uint8_t((v - 128) >> 3); }

// Runs with the camera already at the mirror; yaw comes from the x–z plane and pitch from the y–z
// plane, both through AngleAtCamera, and both are shifted by −512 before packing. A target at the
// origin gives 0 in each plane, so both angles set are −512.
void AimReflectionCamera(World* world, int32_t x, int32_t y, int32_t z) {
    const VectorLong c = GetCameraPosition(world);
    // Square wraps at 32 bits, so the squared sides hold only while each offset stays within
    // 46,340.
    double yaw = AngleAtCamera(Square(c.x - x) + Square(c.z - z), Square(x) + Square(z));
    // acos gives no sign; the side of the line x = −z the target lies on supplies it.
    if (x > -z) yaw = -yaw;
    const double pitch = AngleAtCamera(Square(c.y - y) + Square(c.z - z), Square(y) + Square(z));
    SetCameraAngles(world, AngleBits(int32_t(pitch - 512), int32_t(yaw - 512)), 0);
}

// The reflection pass draws the tower affine and the screens through PictureBlendFill; afterwards
// the fillers MirrorPrepare chose come back (affine tower when recording, perspective otherwise).
void RenderReflection(World* world, uint8_t* target, Object* tree) {
    const VectorLong position = GetCameraPosition(world);
    const AngleTriple angles = GetCameraAngles(world);
    const VectorLong mirror = AddVector(GetObjectPosition(tree), MakeVector(kMirrorX, kMirrorY, kMirrorZ));
    SetCameraPosition(world, mirror.x, mirror.y, mirror.z);
    AimReflectionCamera(world, position.x, position.y, position.z);
    SetMaterialFiller(tree, AffineTextureFill);
    SetMaterialFiller(tree->child, PictureBlendFill);

    // DrawingTarget is swapped only around RenderWorld, so the reflection lands in target and all
    // later drawing goes to the usual buffer.
    uint8_t* const drawing = DrawingTarget;
    DrawingTarget = target;
    RenderWorld(world);
    DrawingTarget = drawing;

    SetMaterialFiller(tree, g_recording ? AffineTextureFill : PerspectiveTextureFill);
    SetMaterialFiller(tree->child, PerspectivePictureBlendFill);
    SetCameraPosition(world, position.x, position.y, position.z);
    // The angles go back packed as they were read, with z passed on its own.
    SetCameraAngles(world, AngleBits(angles.x, angles.y), angles.z);
}

// Order matters here: the tower is built before its arrays are handed to the root, the pictures
// exist before the screen materials name them, and the root's own arrays are saved before they are
// overwritten.
void MirrorPrepare(bool recording) {
    g_recording = recording;
    g_state = {};
    FontLoad("font.raw", 0, 0);
    // Recording starts from an empty store of kRecordingSamples samples; playback reads the file
    // MirrorRun saves to when recording.
    g_sample = recording ? EmptyMotionRecording(kRecordingSamples) : LoadMotionRecording("cy_cam1.rec");
    ObjectReaderVerbose = false;
    Object* tree = LoadObject("en_obj.eob");
    BuildTower(&g_tower);
    UseOffscreenBuffer();

    g_state.mirrorPicture = NewBuffer();
    g_state.tvPicture = NewBuffer();
    g_state.mirrorLight = NewBuffer();
    g_state.tvLight = NewBuffer();
    LoaderLoadPart("cy_mirr.raw", g_state.mirrorPicture, 0, 16000);
    // Both light pictures start as the 160 x 100 image scaled to 320 x 200, then each gets its own
    // caption.
    ScalePicture(g_state.mirrorPicture, 160, 100, g_state.mirrorLight, 320, 200);
    ScalePicture(g_state.mirrorPicture, 160, 100, g_state.tvLight, 320, 200);
    // The captions are drawn through BlendTable, so its rows must be filled first.
    BuildCaptionTable();
    DrawTextBlended("nuvo mirror", g_state.mirrorLight, 8, 40);
    DrawTextBlended("nuvo tv", g_state.tvLight, 8, 40);
    MirrorRows(g_state.mirrorLight, 320, 200);
    MirrorRows(g_state.tvLight, 320, 200);
    FontFree();

    // The fillers address a whole 256 x 256 texture and may step a row or
    // more past the 32 the blocks use.
    g_blockTexture = NewBuffer();
    LoaderLoadPart("cy_block.raw", g_blockTexture, 0, 256 * 32);
    // Only the 32 loaded rows are remapped; the rest of the block stays zero from NewBuffer.
    for (int i = 0; i < 256 * 32; i++) g_blockTexture[i] = RemapBlockTexel(g_blockTexture[i]);
    // The tower wears the texture of the root's second stored material.
    uint8_t* towerTexture = tree->Material_Collection.n > 1 ? tree->Material_Collection.m[1].texture : nullptr;
    g_towerMaterial = SceneMaterial(recording ? AffineTextureFill : PerspectiveTextureFill, towerTexture, nullptr);
    g_screenMaterials[0] = SceneMaterial(PerspectivePictureBlendFill, g_state.mirrorPicture, g_state.mirrorLight);
    g_screenMaterials[1] = SceneMaterial(PerspectivePictureBlendFill, g_state.tvPicture, g_state.tvLight);
    g_blockMaterial = SceneMaterial(PerspectiveTextureFill, g_blockTexture, nullptr);

    World* world = CreateWorld(30, 1900, 2700, 2700);
    SetCameraPosition(world, 0, 3800, -8000);
    SetCameraAngles(world, 0, 0);

    SetObjectPosition(tree, 0, 0, 0);
    SetObjectAngleX(tree, -1024);
    SetObjectAngleY(tree, 0);
    SetObjectAngleZ(tree, 0);
    ScaleObjectPoints(tree, 1);
    ScaleObjectPoints(tree, 1);
    ScaleObjectTranslations(tree, 1);
    // Saved before the swap below; MirrorRelease puts these back.
    g_rootAsLoaded = {tree->Point_Collection, tree->Normal_Collection, tree->CornerNormal_Collection,
                      tree->Polygon_Collection, tree->Material_Collection};
    tree->Point_Collection = g_tower.Point_Collection;
    tree->Polygon_Collection = g_tower.Polygon_Collection;
    tree->Normal_Collection = g_tower.Normal_Collection;
    tree->CornerNormal_Collection = g_tower.CornerNormal_Collection;
    tree->Material_Collection = g_tower.Material_Collection;
    // The screens become the root's first child and carry the loaded children beneath them, so
    // nodeA below is the first child as loaded.
    g_screens.child = tree->child;
    g_screens.next = nullptr;
    tree->child = &g_screens;
    SetObjectFlags(tree, O1F_SortMidPoint);

    for (Object& block : g_blocks) {
        block.flags = O1F_ZNormals | O1F_SortMidPoint;
        block.next = nullptr;
    }
    AddObject(world, tree);
    AddObject(world, &g_blocks[0]);
    AddObject(world, &g_blocks[1]);
    ComputeWorldBounds(world);
    SetClipType(world, 3);
    world->earlyProjection = 1;

    Palette palette;
    LoaderLoadPart("cy_pal.col", palette, 0, 768);
    SetPalette(palette);
    BuildGroupShadeTable();

    g_state.world = world;
    g_state.tree = tree;
    g_state.screens = &g_screens;
    g_state.nodeA = g_screens.child;
    // Counts links from the root, so the screens are the first link; null if the tree is
    // shallower.
    g_state.nodeQ = FirstChildLinks(tree, 6);
    g_state.blocks[0] = &g_blocks[0];
    g_state.blocks[1] = &g_blocks[1];
    // Start: blocks 2000 above their final height and half gap 3500, so 4200 apart.
    g_state.height = 2000;
    g_state.halfGap = 3500;
    g_flight = {0, 2560, 0, -5600};
}

// Waits for sync entry s to pass, then draws frames until entry s + 2 has passed; t counts frames
// from the start and dt the frames since the previous pass, which scales every change below.
void MirrorRun(int32_t s) {
    MirrorState& m = g_state;
    while (SyncAdvance() <= uint32_t(s)) CheckAbort();
    FrameCounterResync();
    const uint32_t start = FrameCounter;
    const int32_t length = AnimationLength(m.tree);
    int32_t previous = 0;
    for (;;) {
        const uint32_t index = SyncAdvance();
        if (index > uint32_t(s) + 2) break;
        const int32_t t = int32_t(FrameCounter - start), dt = t - previous;
        previous = t;

        // Until entry s + 1 the blocks come down, then they slide together.
        if (index <= uint32_t(s) + 1)
            m.height = std::max(m.height - dt, 0);
        else
            m.halfGap = std::max(m.halfGap - 64 * dt, kClosedGap);
        // H falls one per frame to 0 until entry s + 1, then G falls 64 per frame; from 3500 it
        // reaches 1400 after 33 frames (2100 / 64 = 32.8).
        PlaceBlocks();

        // The sample slot follows t in both modes.
        g_sample.frameIndex = t;
        if (g_recording) {
            const VectorLong at = GetObjectPosition(m.tree);
            // The orbit centres on a point 3800 above the tree.
            FlyOrbitB(&g_flight, dt, at.x, at.y + 3800, at.z, m.world, 256);
            CaptureMotionSample(m.world, &g_sample);
        } else {
            PlayMotionSample(m.world, &g_sample);
        }

        // Once closed, the tree's animation runs five times faster, nodeA stops spinning, and
        // nodeQ is hidden while both sink 30 per frame.
        const bool closed = m.halfGap == kClosedGap;
        m.animation += dt * (closed ? 200 : 40);
        // Wraps the animation into one length: with length 1000, 1150 becomes 150; a zero or
        // negative length leaves it unwrapped rather than looping forever.
        if (length > 0)
            while (m.animation >= length) m.animation -= length;
        if (!closed) {
            // Four units per frame, cut to 16 bits.
            SetObjectAngleZ(m.nodeA, (4 * t) & 0xFFFF);
        } else {
            if (m.nodeQ) SetObjectFlags(m.nodeQ, OBJ_Hidden);
            MoveNodeDown(m.nodeQ, 30 * dt);
            MoveNodeDown(m.nodeA, 30 * dt);
        }
        AnimateTree(m.tree, m.animation);

        // Both pictures start black: where a frame draws nothing (the sky
        // round the tower), what an earlier frame drew there would stay, and
        // the spinning arms would leave saw-toothed trails behind them.
        std::memset(m.mirrorPicture, 0, 64000);
        // Drawn before the main view so the mirror screen shows this frame's reflection.
        RenderReflection(m.world, m.mirrorPicture, m.tree);
        RenderWorld(m.world);
        // The TV shows this frame during the next.
        CopyBlocks16(OffscreenBuffer, m.tvPicture, kPictureBytes);
        PresentAndClear();
        CheckAbort();
    }
    // Recording writes the path to the file playback loads.
    if (g_recording) SaveMotionRecording(&g_sample, "cy_cam1.rec");
    FreeMotionRecording(g_sample);
}

// The screens are unlinked and the root's arrays restored before FreeObjectTree, so the static
// tower and screen arrays are not handed to it.
void MirrorRelease() {
    DrawToScreen();
    if (g_state.world) DestroyWorld(g_state.world);
    for (uint8_t* picture : {g_state.mirrorPicture, g_state.tvPicture, g_state.mirrorLight, g_state.tvLight})
        MemFreeUntracked(picture);
    if (Object* tree = g_state.tree) {
        // The root gets back what it was loaded with, the screens leave the
        // tree, and the reader's nodes go.
        tree->child = g_screens.child;
        // Cleared so the static screens object keeps no pointer into the freed tree.
        g_screens.child = nullptr;
        tree->next = nullptr;
        tree->Point_Collection = g_rootAsLoaded.points;
        tree->Polygon_Collection = g_rootAsLoaded.polygons;
        tree->Normal_Collection = g_rootAsLoaded.normals;
        tree->CornerNormal_Collection = g_rootAsLoaded.cornerNormals;
        tree->Material_Collection = g_rootAsLoaded.materials;
        FreeObjectTree(tree);
    }
    MemFreeUntracked(g_blockTexture);
    g_blockTexture = nullptr;
    FreeMotionRecording(g_sample);
    g_state = {};
    ResetPhongTextureCache();
}
