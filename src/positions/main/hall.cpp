/*
 * Builds and plays the hall: one octagonal tube with two irises and a wall door is built in code
 * and shown six times round a ring, by shallow copies sharing its arrays, beside a sculpture of
 * cones carrying a vase carrying a barrel. HallPrepare makes textures, tables, seven materials,
 * the objects and the world. HallRun plays two phases on the sync beats: outside until the wall
 * door has opened and shut, then inside, showing only the two tubes the camera faces most, with
 * the vase showing a picture rendered from the first of them. The camera is replayed, or flown by
 * keyboard and captured when the selector is 5, and HallRelease frees and resets g_scene and
 * g_view.
 */
#include "positions/main/hall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/palette.h"
#include "display/picture.h"
#include "display/vga.h"
#include "engine/card.h"
#include "engine/code_object.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "positions/main/relief_fill.h"
#include "raster/effect.h"
#include "raster/perspective.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

// Indexed by a pixel's low seven bits. Values below 64 give 0; the rest are raised by 32 or 52 and
// capped at 127, so 80 gives 112 in the first table and 127 in the second.
uint8_t HallLineBrightening1[128], HallLineBrightening2[128];

namespace {

// Material slots 0..6 are the relief band, tube ends, vase and barrel ends, tube walls, cones,
// door and irises, and vase picture.
constexpr int kMaterials = 7;
constexpr int32_t kRecordingBytes = 131072;
constexpr int32_t kPictureBytes = 65536;

// The two hexagonal cones, tip to tip along y.
VectorLong g_conePoints[14] = {{0, -260, 0},      {-64, -1790, -128}, {64, -1790, -128}, {128, -1790, 0},
                               {64, -1790, 128},  {-64, -1790, 128},  {-128, -1790, 0},  {0, 260, 0},
                               {-64, 1790, -128}, {64, 1790, -128},   {128, 1790, 0},    {64, 1790, 128},
                               {-64, 1790, 128},  {-128, 1790, 0}};
DefPolygon g_conePolygons[12];
VectorLong g_coneNormals[12];
VectorLong g_coneCornerNormals[14];

// HallPrepare allocates every block. All but the three phong textures come from the untracked
// allocator, and HallRelease frees each with the matching call.
struct HallBuffers {
    uint8_t* heightMap;  // the map and a copy behind it (65536 bytes)
    uint8_t* vasePicture;
    uint8_t* endTexture;
    uint8_t* reliefColour;
    uint8_t* doorTexture;
    uint8_t* reliefBlock;
    uint8_t* wallTexture;
    int32_t* bumpOffsets;
    uint8_t* reliefPhong;
    uint8_t* conePhong;
    uint8_t* vaseEndPhong;
    uint8_t* vaseLight;
};

// Reset at both prepare and release, so no value survives from one showing to the next.
struct HallScene {
    bool recording;
    HallBuffers b;
    Material materials[kMaterials];
    Object tubeTemplate, cones, vase, barrel;
    MotionRecording sample;
    // Recording mode: each free-flight variant's rates, the orbit and the glide.
    int32_t rates[2][4];
    OrbitStateA orbit;
    int32_t glide;
    bool glideArmed;
    VectorLong glideFrom, glideTo;
    AngleTriple glideFromAngles, glideToAngles;
    // The scan line.
    int32_t waveP[256], waveQ[256], column[200];
    uint8_t saved[200][4];
};

HallScene g_scene = {};
HallView g_view = {};

// Packs two angles into one word, x in the low half and y in the high half; PackXY(-256, 0) is
// 0x0000FF00.
int32_t PackXY(int32_t x, int32_t y) { return int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16); }

// An object of the scene's material table whose arrays AllocateCollections makes.
Object NewObject(int32_t points, int32_t polygons, int32_t normals, int32_t cornerNormals, uint32_t flags) {
    // The arrays are null here; the normal counts are stored too, for the builders'
    // AllocateCollections.
    Object o = CodeObject(points, nullptr, polygons, nullptr, kMaterials, g_scene.materials, flags);
    o.Normal_Collection.n = normals;
    o.CornerNormal_Collection.n = cornerNormals;
    return o;
}

// Gives the wall v for segment m and corner side x (0 or 1). Segments 0, 1, 6 and 7 count up and
// 2..5 count down, both modulo 4: m 1 gives 64 then 128, and m 2 gives 128 then 64.
int32_t WallV(int32_t m, int32_t x) { return m <= 1 || m >= 6 ? 64 * ((m + x) & 3) : 64 * ((8 - m - x) & 3); }

// The ring of eight points (a, a', b, b') of band j, segment m, as the
// tube, vase and barrel number them.
struct Quad {
    int32_t a, a1, b, b1;
};
// Ring points are numbered 8 per band, so segment 7 wraps to the band's first point: j 1, m 7
// gives a 15, a' 8, b 23 and b' 16.
Quad BandQuad(int32_t j, int32_t m) {
    const int32_t a = 8 * j + m, a1 = 8 * j + ((m + 1) & 7);
    return {a, a1, a + 8, a1 + 8};
}

