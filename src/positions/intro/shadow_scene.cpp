/*
 * Sets up and plays the shadow scene. The tube is built in code and carries the loaded skull as
 * its child, while a second world acts as the projector, whose view the renderer turns into the
 * shadow buffer and projected cells. ShadowPrepare must run first: it allocates the buffers, loads
 * the textures and teeth frames, points the shared ShadowBuffer and ProjectedCells at its own
 * blocks, and opens the motion recordings. ShadowRun then steps the camera and projector each
 * frame, from their recordings or from the keys, animates jaw, teeth and blood, and ends with the
 * card or shatter exit. ShadowRelease frees everything and clears the shared pointers.
 */
#include "positions/intro/shadow_scene.h"

#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/gu.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/card.h"
#include "engine/code_object.h"
#include "engine/objectfile.h"
#include "engine/projector.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "positions/shared/effects.h"
#include "positions/shared/shatter.h"
#include "raster/phong_texture.h"
#include "raster/projector_fill.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

int32_t ShadowRecordingSelector = 0;

namespace {

// A texture is 256 x 256 bytes; a picture is 320 x 200.
constexpr int32_t kTexelBytes = 65536, kPictureBytes = 64000;
// A teeth frame packs two pixels per byte, so 5,120 bytes spread into the 128 x 80 = 10,240-byte
// projected picture. The file holds 36 frames back to back.
constexpr int32_t kTeethFrames = 36, kPackedFrameBytes = 5120, kImageBytes = 10240;
// The filler reads the buffer at a cell cut to 16 bits; the block holds all
// 65,536 cells after the buffer's start, so that a cell the rounding of an
// edge pushes off the buffer still lies inside it.
constexpr int32_t kShadowOffset = 3072, kShadowBlockBytes = kShadowOffset + 65536 * 4;
// A flown path's recording gets room for as many samples as fit in 65,536 bytes.
constexpr int32_t kLiveSamples = 65536 / kMotionSampleBytes;

// Set by ShadowPrepare from its selector. A live camera or projector is flown from the keys and
// captured; otherwise it is played from its recording file.
bool g_cameraLive = false, g_projectorLive = false;

// The tube is the only object added to the camera world, and the skull hangs under it as its
// child.
Object g_tube;
Object* g_skull = nullptr;
Material g_tubeMaterial, g_childMaterial, g_grandchildMaterial;
World* g_camera = nullptr;
World* g_projector = nullptr;
// Maps each 320 x 200 view cell to a byte of the projected picture; it has 65,536 entries (see
// FillProjectedIndexTable).
int32_t* g_projectedIndex = nullptr;
// Owns the shadow buffer: ShadowBuffer points kShadowOffset bytes into this block.
uint8_t* g_shadowBlock = nullptr;
uint8_t* g_shadowTexture = nullptr;
uint8_t* g_drill = nullptr;
uint8_t* g_image = nullptr;
// Holds the projected picture's value for each shadow-buffer word, which the filler reads through
// ProjectedCells.
uint8_t* g_cells = nullptr;
uint8_t* g_teeth = nullptr;
uint8_t* g_blood = nullptr;
uint8_t* g_musicPicture = nullptr;
MotionRecording g_cameraRecording{}, g_projectorRecording{};

// Indexed by part: part 1 uses the first name and part 2 the second, both for loading and for
// saving.
const char* const kCameraFiles[2] = {"sh_cam1.rec", "sh_cam2.rec"};
const char* const kProjectorFiles[2] = {"sh_proj1.rec", "sh_proj2.rec"};

Object* FirstChild() { return g_skull->child; }
// Either node may be null when the skull file has none; every caller checks.
Object* Grandchild() { return g_skull->child ? g_skull->child->child : nullptr; }

// Texture coordinates from the angle about the node's y axis and its height.
void CylinderMap(Object* object) {
    // A missing node is skipped. Each polygon corner gets u = PseudoAngle(z, x) >> 2 and v = y >>
    // 3 from its point.
    if (!object) return;
    for (int32_t i = 0; i < object->Polygon_Collection.n; i++) {
        DefPolygon& d = object->Polygon_Collection.p[i];
        for (int k = 0; k < 3; k++) {
            const VectorLong& p = object->Point_Collection.v[d.point[k]];
            d.uv[k][0] = PseudoAngle(p.z, p.x) >> 2;
            d.uv[k][1] = p.y >> 3;
        }
    }
}

void SetMaterial(Material& m, uint8_t* texture) {
    // The material is cleared, then shaded through the BlendTable rows that ShadowBlendSetup
    // fills, with a 256 x 256 texture drawn by the projector filler.
    m = {};
    m.shadeTable = BlendTable;
    m.texture = texture;
    m.textureWidth = m.textureHeight = 256;
    m.filler = ProjectorFill;
}

// The skull's own textured material (the one the blood is painted into).
uint8_t* SkullTexture() {
    const MaterialCollection& table = g_skull->Material_Collection;
    // Blood is painted into this texture, and the prepare darkens it in place, so a skull without
    // a textured material 1 is reported through GUError.
    if (table.n < 2 || !table.m[1].texture) GUError("skull.eob: material 1 has no texture");
    return table.m[1].texture;
}

// Shows teeth frame `frame`: spreads it into the picture and gathers the
// picture's value per shadow-buffer word for the filler.
void ShowTeeth(int32_t frame) {
    // Frame k starts k x 5,120 bytes into the teeth data.
    SpreadNibbles(g_teeth + frame * kPackedFrameBytes, g_image);
    GatherProjectedCells(g_image, g_projectedIndex, g_cells);
}

void Present(bool clearShadow) {
    PresentAndClear();
    if (clearShadow) std::memset(ShadowBuffer, 0, kShadowWidth * kShadowHeight * sizeof(uint32_t));
}

}  // namespace

