/*
 * Runs a spring-and-mass cloth in an octagonal room with walls, a ground plane, a light and six
 * glowing lamps, and renders it under a played-back or recorded camera. ClothPrepare builds the
 * cloth mesh and room, pins nodes from a height file, loads every texture and picture, chains the
 * room objects under the cloth and creates the world. ClothRun waits for its sync point, then
 * steps the simulation, moves the camera, renders, and blends flash pictures on the beat. At the
 * end it flies the card away and frees the simulation. ClothRelease frees what remains, so the
 * order is Prepare, Run, Release, sharing the file-scope globals below.
 */
#include "positions/main/cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/card.h"
#include "engine/code_object.h"
#include "engine/exact.h"
#include "engine/object.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "positions/shared/effects.h"
#include "raster/perspective.h"
#include "raster/phong_texture.h"
#include "raster/sprite.h"
#include "raster/texture.h"
#include "show/clock.h"
#include "show/keyboard.h"

namespace {

// Size of each 8-bit texture loaded: cloth, walls, and the texture part of the floor file.
constexpr int32_t kTextureBytes = 65536;
constexpr int32_t kPaletteBlock = 768;
// Each flash file holds a palette block followed by 64000 picture bytes.
constexpr int32_t kFlashBytes = kPaletteBlock + 64000;
// Divided by kMotionSampleBytes, this gives the sample capacity of a new camera recording.
constexpr int32_t kRecordingBytes = 65536;
// Counted in frames of ClothRun's elapsed time; the camera still moves while the cloth waits.
constexpr int32_t kRestFrames = 90;  // the cloth hangs still this long

// One spring of a node: its neighbour's offset, rest length and stiffness.
struct Spring {
    int dq, dp;
    // Indexes the stiffness and rest-length arrays in ClothStep.
    int kind;  // 0 structural, 1 bend, 2 shear
};
// Four direct neighbours one step away, four neighbours two steps away and four diagonals,
// matching ClothStep's rest lengths 1, 2 and √2 on ClothInit's unit grid.
constexpr Spring kSprings[12] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},  {0, 1, 0},  {-2, 0, 1}, {2, 0, 1},
                                 {0, -2, 1}, {0, 2, 1}, {-1, -1, 2}, {1, -1, 2}, {-1, 1, 2}, {1, 1, 2}};