// Needs all six ring entries set, so HallPrepare must have finished.
void SetRingFlags(uint32_t bits, bool on) {
    for (Object* o : g_view.ring) o->flags = on ? o->flags | bits : o->flags & ~bits;
}

// The copies share the tube's point array, so moving a point through TubePoint moves it in all six
// tubes.
Object* Tube() { return g_view.ring[0]; }
VectorLong& TubePoint(int i) { return Tube()->Point_Collection.v[i]; }

// Materials 1 and 3 are the tube ends and walls; RenderVaseView switches them to the affine filler
// for the vase picture.
void UseTubeFillers(FillFunction fill) {
    g_scene.materials[1].filler = fill;
    g_scene.materials[3].filler = fill;
}

// Phase two begins in rolling free flight, because HallRun arms the glide. Right shift while armed
// starts a glide into the orbit, after which the camera orbits the cones until space arms free
// flight again.
void RecordingPhaseTwo(int32_t dt, World* world) {
    HallScene& h = g_scene;
    if (SpaceState) h.glideArmed = true;
    if (h.glideArmed && RightShiftState) {
        h.glideFrom = GetCameraPosition(world);
        h.glideFromAngles = GetCameraAngles(world);
        // The pose the orbit would give now, without moving it on.
        OrbitStateA probe = h.orbit;
        // The probe flight's effect on OrbitVelocityA is undone, so only the probe moves.
        const OrbitVelocitiesA velocities = OrbitVelocityA;
        const VectorLong c = GetObjectPosition(&h.cones);
        FlyOrbitA(&probe, 0, c.x, c.y, c.z, world, 24, 24);
        OrbitVelocityA = velocities;
        h.glideTo = GetCameraPosition(world);
        h.glideToAngles = GetCameraAngles(world);
        // The probe left the camera at the target pose, so the start pose is put back before the
        // first blend.
        SetCameraPosition(world, h.glideFrom.x, h.glideFrom.y, h.glideFrom.z);
        SetCameraAngles(world, PackXY(h.glideFromAngles.x, h.glideFromAngles.y), h.glideFromAngles.z);
        h.glide = 256;
        h.glideArmed = false;
    }
    if (h.glide) {
        // The glide falls by 2 a frame, so at one frame per pass it lasts 128 passes. m is the
        // start pose's weight: 256 at the start and 0 on arrival.
        const int32_t m = std::max(h.glide - 2 * dt, 0);
        auto mix = [m](int32_t to, int32_t from) { return (to * (256 - m) + from * m) >> 8; };
        SetCameraPosition(world, mix(h.glideTo.x, h.glideFrom.x), mix(h.glideTo.y, h.glideFrom.y),
                          mix(h.glideTo.z, h.glideFrom.z));
        SetCameraAngles(world,
                        PackXY(mix(uint16_t(h.glideToAngles.x), uint16_t(h.glideFromAngles.x)),
                               mix(uint16_t(h.glideToAngles.y), uint16_t(h.glideFromAngles.y))),
                        mix(uint16_t(h.glideToAngles.z), uint16_t(h.glideFromAngles.z)));
        h.glide = m;
    } else if (h.glideArmed) {
        // Rolling free flight at twice the frame delta.
        HallFreeFlight(2, 2 * dt, world, 8, 6);
    } else {
        const VectorLong c = GetObjectPosition(&h.cones);
        FlyOrbitA(&h.orbit, dt, c.x, c.y, c.z, world, 24, 24);
    }
}

// The iris of the door centres from, weight Sin512(n) towards the rim points.
void MoveIris(int32_t& counter, int32_t dt, int32_t centres, int32_t rim, int32_t z) {
    // A counter of 0 leaves the iris at rest. Otherwise it falls by dt and stops at 0, and each
    // pass places the eight centre points between the fixed centre at z and the eight rim points.
    if (!counter) return;
    const int32_t n = std::max(counter - dt, 0);
    for (int i = 0; i < 8; i++) TubePoint(centres + i) = LerpVector({0, 0, z}, TubePoint(rim + i), Sin512(n));
    counter = n;
}

// theta turns the camera's bearing from the best tube, at 2048 / π units per radian, into the
// vase's turn. The camera then sits at that tube's centre with its roll cleared while the world is
// drawn into vasePicture; afterwards the target, fillers and pose are restored. Recording mode
// keeps the affine fillers, because HallPrepare chose them there.
void RenderVaseView(World* world, VectorLong v) {
    const VectorLong b = g_view.ring[g_view.best]->position;
    const int32_t theta = int32_t(std::lround(std::atan2(double(v.z - b.z), double(v.x - b.x)) * 2048.0 / M_PI));
    SetObjectAngles(&g_scene.vase, PackXY(1024, (1400 - theta) & 0xFFFF), 0);
    const AngleTriple angles = GetCameraAngles(world);
    SetCameraPosition(world, b.x, b.y, b.z);
    SetCameraAngles(world, PackXY(angles.x, angles.y), 0);
    UseTubeFillers(AffineTextureFill);
    uint8_t* const drawing = DrawingTarget;
    DrawingTarget = g_scene.b.vasePicture;
    RenderWorld(world);
    if (!g_scene.recording) UseTubeFillers(PerspectiveTextureFill);
    DrawingTarget = drawing;
    SetCameraPosition(world, v.x, v.y, v.z);
    SetCameraAngles(world, PackXY(angles.x, angles.y), angles.z);
}