void FillProjectedIndexTable(int32_t* table) {
    // Example: row 199, column 319 maps to (398 / 5) x 128 + 638 / 5 = 79 x 128 + 127 = 10,239,
    // the last byte of the 128 x 80 picture.
    for (int r = 0; r < 200; r++)
        for (int c = 0; c < 320; c++) table[320 * r + c] = ((2 * r) / 5) * 128 + (2 * c) / 5;
    // Entries past the screen point at picture byte 0, so every 16-bit cell finds an entry.
    for (int i = 64000; i < 65536; i++) table[i] = 0;
}

void ShadowBlendSetup() {
    for (int r = 0; r < 16; r++) {
        uint8_t* row = BlendTable + 256 * r;
        // Colours 0..63 move up by 3r and stop at 63. Example: r = 10, k = 40 gives 63.
        for (int k = 0; k < 64; k++) row[k] = uint8_t(3 * r + k < 63 ? 3 * r + k : 63);
        for (int k = 64; k < 256; k++) {
            // Colours 64..254 keep their 32-colour band (k & 0xE0) and move up by 3r / 2 within
            // it, stopping at the band's top. Example: r = 10, k = 70 gives 6 + 15 = 21, so 64 +
            // 21 = 85.
            const int shade = (k & 31) + (3 * r) / 2;
            row[k] = uint8_t((k & 0xE0) + (shade < 31 ? shade : 31));
        }
        row[255] = 254;
    }
}

void BuildShadowTube(Object* object) {
    // Nine rings of 16 points give 144, and the two rails add 30. The tube takes 256 polygons and
    // the rails 32.
    object->Point_Collection.n = 174;
    object->Polygon_Collection.n = 288;
    object->Normal_Collection.n = 288;
    object->CornerNormal_Collection.n = 0;
    AllocateCollections(object);
    VectorLong* p = object->Point_Collection.v;
    for (int j = 0; j <= 8; j++) {
        // Ring radii come from Sin512 at 64 up to 192, symmetric about ring 4. The rings step
        // 2,048 in z from −8192 to 8192.
        const int32_t r = Sin512(64 + 16 * j);
        for (int k = 0; k < 16; k++)
            p[16 * j + k] = {(r * Cos512(32 * k)) >> 2, (r * Sin512(32 * k)) >> 2, -8192 + 2048 * j};
    }
    // Each rail is a three-point (x, y) profile repeated at five z positions from −8000 to 8000;
    // rail points start at 144, 15 per rail.
    const int32_t rails[2][3][2] = {{{-5600, 9600}, {-4600, 8200}, {-3600, 9600}},
                                    {{3600, 9600}, {4600, 8200}, {5600, 9600}}};
    for (int rail = 0; rail < 2; rail++)
        for (int s = 0; s < 5; s++)
            for (int q = 0; q < 3; q++)
                p[144 + 15 * rail + 3 * s + q] = {rails[rail][q][0], rails[rail][q][1], -8000 + 4000 * s};

    DefPolygon* d = object->Polygon_Collection.p;
    int n = 0;
    auto add = [&](int32_t a, int32_t b, int32_t c, int32_t ua, int32_t va, int32_t ub, int32_t vb, int32_t uc,
                   int32_t vc) {
        d[n] = Triangle(a, b, c, 0, {{ua, va}, {ub, vb}, {uc, vc}}, n);
        n++;
    };
    // k % 16 closes each ring: column 15's neighbour is column 0.
    auto q = [](int32_t j, int32_t k) { return 16 * j + (k % 16); };
    for (int i = 0; i < 8; i++)
        for (int h = 0; h < 16; h++) {
            // Each ring cell is two triangles; u steps 16 per column and v steps 33 per band.
            add(q(i, h), q(i, h + 1), q(i + 1, h + 1), 16 * h, 33 * i - 33, 16 * h + 16, 33 * i - 33, 16 * h + 16,
                33 * i);
            add(q(i, h), q(i + 1, h + 1), q(i + 1, h), 16 * h, 33 * i - 33, 16 * h + 16, 33 * i, 16 * h, 33 * i);
        }
    // The rails: 4 segments x 2 faces x 2 triangles x 2 rails = 32.
    for (int32_t base : {144, 159})
        for (int s = 0; s < 4; s++)
            for (int l = 0; l < 2; l++) {
                auto pt = [base](int32_t s, int32_t q) { return base + 3 * s + q; };
                add(pt(s, l), pt(s + 1, l + 1), pt(s, l + 1), 16 * l, 33 * s, 16 * l + 16, 33 * s + 33, 16 * l + 16,
                    33 * s);
                add(pt(s, l), pt(s + 1, l), pt(s + 1, l + 1), 16 * l, 33 * s, 16 * l, 33 * s + 33, 16 * l + 16,
                    33 * s + 33);
            }
    ComputeFaceNormals(object, 65536.0);
}