ClothVector Add(ClothVector a, ClothVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ClothVector Sub(ClothVector a, ClothVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ClothVector Mul(ClothVector a, float f) { return {a.x * f, a.y * f, a.z * f}; }
ClothVector Div(ClothVector a, float f) { return {a.x / f, a.y / f, a.z / f}; }

// Nearest integer, halves away from zero (without a library call: the mesh
// update rounds some two thousand values per step).
int32_t Nearest(double v) { return int32_t(v < 0 ? v - 0.5 : v + 0.5); }

// The room: the floor's centre and rim, then the upper rim of the walls.
constexpr int32_t kRim[8][2] = {{-400, -800}, {400, -800}, {800, -400}, {800, 400},
                                {400, 800},   {-400, 800}, {-800, 400}, {-800, -400}};
// Index 0 is the floor centre, 1..8 the floor rim at y = 180 and 9..16 the upper rim at y = −350;
// the floor uses the first 9 points, the walls all 17.
VectorLong g_roomPoints[17];
DefPolygon g_floorPolygons[8];
DefPolygon g_wallPolygons[16];
// One large triangle at the floor's height, drawn with RecordPlaneFill.
VectorLong g_groundPoints[3] = {{-3000, 180, -3000}, {3000, 180, -3000}, {0, 180, 5000}};
DefPolygon g_groundPolygon[1];
VectorLong g_lightPoint[1] = {{0, -500, 0}};
DefPolygon g_lightPolygon[1];
// A hexagon of lamps at y = −80, spun about Y by ClothRun.
VectorLong g_lampPoints[6] = {{-350, -80, -700}, {350, -80, -700}, {700, -80, 0},
                              {350, -80, 700},   {-350, -80, 700}, {-700, -80, 0}};
DefPolygon g_lampPolygons[6];

Material g_clothMaterial, g_floorMaterial, g_groundMaterial, g_lightMaterial, g_wallMaterial, g_lampMaterial;
Object g_cloth, g_floor, g_ground, g_light, g_walls, g_lamps;

// Allocated in ClothPrepare; freed at the end of ClothRun or, if the run never happened, in
// ClothRelease.
ClothSim* g_sim = nullptr;
// Unnormalised face normals, rewritten on every mesh update.
float g_faceNormals[kClothTriangles][3];
World* g_world = nullptr;
bool g_recording = false;
MotionRecording g_camera = {};
uint8_t* g_clothTexture = nullptr;
uint8_t* g_wallTexture = nullptr;
uint8_t* g_floorFile = nullptr;  // palette block, then the floor texture
uint8_t* g_flash[3] = {};        // palette block, then the picture
uint8_t* g_glow = nullptr;
uint8_t* g_phong = nullptr;

uint8_t* LoadEntry(const char* name, int32_t bytes) {
    auto* block = static_cast<uint8_t*>(MemAllocUntracked(size_t(bytes)));
    LoaderLoadPart(name, block, 0, uint32_t(bytes));
    return block;
}

void BuildRoom() {
    g_roomPoints[0] = {0, 180, 0};
    for (int i = 0; i < 8; i++) {
        g_roomPoints[1 + i] = {kRim[i][0], 180, kRim[i][1]};
        g_roomPoints[9 + i] = {kRim[i][0], -350, kRim[i][1]};
    }
    // The octagon covers the floor texture.
    for (int i = 0; i < 8; i++) {
        // a and b are consecutive rim points; for i = 7, b = (8 & 7) + 1 = 1, which closes the
        // octagon.
        const int32_t a = i + 1, b = ((i + 1) & 7) + 1;
        // Maps −800..800 to 0..256, e.g. x = −400 gives 400 × 4 / 25 = 64, and the centre gives
        // 128, matching the centre's {128, 128}.
        auto u = [](int32_t p) { return (g_roomPoints[p].x + 800) * 4 / 25; };
        auto v = [](int32_t p) { return (g_roomPoints[p].z + 800) * 4 / 25; };
        g_floorPolygons[i] = Triangle(0, a, b, 0, {{128, 128}, {u(a), v(a)}, {u(b), v(b)}});
    }
    // Even walls show the left half of the wall texture, odd walls the right.
    for (int j = 0; j < 8; j++) {
        const int32_t u0 = j % 2 ? 128 : 0, u1 = j % 2 ? 255 : 127;
        const int32_t next = (j + 1) & 7;
        // Each wall quad becomes two triangles between floor-rim point j + 1 and upper-rim point j
        // + 9 and their neighbours on the next wall.
        g_wallPolygons[2 * j] = Triangle(j + 1, j + 9, next + 9, 0, {{u0, 0}, {u0, 127}, {u1, 127}});
        g_wallPolygons[2 * j + 1] = Triangle(j + 1, next + 9, next + 1, 0, {{u0, 0}, {u1, 127}, {u1, 0}});
    }
    g_groundPolygon[0] = Triangle(0, 2, 1);
    g_lightPolygon[0] = PointPolygon(0);
    for (int i = 0; i < 6; i++) g_lampPolygons[i] = PointPolygon(i);
}

// (delta + 1) / 2 steps, then the render data.
void MeshUpdate(int32_t delta) {
    // Delta 1 or 2 gives one step and delta 3 gives two; delta 0 takes no step but still rebuilds
    // the render data.
    for (int32_t k = 0; k < (delta + 1) >> 1; k++) ClothStep(g_sim);
    ClothUpdateMesh(g_sim, &g_cloth, g_faceNormals);
}

// The sines are the engine's own, correctly rounded floats: the maths
// libraries' float sines differ in the last bit (glibc's here for about one
// argument in seventy), and the simulation carries such a bit on.
float Sine(float x) {
    float s, c;
    SinCosFloat(x, s, c);
    return s;
}

void Wind(float t) {
    // Only the four corners get a wind force along z, each at its own frequency; the force stays
    // stored until it is overwritten, and a pinned corner ignores it.
    ClothSetForce(g_sim, 0, 0, {0, 0, 0.06f * Sine(1.4f * t)});
    ClothSetForce(g_sim, 15, 0, {0, 0, 0.04f * Sine(1.3f * t)});
    ClothSetForce(g_sim, 0, 15, {0, 0, 0.04f * Sine(1.9f * t)});
    ClothSetForce(g_sim, 15, 15, {0, 0, 0.06f * Sine(t)});
}

}  // namespace

void ClothInit(ClothSim* sim) {
    // Zeroing clears velocities, forces and pinned flags before the defaults are set.
    std::memset(sim, 0, sizeof *sim);
    for (int row = 0; row < kClothSize; row++)
        for (int column = 0; column < kClothSize; column++)
            sim->positions[row * kClothSize + column] = {float(column - 8), float(row - 8), 0.0f};
    sim->structuralStiffness = 1.0f;
    sim->bendStiffness = 0.1f;
    sim->shearStiffness = 0.1f;
    sim->timeStep = 0.5f;
    sim->mass = 3.0f;
    sim->gravity = 0.0015f;
    sim->drag = 0.025f;
}

void ClothStep(ClothSim* sim) {
    const float stiffness[3] = {sim->structuralStiffness, sim->bendStiffness, sim->shearStiffness};
    const float rest[3] = {1.0f, 2.0f, std::sqrt(2.0f)};
    for (int q = 0; q < kClothSize; q++)
        for (int p = 0; p < kClothSize; p++) {
            const int n = q * kClothSize + p;
            // Copied first so that a pinned node keeps its position unchanged.
            sim->nextPositions[n] = sim->positions[n];
            if (sim->pinned[n]) continue;
            const ClothVector here = sim->positions[n];
            ClothVector f = {0, 0, 0};
            for (const Spring& s : kSprings) {
                const int nq = q + s.dq, np = p + s.dp;
                // Nodes on the edge simply have fewer springs.
                if (nq < 0 || nq >= kClothSize || np < 0 || np >= kClothSize) continue;
                const ClothVector d = Sub(sim->positions[nq * kClothSize + np], here);
                const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Hooke's law: the unit direction to the neighbour times the stretch (len − rest)
                // times the stiffness, so a stretched spring pulls the node toward its neighbour
                // and a compressed one pushes it away.
                f = Add(f, Mul(Mul(Div(d, len), len - rest[s.kind]), stiffness[s.kind]));
            }
            f = Add(f, sim->forces[n]);
            // Drag opposes velocity in proportion to it.
            f = Sub(f, Mul(sim->velocities[n], sim->drag));
            f = Div(f, sim->mass);
            // Gravity is added after the division by mass, so it acts as an acceleration along the
            // cloth's local z whatever the mass.
            f.z = f.z + sim->gravity;
            sim->velocities[n] = Add(sim->velocities[n], Mul(f, sim->timeStep));
            // The new velocity is used for the position (semi-implicit Euler).
            sim->nextPositions[n] = Add(sim->nextPositions[n], Mul(sim->velocities[n], sim->timeStep));
        }
    // Every node read the old positions during the sweep, so the order of visiting nodes does not
    // change the result.
    std::memcpy(sim->positions, sim->nextPositions, sizeof sim->positions);
}

void ClothSetForce(ClothSim* sim, int column, int row, ClothVector force) {
    sim->forces[row * kClothSize + column] = force;
}

void ClothPin(ClothSim* sim, int column, int row) { sim->pinned[row * kClothSize + column] = 1; }

void ClothSetPosition(ClothSim* sim, int column, int row, ClothVector position) {
    sim->positions[row * kClothSize + column] = position;
}

void ClothPinFromHeights(ClothSim* sim, const uint8_t* heights) {
    for (int row = 0; row < kClothSize; row++)
        for (int column = 0; column < kClothSize; column++) {
            // One byte per node; a space leaves the node free, and any other code pins it at depth
            // (32 − code) / 20, e.g. '0' (48) gives −0.8.
            const uint8_t code = heights[row * kClothSize + column];
            if (code == ' ') continue;
            ClothPin(sim, column, row);
            ClothSetPosition(sim, column, row, {float(column - 8), float(row - 8), float(32 - int(code)) / 20.0f});
        }
}

void ClothBuildTriangles(Object* cloth) {
    DefPolygon* out = cloth->Polygon_Collection.p;
    for (int k = 0; k < kClothSize - 1; k++)
        for (int r = 0; r < kClothSize - 1; r++) {
            // Texture coordinates spread over 0..255 in sixteenths, e.g. r = 1 gives 15.
            const int32_t ua = r * 255 / 16, ub = (r + 1) * 255 / 16;
            const int32_t va = k * 255 / 16, vb = (k + 1) * 255 / 16;
            // n is the top-left node of a cell; n + 1 is to its right, n + 16 below it and n + 17
            // below-right.
            const int32_t n = kClothSize * k + r;
            *out++ = Triangle(n, n + 1, n + 16, 0, {{ua, va}, {ub, va}, {ua, vb}});
            *out++ = Triangle(n + 1, n + 17, n + 16, 0, {{ub, va}, {ub, vb}, {ua, vb}});
        }
}

void ClothUpdateMesh(const ClothSim* sim, Object* cloth, float (*faceNormals)[3]) {
    VectorLong* points = cloth->Point_Collection.v;
    float sums[kClothNodes][3];
    for (int n = 0; n < kClothNodes; n++) {
        const ClothVector& c = sim->positions[n];
        // 512 × 0.0625 = 32 mesh units per grid unit, e.g. x = −8 becomes −256.
        points[n] = {Nearest(c.x * 512 * 0.0625), Nearest(c.y * 512 * 0.0625), Nearest(c.z * 512 * 0.0625)};
        sums[n][0] = sums[n][1] = sums[n][2] = 0.0f;
    }
    const DefPolygon* polygons = cloth->Polygon_Collection.p;
    VectorLong* normals = cloth->Normal_Collection.v;
    for (int t = 0; t < kClothTriangles; t++) {
        const VectorLong& v0 = points[polygons[t].point[0]];
        const VectorLong& v1 = points[polygons[t].point[1]];
        const VectorLong& v2 = points[polygons[t].point[2]];
        const float e1[3] = {float(v1.x - v0.x), float(v1.y - v0.y), float(v1.z - v0.z)};
        const float e2[3] = {float(v2.x - v0.x), float(v2.y - v0.y), float(v2.z - v0.z)};
        // Cross product e1 × e2, left unnormalised, so larger triangles weigh more in the corner
        // sums.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        std::memcpy(faceNormals[t], n, sizeof n);
        // Scaled by 255 without normalising.
        normals[t] = {Nearest(255.0 * n[0]), Nearest(255.0 * n[1]), Nearest(255.0 * n[2])};
        // Each triangle adds its normal to its three corners; normalising the sums below gives
        // area-weighted vertex normals.
        for (int k = 0; k < 3; k++)
            for (int a = 0; a < 3; a++) sums[polygons[t].point[k]][a] += n[a];
    }
    VectorLong* corners = cloth->CornerNormal_Collection.v;
    for (int i = 0; i < kClothNodes; i++) {
        const float length = std::sqrt(sums[i][0] * sums[i][0] + sums[i][1] * sums[i][1] + sums[i][2] * sums[i][2]);
        // A node whose triangles have all collapsed keeps facing along z.
        corners[i] = length > 0 ? VectorLong{Nearest(sums[i][0] / length * 255), Nearest(sums[i][1] / length * 255),
                                             Nearest(sums[i][2] / length * 255)}
                                : VectorLong{0, 0, 255};
    }
    // Bounds must follow the moved points.
    ComputeObjectBounds(cloth);
}

// Before prepare and after release, the cloth and lamps come back null; the simulation pointer is
// also null once a run has finished.
ClothView ClothCurrent() { return {g_world, g_world ? &g_cloth : nullptr, g_world ? &g_lamps : nullptr, g_sim}; }

void ClothPrepare(int32_t recordingSelector) {
    // Selector 4 records the camera; any other value plays cl_cam1.rec back.
    g_recording = recordingSelector == 4;
    g_cloth = CodeObject(kClothNodes, nullptr, kClothTriangles, nullptr, 1, &g_clothMaterial,
                         O1F_ZNormals | O1F_NoBackSideCull | O1F_SortMaxPoint | O1F_XYCornerNormals);
    // The counts are set before AllocateCollections: one normal per triangle and one corner normal
    // per node.
    g_cloth.Normal_Collection.n = kClothTriangles;
    g_cloth.CornerNormal_Collection.n = kClothNodes;
    AllocateCollections(&g_cloth);
    ClothBuildTriangles(&g_cloth);

    g_sim = static_cast<ClothSim*>(MemAllocUntracked(sizeof(ClothSim)));
    ClothInit(g_sim);
    uint8_t heights[kClothNodes];
    LoaderLoadPart("cl_heigh.raw", heights, 0, kClothNodes);
    ClothPinFromHeights(g_sim, heights);
    // Overrides ClothInit's defaults: a longer time step (0.99), a lighter mass (2) and less drag
    // (0.02).
    g_sim->structuralStiffness = 1.0f;
    g_sim->bendStiffness = 0.1f;
    g_sim->shearStiffness = 0.1f;
    g_sim->timeStep = 0.99f;
    g_sim->mass = 2.0f;
    g_sim->gravity = 0.0015f;
    g_sim->drag = 0.02f;

    // Row 0 darkens the floor's colours (64..127) to black for the shadow and
    // leaves every other colour as it is.
    for (int k = 0; k < 256; k++) BlendTable[k] = uint8_t(k < 64 || k > 127 ? k : 0);
    g_phong = MakePhongTexture(1.0, 48, 127, 128.0, 0, 128, 256);

    g_clothTexture = LoadEntry("cl_cloth.raw", kTextureBytes);
    g_clothMaterial = SceneMaterial(ShadowPhongTextureFill, g_clothTexture);
    g_clothMaterial.secondTexture = g_phong;
    g_wallTexture = LoadEntry("cl_walls.raw", kTextureBytes);
    g_floorFile = LoadEntry("cl_floor.raw", kPaletteBlock + kTextureBytes);
    static const char* const kFlashNames[3] = {"vectors.raw", "burns.raw", "flesh.raw"};
    for (int k = 0; k < 3; k++) {
        g_flash[k] = LoadEntry(kFlashNames[k], kFlashBytes);
        // Only the picture bytes are doubled, wrapping in 8 bits (100 → 200, 200 → 144); the
        // palette block is left as loaded.
        for (int i = kPaletteBlock; i < kFlashBytes; i++) g_flash[k][i] = uint8_t(g_flash[k][i] * 2);
    }

    g_floorMaterial = SceneMaterial(PerspectiveTextureFill, g_floorFile + kPaletteBlock);
    g_wallMaterial = SceneMaterial(PerspectiveTextureFill, g_wallTexture);
    g_groundMaterial = SceneMaterial(RecordPlaneFill, nullptr);
    g_lightMaterial = SceneMaterial(RecordLightFill, nullptr);
    g_lightMaterial.optionWord = 1;
    g_glow = LoadEntry("su_star.raw", 4096);
    // Halves each glow byte and lifts it by 64, so 0..255 becomes 64..191.
    for (int i = 0; i < 4096; i++) g_glow[i] = uint8_t((g_glow[i] >> 1) + 64);
    g_lampMaterial = SceneMaterial(GlowSpriteFill, g_glow);
    g_lampMaterial.optionWord = 1;

    SetObjectPosition(&g_cloth, 0, 0, 0);
    // The cloth is tilted by −1024 about X and the floor by +1024.
    SetObjectAngleX(&g_cloth, -1024);
    SetObjectAngleZ(&g_cloth, 0);

    BuildRoom();
    g_floor =
        CodeObject(9, g_roomPoints, 8, g_floorPolygons, 1, &g_floorMaterial, O1F_SortMaxPoint | OBJ_BiasBackwards);
    g_ground = CodeObject(3, g_groundPoints, 1, g_groundPolygon, 1, &g_groundMaterial,
                          O1F_ZNormals | O1F_NoBackSideCull | O1F_SortMaxPoint | OBJ_BiasBackwards);
    g_light = CodeObject(1, g_lightPoint, 1, g_lightPolygon, 1, &g_lightMaterial,
                         O1F_NoBackSideCull | O1F_SortMaxPoint | O1F_NoViewConeTest | OBJ_BiasBackwards);
    g_walls =
        CodeObject(17, g_roomPoints, 16, g_wallPolygons, 1, &g_wallMaterial, O1F_SortMaxPoint | OBJ_BiasBackwards);
    g_lamps = CodeObject(6, g_lampPoints, 6, g_lampPolygons, 1, &g_lampMaterial,
                         O1F_NoBackSideCull | O1F_SortMidPoint | O1F_NoViewConeTest | OBJ_BiasForwards);
    // Only the cloth is added to the world; the floor, ground, light, walls and lamps are reached
    // through this child chain.
    g_cloth.child = &g_floor;
    g_floor.child = &g_ground;
    g_ground.child = &g_light;
    g_light.child = &g_walls;
    g_walls.child = &g_lamps;
    SetObjectAngleX(&g_floor, 1024);

    if (g_recording) {
        // While recording, the cloth and floor switch to affine texture fills.
        g_camera = EmptyMotionRecording(kRecordingBytes / kMotionSampleBytes);
        g_clothMaterial.filler = AffineTextureFill;
        g_floorMaterial.filler = AffineTextureFill;
        g_walls.flags |= O1F_RelMapCoords;
    } else {
        g_camera = LoadMotionRecording("cl_cam1.rec");
    }

    // The title flies in under the previous position's palette.
    uint8_t* title = LoadEntry("cl_pic.raw", 64000);
    CardFlipToPicture(title);
    MemFreeUntracked(title);

    Palette palette;
    LoaderLoadPart("cl_pal.col", palette, 0, 768);
    SetPalette(palette);

    g_world = CreateWorld(30, 1900, 2700, 2700);
    SetCameraPosition(g_world, 0, 0, 0);
    SetCameraAngles(g_world, 0, 0);
    // The camera starts 500 units back along z, facing the cloth at the origin.
    MoveCameraZ(g_world, -500);
    AddObject(g_world, &g_cloth);
    ComputeWorldBounds(g_world);
    SetClipType(g_world, 3);
    UseOffscreenBuffer();
}

void ClothRun(int32_t s) {
    // Both counters restart, so playback and recording begin at the first sample.
    g_camera.frameIndex = 0;
    g_camera.recordedCount = 0;
    // This orbit state is used only when recording.
    OrbitStateA orbit = {3096, 0, 0, 370};
    // One step and a mesh rebuild, so the cloth has points and normals before the first frame.
    MeshUpdate(1);

    while (SyncAdvance() <= uint32_t(s)) CheckAbort();
    FrameCounterResync();
    const uint32_t start = FrameCounter;
    int32_t previous = 0;
    float t = 0;
    while (SyncAdvance() <= uint32_t(s) + 1) {
        // delta can be 0 when no frame has passed since the last loop.
        const int32_t elapsed = int32_t(FrameCounter - start), delta = elapsed - previous;
        previous = elapsed;
        CheckAbort();
        g_camera.frameIndex = elapsed;
        if (g_recording) {
            const VectorLong at = GetObjectPosition(&g_cloth);
            FlyOrbitA(&orbit, delta, at.x, at.y, at.z, g_world, 6 * delta, 6 * delta);
            CaptureMotionSample(g_world, &g_camera);
        } else {
            PlayMotionSample(g_world, &g_camera);
            // The cloth moves only during playback, and only after the rest period.
            if (elapsed > kRestFrames) MeshUpdate(delta);
        }
        // The lamps turn 5 units per frame, wrapped to 16 bits, e.g. elapsed 100 gives −500 &
        // 0xFFFF = 65036.
        SetObjectAngleY(&g_lamps, (-5 * elapsed) & 0xFFFF);
        RenderWorld(g_world);

        // Three pictures brighten the scene on the beat, each strongly for
        // three rows, then fading over the rest of its sixteen.
        const uint32_t row = RowClock;
        const uint32_t q = row >> 4;
        // Example: rows 48..95 pick flashes 0..2; within each group of 16, rows 0..2 give shift 0,
        // row 3 gives 1 and row 15 gives 13.
        const int shift = std::max(int(row & 15) - 2, 0);
        if (q >= 3 && q <= 5) BlendPicture(g_flash[q - 3] + kPaletteBlock, OffscreenBuffer, shift, 64);
        PresentAndClear();

        Wind(t);
        // t is updated after Wind, so each frame's wind uses the previous frame's time and the
        // first frame uses 0.
        t = float(elapsed) * 0.02f;
    }
    // Saved before the recording's buffer is freed on the next line.
    if (g_recording) SaveMotionRecording(&g_camera, "cl_cam1.rec");
    FreeMotionRecording(g_camera);

    CardFly(uint32_t(s) + 2, 0, -2, 0, 15, 0, 0);
    // Clears both the screen and the offscreen buffer after the card leaves.
    ClearBytes(VideoMemory(), 64000);
    ClearBytes(OffscreenBuffer, 65536);
    MemFreeUntracked(g_sim);
    g_sim = nullptr;
}

void ClothRelease() {
    MemFreeUntracked(g_glow);
    g_glow = nullptr;
    FreeCollections(&g_cloth);
    if (g_world) DestroyWorld(g_world);
    g_world = nullptr;
    for (uint8_t** block : {&g_clothTexture, &g_wallTexture, &g_floorFile, &g_flash[0], &g_flash[1], &g_flash[2]}) {
        MemFreeUntracked(*block);
        *block = nullptr;
    }
    // The phong texture is freed with MemFree, unlike the other blocks, which use
    // MemFreeUntracked.
    MemFree(g_phong);
    g_phong = nullptr;
    // A prepare whose run was skipped leaves its simulation behind.
    MemFreeUntracked(g_sim);
    g_sim = nullptr;
    FreeMotionRecording(g_camera);
}