uint8_t* Alloc(size_t bytes) { return static_cast<uint8_t*>(MemAllocUntracked(uint32_t(bytes))); }

}  // namespace

// Variant 2 rolls with the side key and keeps rates[1]. Any other variant strafes with it, keeps
// rates[0] and sets the roll to the yaw rate itself rather than to an accumulated angle. A rate of
// 256 with dt 1 and turn 16 changes the angle by 16.
void HallFreeFlight(int variant, int32_t dt, World* world, int32_t turn, int32_t move) {
    const bool roll = variant == 2;
    int32_t* r = g_scene.rates[roll ? 1 : 0];
    const int axis[4] = {-KeyAxis(0), KeyAxis(1), -KeyAxis(3), KeyAxis(2)};  // pitch, yaw, side or roll, forward
    for (int i = 0; i < 4; i++) r[i] = StepFlightVelocity(r[i], axis[i], dt, 2 * dt, 256);
    AngleTriple a = GetCameraAngles(world);
    const int32_t x = a.x - ((dt * r[0] * turn) >> 8), y = a.y - ((dt * r[1] * turn) >> 8);
    const int32_t z = roll ? a.z - ((dt * r[2] * turn) >> 8) : r[1];
    SetCameraAngles(world, PackXY(x, y), z);
    MoveCameraZ(world, (dt * r[3] * move) >> 8);
    if (!roll) MoveCameraX(world, (dt * r[2] * move) >> 8);
}

const HallView& HallState() { return g_view; }

// w is on a 0..256 scale: 0 gives p and 256 gives q. For example, p.x 0, q.x 1000 and w 64 give
// 250.
VectorLong LerpVector(VectorLong p, VectorLong q, int32_t w) {
    return {(p.x * (256 - w) + q.x * w) >> 8, (p.y * (256 - w) + q.y * w) >> 8, (p.z * (256 - w) + q.z * w) >> 8};
}

// Each point sums the face normals, built at 256.0, of the triangles that use it, then scales the
// sum to length. The search runs over every polygon for each point.
void ComputeCornerNormals(Object* object, double length) {
    const VectorLong* points = object->Point_Collection.v;
    for (int32_t i = 0; i < object->Point_Collection.n; i++) {
        VectorLong s = {0, 0, 0};
        for (int32_t j = 0; j < object->Polygon_Collection.n; j++) {
            const DefPolygon& d = object->Polygon_Collection.p[j];
            if (d.point[0] != i && d.point[1] != i && d.point[2] != i) continue;
            s = AddVector(s, FaceNormal(points[d.point[0]], points[d.point[1]], points[d.point[2]], 256.0));
        }
        const int32_t squares = int32_t(uint32_t(s.x * s.x) + uint32_t(s.y * s.y) + uint32_t(s.z * s.z));
        const double l = std::sqrt(double(squares));
        VectorLong& n = object->CornerNormal_Collection.v[i];
        // A point of no triangle (or of opposing ones only) keeps no direction.
        n = l > 0 ? VectorLong{TruncateToInt32(length * s.x / l), TruncateToInt32(length * s.y / l),
                               TruncateToInt32(length * s.z / l)}
                  : VectorLong{0, 0, 0};
    }
}