int32_t TeethFrame(int32_t elapsed) {
    // Steps every 8 frames through 0..35 and back. Example: frame 300 gives step 37, which shows
    // frame 71 − 37 = 34.
    const int32_t f = (elapsed >> 3) % (2 * kTeethFrames);
    return f >= kTeethFrames ? 2 * kTeethFrames - 1 - f : f;
}

void ShadowPrepare(int32_t selector, int32_t part) {
    if (selector == 1) g_cameraLive = true;
    if (selector == 2) g_projectorLive = true;

    g_projectedIndex = static_cast<int32_t*>(MemAlloc(65536 * sizeof(int32_t)));
    FillProjectedIndexTable(g_projectedIndex);

    ObjectReaderVerbose = false;
    g_skull = LoadObject("skull.eob");

    uint8_t palette[kPaletteBytes];
    LoaderLoadPart("sh_pal.col", palette, 0, kPaletteBytes);
    // Part 2 overwrites colours 160..191 with the first 32 glow colours; the music picture is
    // shifted into that range below.
    if (part == 2) LoaderLoadPart("gl_pal.col", palette + 3 * 160, 0, 96);
    SetPalette(palette);

    ScaleObjectPoints(g_skull, 1);
    ScaleObjectPoints(g_skull, 32);
    ScaleObjectTranslations(g_skull, 32);
    // Texture coordinates are set before the nodes switch to the material tables.
    CylinderMap(Grandchild());
    CylinderMap(FirstChild());
    if (Grandchild()) UseMaterialTable(Grandchild(), &g_grandchildMaterial);
    if (FirstChild()) UseMaterialTable(FirstChild(), &g_childMaterial);
    SetTreeMaterialFiller(g_skull, ProjectorFill);
    SetObjectAngles(g_skull, 2048 << 16, 2048);
    ClearObjectFlags(g_skull, O1F_ZNormals);

    // An empty code object; BuildShadowTube gives it its points and polygons.
    g_tube = CodeObject(0, nullptr, 0, nullptr, 1, &g_tubeMaterial, O1F_SortMidPoint);
    g_tube.child = g_skull;

    g_shadowBlock = static_cast<uint8_t*>(MemAlloc(kShadowBlockBytes));
    // The whole block is zeroed, including the margin before ShadowBuffer and everything past it.
    std::memset(g_shadowBlock, 0, kShadowBlockBytes);
    ShadowBuffer = reinterpret_cast<uint32_t*>(g_shadowBlock + kShadowOffset);
    std::memset(OffscreenBuffer, 0, kOffscreenBytes);

    BuildShadowTube(&g_tube);
    g_camera = CreateWorld(30, 1900, 2700, 2700);
    g_projector = CreateWorld(30, 1900, 2700, 2700);
    g_camera->earlyProjection = 1;

    SetCameraPosition(g_projector, 0, 0, 0);
    SetCameraAngles(g_projector, 0, 0);
    TurnCameraX(g_projector, 1024);
    MoveCameraZ(g_projector, -12000);

    // The surface texture comes halved (1..31); the skull's own texture is
    // darkened by 4 within its ramp from 192 up.
    g_shadowTexture = static_cast<uint8_t*>(LoaderLoadOrDie("sh_text.raw"));
    uint8_t* skullTexture = SkullTexture();
    for (int32_t i = 0; i < kTexelBytes; i++) {
        g_shadowTexture[i] >>= 1;
        const int32_t v = skullTexture[i] - 4;
        skullTexture[i] = uint8_t(v > 192 ? v : 192);
    }
    // The drill file starts with a palette block, and the texture is the bytes after it.
    g_drill = static_cast<uint8_t*>(LoaderLoadOrDie("drill1.raw"));
    SetMaterial(g_tubeMaterial, g_shadowTexture);
    SetMaterial(g_childMaterial, g_shadowTexture);
    SetMaterial(g_grandchildMaterial, g_drill + kPaletteBytes);

    SetObjectPosition(&g_tube, 0, 0, 0);
    SetObjectAngles(&g_tube, 1024, 0);
    AddObject(g_camera, &g_tube);
    ComputeWorldBounds(g_camera);
    SetClipType(g_camera, 3);
    UseOffscreenBuffer();
    ShadowBlendSetup();

    g_image = static_cast<uint8_t*>(MemAlloc(kImageBytes));
    g_teeth = static_cast<uint8_t*>(LoaderLoadOrDie("teeth.rap"));
    g_cells = static_cast<uint8_t*>(MemAlloc(65536));
    // Frame 0's cells are ready before ProjectedCells is published, and ShadowRun's previousTeeth
    // starts at 0 to match.
    ShowTeeth(0);
    ProjectedCells = g_cells;

    if (part == 2) {
        g_blood = static_cast<uint8_t*>(LoaderLoadOrDie("sh_blod.raw"));
        g_musicPicture = static_cast<uint8_t*>(MemAlloc(kPictureBytes));
        LoaderLoadPart("music.raw", g_musicPicture, kPaletteBytes, kPictureBytes);
        // Adding 160 moves the picture onto the glow colours loaded at 160; values from 96 up wrap
        // past 255. The top row and the bottom two rows are blanked.
        for (int32_t i = 0; i < kPictureBytes; i++) g_musicPicture[i] = uint8_t(g_musicPicture[i] + 160);
        std::memset(g_musicPicture, 0, 320);
        std::memset(g_musicPicture + 198 * 320, 0, 640);
    }

    const int index = part == 2 ? 1 : 0;
    // A live path starts empty with room for kLiveSamples; a played path is loaded from the part's
    // file.
    g_cameraRecording = g_cameraLive ? EmptyMotionRecording(kLiveSamples) : LoadMotionRecording(kCameraFiles[index]);
    g_projectorRecording =
        g_projectorLive ? EmptyMotionRecording(kLiveSamples) : LoadMotionRecording(kProjectorFiles[index]);
}