// Points 0..63 are eight rings of eight, with z from -896 to 896 in steps of 256; 64..79 are the
// near and far skirts, 80..95 the iris centres, and 96 and 97 the door points, copied from 10 and
// 19. The 176 triangles are 112 for seven bands, 32 for the skirts and 32 for the irises, matching
// the counts HallPrepare gives NewObject.
void BuildHallTube(Object* o) {
    AllocateCollections(o);
    VectorLong* p = o->Point_Collection.v;
    for (int j = 0; j < 8; j++) {
        const int32_t r = Sin512(16 + 32 * j);
        for (int k = 0; k < 8; k++)
            p[8 * j + k] = {(r * 2 * Cos512(64 * k)) >> 7, (r * 2 * Sin512(64 * k)) >> 7, -896 + 256 * j};
    }
    const double a = 341 * 2 * M_PI / 4096, c = std::cos(a), s = std::sin(a);
    for (int k = 0; k < 8; k++) {
        const VectorLong n = p[k], f = p[56 + k];
        // Each skirt ring is an end ring with x scaled by the cosine of that angle and z moved out
        // by 910 plus x times its sine.
        p[64 + k] = {TruncateToInt32(n.x * c), n.y, TruncateToInt32((n.z - 910) - n.x * s)};
        p[72 + k] = {TruncateToInt32(f.x * c), f.y, TruncateToInt32((f.z + 910) + f.x * s)};
        p[80 + k] = {0, 0, -896};
        p[88 + k] = {0, 0, 896};
    }
    p[96] = p[10];
    p[97] = p[19];

    DefPolygon* t = o->Polygon_Collection.p;
    int n = 0;
    for (int l = 0; l < 7; l++)
        for (int m = 0; m < 8; m++) {
            const Quad q = BandQuad(l, m);
            const int32_t u0 = 51 * l - 51, u1 = 51 * l, va = WallV(m, 0), vb = WallV(m, 1);
            const int32_t material = l >= 1 && l <= 5 ? 3 : 1;
            // Band 1, segment 2 is the wall door. Its points a and b' are 10 and 19, replaced here
            // by 96 and 97, which HallRun moves to open it.
            const bool door = l == 1 && m == 2;
            t[n++] = Triangle(door ? 96 : q.a, q.a1, q.b1, material, {{u0, va}, {u0, vb}, {u1, vb}});
            t[n++] = Triangle(q.a, door ? 97 : q.b1, q.b, material, {{u0, va}, {u1, vb}, {u1, va}});
        }
    for (int s8 = 0; s8 < 8; s8++) {
        const int32_t tt = (s8 + 1) & 7, h = 32 * s8, f = 32 * s8 + 32;
        t[n++] = Triangle(s8, 64 + s8, tt, 1, {{h, 0}, {h, 64}, {f, 0}});
        t[n++] = Triangle(64 + s8, 64 + tt, tt, 1, {{h, 64}, {f, 64}, {f, 0}});
        t[n++] = Triangle(56 + s8, 56 + tt, 72 + tt, 1, {{h, 0}, {f, 0}, {f, 64}});
        t[n++] = Triangle(56 + s8, 72 + tt, 72 + s8, 1, {{h, 0}, {f, 64}, {h, 64}});
    }
    // Each iris triangle is emitted twice with opposite winding, so it shows from both sides. Each
    // wedge has its own centre point, so the eight can move separately.
    for (int rim : {0, 56}) {
        const int32_t centre = rim == 0 ? 80 : 88;
        for (int i = 0; i < 8; i++) {
            const int32_t i1 = (i + 1) & 7;
            const int32_t e0u = (Cos512(64 * i) + 256) >> 3, e0v = (Sin512(64 * i) + 256) >> 3;
            const int32_t e1u = (Cos512(64 * (i + 1)) + 256) >> 3, e1v = (Sin512(64 * (i + 1)) + 256) >> 3;
            t[n++] = Triangle(rim + i, centre + i, rim + i1, 5, {{e0u, e0v}, {32, 32}, {e1u, e1v}});
            t[n++] = Triangle(rim + i, rim + i1, centre + i, 5, {{e0u, e0v}, {e1u, e1v}, {32, 32}});
        }
    }
}

// Nine rings of eight points (72) and eight bands of 16 triangles (128). The radius is kept at
// least 20; bands 1..6 use the picture material 6 and the end bands use the phong material 2.
void BuildVase(Object* o) {
    AllocateCollections(o);
    VectorLong* p = o->Point_Collection.v;
    for (int j = 0; j < 9; j++) {
        const int32_t r = std::max(Sin512(32 * j), 20);
        for (int k = 0; k < 8; k++)
            p[8 * j + k] = {(r * Cos512(64 * k)) >> 8, (r * Sin512(64 * k)) >> 8, -256 + 64 * j};
    }
    DefPolygon* t = o->Polygon_Collection.p;
    int n = 0;
    for (int j = 0; j < 8; j++)
        for (int e = 0; e < 8; e++) {
            const Quad q = BandQuad(j, e);
            const int32_t uL = 32 * e, uR = 32 * e + 32, vT = 33 * j - 33, vB = 33 * j;
            const int32_t material = j >= 1 && j <= 6 ? 6 : 2;
            t[n++] = Triangle(q.a, q.a1, q.b1, material, {{uL, vT}, {uR, vT}, {uR, vB}});
            t[n++] = Triangle(q.a, q.b1, q.b, material, {{uL, vT}, {uR, vB}, {uL, vB}});
        }
    ComputeCornerNormals(o, 256.0);
}

// Ring 4 takes Sin512(112), the same radius as ring 3 (16 + 32 · 3), so the middle band, from z
// -128 to 128, is a straight cylinder carrying the relief material 0. Each triangle gets its own
// normal slot, the 112 that ComputeFaceNormals fills.
void BuildBarrel(Object* o) {
    AllocateCollections(o);
    static const int32_t kZ[8] = {-255, -213, -171, -128, 128, 171, 213, 255};
    VectorLong* p = o->Point_Collection.v;
    for (int i = 0; i < 8; i++) {
        const int32_t r = i == 4 ? Sin512(112) : Sin512(16 + 32 * i);
        for (int k = 0; k < 8; k++) p[8 * i + k] = {(r * Cos512(64 * k)) >> 8, (r * Sin512(64 * k)) >> 8, kZ[i]};
    }
    DefPolygon* t = o->Polygon_Collection.p;
    int n = 0;
    for (int j = 0; j < 7; j++)
        for (int s = 0; s < 8; s++) {
            const Quad q = BandQuad(j, s);
            const int32_t u0 = 64 * s, u1 = 64 * s + 64, material = j == 3 ? 0 : 2;
            t[n] = Triangle(q.a, q.a1, q.b1, material, {{u0, 2}, {u1, 2}, {u1, 125}});
            t[n].normal = n;
            n++;
            t[n] = Triangle(q.a, q.b1, q.b, material, {{u0, 2}, {u1, 125}, {u0, 125}});
            t[n].normal = n;
            n++;
        }
    ComputeFaceNormals(o, 65536.0);
    ComputeCornerNormals(o, 256.0);
}

// Makes a shallow copy that shares the original's point, polygon and normal arrays, which is why
// HallRelease frees those arrays through ring[0] only. next is cleared so the copy is linked into
// the world on its own.
Object* CloneObject(World* world, const Object* object, VectorLong position, AngleTriple angles) {
    auto* copy = static_cast<Object*>(MemAllocUntracked(sizeof(Object)));
    std::memcpy(static_cast<void*>(copy), object, sizeof(Object));
    copy->next = nullptr;
    SetObjectPosition(copy, position.x, position.y, position.z);
    SetObjectAngles(copy, PackXY(angles.x, angles.y), angles.z);
    AddObject(world, copy);
    return copy;
}

// Unlike the end scene's table, the lower clamp here is 4. Colour 70 in row 0 gives 64 + 4 = 68,
// and row 64 is the identity.
void BuildHallTables() {
    for (int i = 0; i < 128; i++)
        for (int k = 0; k < 256; k++)
            BlendTable[i * 256 + k] = uint8_t(32 * (k >> 5) + std::clamp((k & 31) + i / 4 - 16, 4, 31));
    for (int p = 0; p < 128; p++) {
        HallLineBrightening1[p] = uint8_t(p < 64 ? 0 : std::min(p + 32, 127));
        HallLineBrightening2[p] = uint8_t(p < 64 ? 0 : std::min(p + 52, 127));
    }
}

// Ranks tube positions by their dot product with v, the camera position, not by distance, and ties
// keep the lower index. second stays -1 only if every other product is at most -(1 << 30).
void HallFacingTubes(VectorLong v, const VectorLong (&positions)[6], int32_t& best, int32_t& second) {
    best = 0;
    int32_t top = DotProduct(v, positions[0]);
    for (int k = 1; k < 6; k++) {
        const int32_t d = DotProduct(v, positions[k]);
        if (d > top) top = d, best = k;
    }
    second = -1;
    int32_t next = -(1 << 30);
    for (int k = 0; k < 6; k++) {
        if (k == best) continue;
        const int32_t d = DotProduct(v, positions[k]);
        if (d > next) next = d, second = k;
    }
}

// Both waves centre on column 80. column and saved are zeroed, so the first draw restores zeros at
// the start of each row.
void ResetScanLine() {
    HallScene& h = g_scene;
    for (int i = 0; i < 256; i++) {
        h.waveP[i] = (Sin512(32 * i) >> 6) + 80;
        h.waveQ[i] = ((Cos512(6 * i) * Sin512(8 * i)) >> 13) + 80;
    }
    std::memset(h.column, 0, sizeof h.column);
    std::memset(h.saved, 0, sizeof h.saved);
}

// Restores the four bytes the last call covered, then saves four at the new column and brightens
// three of them. The restore relies on the previous call's save, so every call must draw into the
// same picture.
void DrawScanLine(uint8_t* picture, int32_t t) {
    HallScene& h = g_scene;
    for (int j = 0; j < 200; j++) {
        uint8_t* row = picture + 320 * j;
        std::memcpy(row + h.column[j], h.saved[j], 4);
        const int32_t c = h.waveQ[(2 * t + j) & 255] + h.waveP[(t + j) & 255];
        h.column[j] = c;
        std::memcpy(h.saved[j], row + c, 4);
        // The light picture's values lie below 128.
        row[c] = HallLineBrightening1[row[c] & 127];
        row[c + 1] = HallLineBrightening2[row[c + 1] & 127];
        row[c + 2] = HallLineBrightening1[row[c + 2] & 127];
    }
}