void ShadowRun(int32_t s, int32_t part) {
    // In part 1 the jaw and drill are hidden and the skull slides in along z. In part 2 they are
    // shown, and the jaw spins and drifts.
    Object* child = FirstChild();
    Object* grandchild = Grandchild();
    int32_t startZ = 0;
    if (part == 1) {
        if (child) child->flags |= OBJ_Hidden;
        if (grandchild) SetObjectFlags(grandchild, OBJ_Hidden);
        startZ = GetObjectPositionZ(g_skull);
    }
    // Both recordings restart from their first sample on each run.
    for (MotionRecording* r : {&g_cameraRecording, &g_projectorRecording}) r->frameIndex = r->recordedCount = 0;
    OrbitStateA cameraState = {0, part == 1 ? 512 : -512, 0, 7000};
    OrbitStateB projectorState = {0, 0, 256, part == 1 ? 5000 : 1500};

    while (SyncAdvance() <= uint32_t(s)) CheckAbortAndPause("shadow waiting for sync");

    // The loop tests the index read in the previous pass, so the pass in which the index passes s
    // + 1 still draws a frame.
    uint32_t index = SyncAdvance();
    const uint32_t start = FrameCounter;
    int32_t elapsed = 0;
    FrameStamp = 0;
    int32_t previousTeeth = 0;
    const VectorLong target = GetObjectPosition(&g_tube);
    while (uint32_t(s + 1) >= index) {
        // Times count frames since the part began, not passes, so skipped frames do not slow the
        // motion.
        const int32_t now = int32_t(FrameCounter - start);
        const int32_t dt = now - elapsed;
        elapsed = now;
        index = SyncAdvance();
        CheckAbort();

        g_projectorRecording.frameIndex = elapsed;
        if (g_projectorLive) {
            FlyOrbitB(&projectorState, dt, target.x, target.y, target.z, g_projector, 1024);
            CaptureMotionSample(g_projector, &g_projectorRecording);
        } else {
            PlayMotionSample(g_projector, &g_projectorRecording);
        }
        g_cameraRecording.frameIndex = elapsed;
        if (g_cameraLive) {
            FlyOrbitA(&cameraState, dt, target.x, target.y, target.z, g_camera, 16, 128);
            CaptureMotionSample(g_camera, &g_cameraRecording);
        } else {
            PlayMotionSample(g_camera, &g_cameraRecording);
        }

        // The jaw and the drill in it turn once every 64 frames.
        const int32_t a = int16_t(-64 * elapsed);
        if (child) SetObjectAngleY(child, a);
        if (grandchild) SetObjectAngleY(grandchild, a);

        if (part == 1) {
            // The skull starts 8,000 before startZ and closes in by 16 per frame; at frame 250 it
            // is at startZ − 4000. After frame 500 it is no longer moved.
            if (elapsed <= 500) SetObjectPositionZ(g_skull, startZ - 16 * (500 - elapsed));
        } else if (elapsed < 700 && child) {
            // The drift adds to y on every pass and grows with time: at frame 80 a pass moves it
            // by −10.
            child->position.y += (-elapsed) >> 3;
        }

        const int32_t teeth = TeethFrame(elapsed);
        // Cells are gathered only when the frame changes.
        if (teeth != previousTeeth) {
            ShowTeeth(teeth);
            previousTeeth = teeth;
        }
        // The stamp's argument falls from 127 at frame 250, by one every 4 frames.
        if (part == 2 && elapsed > 250) PaintBloodStamp(SkullTexture(), g_blood, 127 - ((elapsed - 250) >> 2));

        RenderWithProjector(g_camera, g_projector);

        // While the projector is flown, an 80 x 50 view goes into the top-left corner. It takes
        // every fourth word of every fourth 320-word row, shifted down 12 bits.
        if (g_projectorLive)
            for (int i = 0; i < 50; i++)
                for (int j = 0; j < 80; j++)
                    OffscreenBuffer[320 * i + j] = uint8_t(int32_t(ShadowBuffer[320 * 4 * i + 4 * j]) >> 12);

        // FrameStamp counts 0..255, and the buffer is cleared when it returns to 0. A flown
        // projector holds it at 0 and clears every frame.
        const bool wrap = FrameStamp == 255 || g_projectorLive;
        FrameStamp = uint8_t(wrap ? 0 : FrameStamp + 1);
        Present(wrap);
    }

    if (part == 1) {
        CardFlyAwayB(uint32_t(s + 2));
    } else {
        ShatterPrepare(120, 1);
        ShatterRunOver(s + 2, g_musicPicture);
        ShatterRelease();
    }

    const int index2 = part == 2 ? 1 : 0;
    // Only a flown path is saved, under the name it would be played from.
    if (g_cameraLive) SaveMotionRecording(&g_cameraRecording, kCameraFiles[index2]);
    FreeMotionRecording(g_cameraRecording);
    if (g_projectorLive) SaveMotionRecording(&g_projectorRecording, kProjectorFiles[index2]);
    FreeMotionRecording(g_projectorRecording);

    if (part == 1) std::memset(VideoMemory(), 0, kPictureBytes);
    std::memset(OffscreenBuffer, 0, kOffscreenBytes);
}

void ShadowRelease() {
    DrawToScreen();
    DestroyWorld(g_camera);
    DestroyWorld(g_projector);
    g_camera = g_projector = nullptr;
    for (uint8_t** block :
         {&g_shadowTexture, &g_drill, &g_image, &g_cells, &g_shadowBlock, &g_teeth, &g_blood, &g_musicPicture}) {
        // The part-2 blocks may be null; every pointer is cleared either way.
        if (*block) MemFree(*block);
        *block = nullptr;
    }
    MemFree(g_projectedIndex);
    g_projectedIndex = nullptr;
    // The shared pointers into the freed blocks are cleared too.
    ShadowBuffer = nullptr;
    ProjectedCells = nullptr;
    FreeCollections(&g_tube);
    // The skull is detached from the tube before its own tree is freed.
    g_tube.child = nullptr;
    FreeObjectTree(g_skull);
    g_skull = nullptr;
    ResetPhongTextureCache();
}

Object* ShadowTube() { return &g_tube; }
Object* ShadowSkull() { return g_skull; }
World* ShadowCameraWorld() { return g_camera; }
World* ShadowProjectorWorld() { return g_projector; }