// Order matters: the recording flag must be set before the tube filler is chosen, and the bump
// table is built only after the height map is doubled.
void HallPrepare(int32_t recordingSelector) {
    HallScene& h = g_scene;
    h = {};
    g_view = {};
    h.recording = recordingSelector == 5;
    // HallRelease sets this limit back to 200.
    EffectBottomLimit = 255;
    EffectTopClip = 0;

    HallBuffers& b = h.b;
    b.heightMap = Alloc(65536);
    b.vasePicture = Alloc(kPictureBytes);
    b.endTexture = Alloc(65536);
    b.reliefColour = Alloc(65536);
    // The door's 256 x 64 picture in a whole 256 x 256 texture: the fillers
    // may read a row past the door's last one, and read the texture modulo 65536.
    b.doorTexture = Alloc(65536);
    b.reliefBlock = Alloc(kReliefBlockBytes);
    std::memset(b.reliefBlock, 0, kReliefBlockBytes);
    std::memset(b.vasePicture, 0, kPictureBytes);

    Palette palette;
    LoaderLoadPart("hy_pal.col", palette, 0, 768);
    {
        uint8_t* colour = Alloc(16384);
        LoaderLoadPart("hy_txt1.raw", colour, 0, 16384);
        ScalePicture(colour, 128, 128, b.reliefColour, 256, 256);
        MemFreeUntracked(colour);
        uint8_t* door = Alloc(4096);
        LoaderLoadPart("hy_door.raw", door, 0, 4096);
        std::memset(b.doorTexture, 0, 65536);
        // The door file is 64 x 64; each of its rows goes to the start of a 256-byte texture row,
        // and the rest stays 0.
        for (int y = 0; y < 64; y++) std::memcpy(b.doorTexture + 256 * y, door + 64 * y, 64);
        MemFreeUntracked(door);
    }
    LoaderLoadPart("hy_txt2.raw", b.endTexture, 0, 32768);
    // The 32 KB end texture is repeated in the second half, so reads across all 65536 bytes see it
    // twice.
    std::memcpy(b.endTexture + 32768, b.endTexture, 32768);
    // The relief filler reads the map through 65536 bytes: the map, then the
    // map again, so that a column past 255 on the last rows stays inside it.
    LoaderLoadPart("hy_bukt.raw", b.heightMap, 0, 32768);
    std::memcpy(b.heightMap + 32768, b.heightMap, 32768);
    // One int32_t per map byte, handed with the relief block to the relief filler through
    // ReliefState.
    b.bumpOffsets = static_cast<int32_t*>(MemAllocUntracked(65536 * 4));
    BuildBumpOffsetTable(b.heightMap, b.bumpOffsets);
    ReliefState = {b.bumpOffsets, b.reliefBlock};

    b.reliefPhong = MakePhongTexture(0.9, 0, 127, 128.0, 0, 256, 256);
    BuildHallTables();
    b.wallTexture = Alloc(65536);
    LoaderLoadPart("hy_txt3.raw", b.wallTexture, 0, 65536);
    SetPalette(palette);

    World* world = CreateWorld(30, 1900, 2700, 2700);
    g_view.world = world;

    // The sculpture: cones, the vase as their child, the barrel as the vase's.
    h.cones = NewObject(14, 12, 12, 14, OBJ_Hidden | O1F_XYCornerNormals | O1F_SortMidPoint);
    // The cones use this file's static arrays, so HallRelease frees no collections for them.
    h.cones.Point_Collection.v = g_conePoints;
    h.cones.Polygon_Collection.p = g_conePolygons;
    h.cones.Normal_Collection.v = g_coneNormals;
    h.cones.CornerNormal_Collection.v = g_coneCornerNormals;
    static const int32_t kConeTriangles[12][3] = {{0, 2, 1},   {0, 3, 2},   {0, 4, 3},   {0, 5, 4},
                                                  {0, 6, 5},   {0, 1, 6},   {7, 8, 9},   {7, 9, 10},
                                                  {7, 10, 11}, {7, 11, 12}, {7, 12, 13}, {7, 13, 8}};
    for (int n = 0; n < 12; n++) {
        g_conePolygons[n] =
            Triangle(kConeTriangles[n][0], kConeTriangles[n][1], kConeTriangles[n][2], 4, {{0, 0}, {255, 0}, {0, 255}});
        g_conePolygons[n].normal = n;
    }
    ComputeCornerNormals(&h.cones, 256.0);
    ComputeFaceNormals(&h.cones, 256.0);
    h.vase = NewObject(72, 128, 0, 72, OBJ_Hidden | O1F_XYCornerNormals | O1F_SortMidPoint);
    // Only the cones are added to the world; the vase and barrel are reached through the child
    // links, and all three start hidden.
    h.cones.child = &h.vase;
    BuildVase(&h.vase);
    h.barrel = NewObject(64, 112, 112, 64, OBJ_Hidden | O1F_XYCornerNormals | O1F_SortMidPoint | O1F_NoBackSideCull);
    h.vase.child = &h.barrel;
    BuildBarrel(&h.barrel);
    AddObject(world, &h.cones);
    SetObjectAngles(&h.cones, PackXY(0, 0), 1024);
    SetObjectPosition(&h.cones, 3072, 0, 0);
    g_view.cones = &h.cones;
    g_view.vase = &h.vase;
    g_view.barrel = &h.barrel;

    // The tube and its five copies round the ring.
    auto* tube = static_cast<Object*>(MemAllocUntracked(sizeof(Object)));
    *tube = NewObject(98, 176, 0, 0, O1F_XYCornerNormals | O1F_SortMidPoint);
    BuildHallTube(tube);
    ScaleObjectPoints(tube, 512);
    SetObjectPosition(tube, 24 * Cos512(0), 0, 24 * Sin512(0));
    SetObjectAngles(tube, 0, 0);
    AddObject(world, tube);
    g_view.ring[0] = tube;
    for (int k = 1; k <= 5; k++) {
        // k 1 gives a = 85 and a y turn of -682; k 5 gives 426 and -3413.
        const int32_t a = (21845 * k) >> 8;
        const AngleTriple angles = AddAngles(GetObjectAngles(tube), PackAngles(0, -((21845 * k) >> 5), 0));
        g_view.ring[k] = CloneObject(world, tube, {24 * Cos512(a), 0, 24 * Sin512(a)}, angles);
    }

    // Recording mode draws the tubes with the affine filler throughout.
    const FillFunction tubeFill = h.recording ? AffineTextureFill : PerspectiveTextureFill;
    b.conePhong = MakePhongTexture(2.0, 0, 7, 8.0, 0, 128, 256);
    b.vaseEndPhong = MakePhongTexture(2.0, 0, 31, 32.0, 0, 128, 256);
    b.vaseLight = Alloc(kPictureBytes);
    h.materials[0] = SceneMaterial(ReliefFill, b.reliefColour, b.reliefPhong);
    // The relief material also reads the height map through positionData.
    h.materials[0].positionData = b.heightMap;
    h.materials[1] = SceneMaterial(tubeFill, b.endTexture, nullptr);
    h.materials[1].optionWord = 3;
    h.materials[2] = SceneMaterial(PhongMapFill, nullptr, b.vaseEndPhong);
    h.materials[3] = SceneMaterial(tubeFill, b.wallTexture, nullptr);
    h.materials[4] = SceneMaterial(PhongBrightFill, nullptr, b.conePhong);
    h.materials[4].brightnessScale = 15;
    h.materials[5] = SceneMaterial(PerspectiveTextureFill, b.doorTexture, nullptr);
    h.materials[6] = SceneMaterial(PictureBlendFill, nullptr, nullptr);
    SetBlendPictures(h.materials[6], {b.vasePicture, size_t(kPictureBytes)}, {b.vaseLight, size_t(kPictureBytes)});

    {
        uint8_t* light = Alloc(16000);
        LoaderLoadPart("cy_mirr.raw", light, 0, 16000);
        std::memset(b.vaseLight, 0, kPictureBytes);
        // Scales the 160 x 100 light picture to full screen; this is the picture the scan line
        // runs over.
        ScalePicture(light, 160, 100, b.vaseLight, 320, 200);
        MemFreeUntracked(light);
    }
    g_view.vasePicture = b.vasePicture;
    g_view.vaseLight = b.vaseLight;

    ComputeWorldBounds(world);
    SetClipType(world, 3);
    SetCameraAngles(world, PackXY(-256, 0), 0);
    SetCameraPosition(world, 0, 4000, -12000);
    // The iris centres start at the same z values that MoveIris uses as its fixed centres.
    for (int i = 0; i < 8; i++) {
        TubePoint(80 + i) = {0, 0, -1792};
        TubePoint(88 + i) = {0, 0, 1792};
    }
    UseOffscreenBuffer();
    h.sample =
        h.recording ? EmptyMotionRecording(kRecordingBytes / kMotionSampleBytes) : LoadMotionRecording("hy_cam.rec");
}

void HallRun(int32_t s) {
    HallScene& h = g_scene;
    HallView& view = g_view;
    World* world = view.world;
    const uint32_t u = uint32_t(s);
    ResetScanLine();

    while (SyncAdvance() <= u) CheckAbort();
    const uint32_t start = FrameCounter;
    int32_t t = 0, dt = 0;
    uint32_t v = SyncAdvance(), previous = v;
    // Each pass advances t by the real frames elapsed, so dt may be 0 or several. It keeps the
    // previous sync index and sets the playback sample to t.
    auto tick = [&] {
        const int32_t now = int32_t(FrameCounter - start);
        dt = now - t;
        t = now;
        previous = v;
        v = SyncAdvance();
        h.sample.frameIndex = t;
    };

    // Phase one: the ring from outside, until the wall door has opened and shut.
    view.phase = 1;
    bool doorStarted = false, phaseOne = true;
    while (phaseOne) {
        tick();
        if (h.recording) {
            // Phase one flies without roll.
            HallFreeFlight(1, dt, world, 16, 16);
            CaptureMotionSample(world, &h.sample);
        } else {
            PlayMotionSample(world, &h.sample);
        }
        RenderWorld(world);
        PresentAndClear();
        CheckAbort();
        // The door starts opening on beat s + 2, and back-face culling is off on the ring while it
        // moves.
        if (!doorStarted && v >= u + 2) {
            doorStarted = true;
            SetRingFlags(O1F_NoBackSideCull, true);
            view.wallDoor = 256;
        }
        if (view.wallDoor) {
            const int32_t n = std::max(view.wallDoor - dt, 0);
            const int32_t w = Sin512(n);
            // Point 96 moves from 10 towards 11 and point 97 from 19 towards 18, by Sin512 of the
            // remaining count.
            TubePoint(96) = LerpVector(TubePoint(10), TubePoint(11), w);
            TubePoint(97) = LerpVector(TubePoint(19), TubePoint(18), w);
            view.wallDoor = n;
            // Below 96 the door is snapped shut and phase one ends. Starting from 256 at one frame
            // per pass, that takes 161 passes.
            if (n < 96) {
                TubePoint(96) = TubePoint(10);
                TubePoint(97) = TubePoint(19);
                SetRingFlags(O1F_NoBackSideCull, false);
                view.wallDoor = 0;
                phaseOne = false;
            }
        }
    }

    // Phase two: inside, the two tubes the camera faces most and the sculpture.
    view.phase = 2;
    h.cones.flags &= ~OBJ_Hidden;
    h.vase.flags &= ~OBJ_Hidden;
    // Inside, the ring's polygons are flipped so that their inner faces are drawn.
    SetRingFlags(O1F_FlipPoly, true);
    view.viewFlag = 1;
    h.glide = 0;
    h.glideArmed = true;
    h.orbit = {0, 1024, 0, 1024};
    while (v <= u + 4) {
        // Drawn before tick, so it uses the last pass's t.
        DrawScanLine(h.b.vaseLight, t);
        tick();
        if (h.recording) {
            RecordingPhaseTwo(dt, world);
            CaptureMotionSample(world, &h.sample);
        } else {
            PlayMotionSample(world, &h.sample);
        }
        const VectorLong camera = GetCameraPosition(world);
        VectorLong positions[6];
        for (int k = 0; k < 6; k++) positions[k] = view.ring[k]->position;
        HallFacingTubes(camera, positions, view.best, view.second);
        const Object* best = view.ring[view.best];
        // The sculpture follows the best tube's position and angles, and the other four tubes are
        // hidden.
        SetObjectPosition(&h.cones, best->position.x, best->position.y, best->position.z);
        for (int k = 0; k < 6; k++) {
            Object* o = view.ring[k];
            o->flags = k == view.best || k == view.second ? o->flags & ~OBJ_Hidden : o->flags | OBJ_Hidden;
        }
        const AngleTriple ba = GetObjectAngles(best);
        SetObjectAngles(&h.cones, PackXY(ba.x, ba.y), ba.z);
        // The barrel spins by 4 units a frame.
        SetObjectAngles(&h.barrel, PackXY(1024, (4 * t) & 0xFFFF), 0);

        // Beat changes are caught only when the index moves by exactly one. The far iris opens on
        // s + 4.
        if (previous == u + 3 && v == u + 4) view.farIris = 256;
        MoveIris(view.farIris, dt, 88, 56, 1792);
        // On s + 3 the barrel replaces the vase, the vase picture stops being rendered, and the
        // near iris opens.
        if (previous == u + 2 && v == u + 3) {
            h.vase.flags |= OBJ_Hidden;
            SetObjectAngles(&h.vase, 0, 0);
            h.barrel.flags &= ~OBJ_Hidden;
            view.viewFlag = 0;
            view.nearIris = 256;
        }
        MoveIris(view.nearIris, dt, 80, 0, -1792);

        // Rendered before the world, so this frame's vase shows the new picture.
        if (view.viewFlag) RenderVaseView(world, camera);
        RenderWorld(world);
        CopyBlocks16(OffscreenBuffer, VideoMemory(), 64000);
        CheckAbort();
    }

    if (h.recording) SaveMotionRecording(&h.sample, "hy_cam.rec");
    FreeMotionRecording(h.sample);
    // Phase 3 marks the card flight for readers of HallState.
    view.phase = 3;
    CardFly(u + 5, 0, -4, 0, 0, 0, 10);
}

void HallRelease() {
    HallScene& h = g_scene;
    DrawToScreen();
    if (g_view.world) DestroyWorld(g_view.world);
    // Only ring[0] owns the collections, because the copies share them.
    if (g_view.ring[0]) FreeCollections(g_view.ring[0]);
    for (Object*& o : g_view.ring) {
        MemFreeUntracked(o);
        o = nullptr;
    }
    FreeCollections(&h.barrel);
    FreeCollections(&h.vase);
    HallBuffers& b = h.b;
    for (uint8_t* p : {b.heightMap, b.vasePicture, b.endTexture, b.reliefColour, b.wallTexture, b.doorTexture,
                       b.reliefBlock, b.vaseLight})
        MemFreeUntracked(p);
    MemFreeUntracked(b.bumpOffsets);
    // These come from MakePhongTexture and are freed with MemFree rather than with the untracked
    // call.
    for (uint8_t* p : {b.reliefPhong, b.vaseEndPhong, b.conePhong}) MemFree(p);
    FreeMotionRecording(h.sample);
    ReliefState = {};
    EffectBottomLimit = 200;
    h = {};
    g_view = {};
}
