/*
 * Plays the title position. A spider walks in a room built in code; a light switches on and moves
 * its spot over the floor texture; then a box falls beside the spider and blood is painted at the
 * light's position. The spider, the light and the camera are each either played from a track file
 * or driven live from keys and mouse and recorded, as the selector picks. TitlePrepare builds the
 * room, textures, world and tracks; TitleRun plays syncs s to s + 4 and saves the recorded tracks;
 * TitleRelease frees it all. Motion state is shared through TitleState, and scene resources
 * through the Scene value g.
 */
#include "positions/intro/title_scene.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "display/font.h"
#include "display/gu.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/card.h"
#include "engine/code_object.h"
#include "engine/objectfile.h"
#include "engine/recording.h"
#include "engine/world.h"
#include "platform/platform.h"
#include "raster/perspective.h"
#include "raster/phong_texture.h"
#include "raster/sprite.h"
#include "show/clock.h"
#include "show/keyboard.h"
#include "show/numeric.h"

// Reset by TitlePrepare and again at the start of TitleRun.
TitleSceneState TitleState;

namespace {

constexpr int32_t kTextureBytes = 65536;
// A recording holds 4,096 / (4 x fields) records: 256 for a four-field track, 512 for the light's
// two-field track.
constexpr int32_t kTrackBufferBytes = 4096;

// ---- the built-in objects ---------------------------------------------------------

// The floor: a 3 x 3 grid at y = −100; point 1 is moved to x = 600, where the
// corridor leaves the room.
VectorLong g_floorPoints[9];
// Two triangles for each of the 2 x 2 floor cells.
DefPolygon g_floorPolygons[8];
// The walls: the floor's nine, the eight border points raised to 800, the
// apex, and the corridor's six.
VectorLong g_wallPoints[24];
// 16 for the eight wall quads, 8 for the roof and 8 for the corridor.
DefPolygon g_wallPolygons[32];
// One triangle across the whole room at floor height, drawn by RecordPlaneFill.
VectorLong g_catcherPoints[3] = {{-7000, -100, -7000}, {7000, -100, -7000}, {0, -100, 10000}};
DefPolygon g_catcherPolygons[1] = {Triangle(0, 1, 2)};
// A single point polygon that MoveLight carries with the light.
VectorLong g_lightPoints[1] = {{0, 500, 0}};
DefPolygon g_lightPolygons[1] = {PointPolygon(0)};
// A 1,400 x 1,000 x 1,000 crate with a corner at its origin.
VectorLong g_boxPoints[8] = {{0, 0, 0},    {0, 0, 1000},    {1400, 0, 1000},    {1400, 0, 0},
                             {0, 1000, 0}, {0, 1000, 1000}, {1400, 1000, 1000}, {1400, 1000, 0}};
DefPolygon g_boxPolygons[12];
VectorLong g_targetPoints[1] = {{0, 0, 0}};
// A degenerate triangle on one point, drawn by RecordBeamTargetFill and placed at the light's
// floor target.
DefPolygon g_targetPolygons[1] = {Triangle(0, 0, 0)};

// Indexes into g_materials; kMaterials is their count.
enum { kFloor, kWalls, kCatcher, kLight, kBox, kTarget, kMaterials };
Material g_materials[kMaterials];

Object g_floor, g_walls, g_catcher, g_light, g_box, g_target;

// Floor texture coordinates: the 12,000 units of the floor across 0..255.
int32_t FloorTexel(int32_t c) { return (c + 6000) * 255 / 12000; }

void BuildRoom() {
    // The floor points are indexed 3 iz + ix and run from −6000 to 6000 in x and z, at height
    // −100.
    for (int iz = 0; iz < 3; iz++)
        for (int ix = 0; ix < 3; ix++) g_floorPoints[3 * iz + ix] = {-6000 + 6000 * ix, -100, -6000 + 6000 * iz};
    // Example: FloorTexel(600) = 6,600 x 255 / 12,000 = 140.
    g_floorPoints[1] = {600, -100, -6000};
    auto floorUv = [](const VectorLong* points, int a, int b, int c, int32_t(*uv)[2]) {
        const int k[3] = {a, b, c};
        for (int i = 0; i < 3; i++) uv[i][0] = FloorTexel(points[k[i]].x), uv[i][1] = FloorTexel(points[k[i]].z);
    };
    // Seen from inside the room (the objects turn their faces round), each
    // triangle winds so that its front faces out of the room.
    int n = 0;
    for (int iz = 0; iz < 2; iz++)
        for (int ix = 0; ix < 2; ix++) {
            // Corners a and b lie along x, with d and c one row on in z; each cell splits along
            // its a–c diagonal.
            const int a = 3 * iz + ix, b = a + 1, c = a + 4, d = a + 3;
            int32_t uv[3][2];
            floorUv(g_floorPoints, a, b, c, uv);
            g_floorPolygons[n++] = Triangle(a, b, c, 0, uv);
            floorUv(g_floorPoints, a, c, d, uv);
            g_floorPolygons[n++] = Triangle(a, c, d, 0, uv);
        }

    // Points 0..8 are shared with the floor, so the wall bottoms meet it exactly.
    for (int k = 0; k < 9; k++) g_wallPoints[k] = g_floorPoints[k];
    // The border in order round the room, and each border point raised.
    const int border[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    for (int k = 0; k < 8; k++) {
        const VectorLong p = g_floorPoints[border[k]];
        g_wallPoints[9 + k] = {p.x, 800, p.z};
    }
    g_wallPoints[17] = {0, 3000, 0};
    // The corridor: its mouth from x = −600 to 600 in the z = −6000 wall.
    g_wallPoints[18] = {-600, -100, -6000};
    g_wallPoints[19] = {-600, -100, -10000};
    g_wallPoints[20] = {600, -100, -10000};
    // The walls stop at 800, the corridor ceiling's height, so nothing is needed above the mouth.
    g_wallPoints[21] = {-600, 800, -6000};
    g_wallPoints[22] = {-600, 800, -10000};
    g_wallPoints[23] = {600, 800, -10000};
    const VectorLong* w = g_wallPoints;
    // Walls: u along the wall, v up it; roof and corridor floor and ceiling: u, v from x, z.
    auto wallUv = [w](int a, int b, int c, int32_t(*uv)[2]) {
        const int k[3] = {a, b, c};
        // A triangle whose three points share z lies in an x–y wall, and one whose points share x
        // lies in a z–y wall. Anything else (roof, corridor floor and ceiling) is mapped from x
        // and z.
        const bool alongX = w[a].z == w[b].z && w[a].z == w[c].z;
        const bool alongZ = w[a].x == w[b].x && w[a].x == w[c].x;
        for (int i = 0; i < 3; i++) {
            const VectorLong p = w[k[i]];
            // v runs from 100 at y = −100 to 119 at y = 800, since 900 x 255 / 12,000 = 19. Beyond
            // z = −6000, z is mirrored to −12000 − z: −10000 becomes −2000, so u = 85.
            if (alongX)
                uv[i][0] = FloorTexel(p.x), uv[i][1] = (p.y + 100) * 255 / 12000 + 100;
            else if (alongZ)
                uv[i][0] = FloorTexel(p.z < -6000 ? -12000 - p.z : p.z), uv[i][1] = (p.y + 100) * 255 / 12000 + 100;
            else
                uv[i][0] = FloorTexel(p.x), uv[i][1] = FloorTexel(p.z < -6000 ? -12000 - p.z : p.z);
        }
    };
    n = 0;
    auto add = [&](int a, int b, int c) {
        int32_t uv[3][2];
        wallUv(a, b, c, uv);
        g_wallPolygons[n++] = Triangle(a, b, c, 0, uv);
    };
    // Wall pieces between neighbouring border points (bottom a, b; top A, B),
    // the z = −6000 side split round the corridor's mouth.
    auto quad = [&](int a, int b, int topA, int topB) {
        // A quad splits into (a, topA, topB) and (a, topB, b).
        add(a, topA, topB);
        add(a, topB, b);
    };
    quad(0, 18, 9, 21);  // z = −6000, left of the mouth
    quad(1, 2, 10, 11);  // z = −6000, right of the mouth
    quad(2, 5, 11, 12);  // x = 6000
    quad(5, 8, 12, 13);
    quad(8, 7, 13, 14);  // z = 6000
    quad(7, 6, 14, 15);
    quad(6, 3, 15, 16);  // x = −6000
    quad(3, 0, 16, 9);
    // The roof: eight triangles up to the apex.
    for (int k = 0; k < 8; k++) add(9 + k, 17, 9 + (k + 1) % 8);
    // The corridor: floor, the two side walls, ceiling.
    add(18, 19, 20);
    add(18, 20, 1);
    add(18, 21, 22);
    add(18, 22, 19);
    add(1, 20, 23);
    add(1, 23, 10);
    add(21, 10, 23);
    add(21, 23, 22);

    // The box: the faces of a crate, each showing the texture's side (u 0..63, v 0..31).
    static const int kBoxCorners[12][3] = {{0, 3, 1}, {1, 3, 2}, {4, 5, 7}, {5, 6, 7}, {0, 7, 3}, {0, 4, 7},
                                           {1, 6, 5}, {1, 2, 6}, {2, 3, 6}, {3, 7, 6}, {0, 1, 5}, {0, 5, 4}};
    static const int32_t kBoxUv[12][3][2] = {
        {{0, 0}, {63, 0}, {0, 31}},   {{0, 31}, {63, 0}, {63, 31}}, {{0, 0}, {0, 31}, {63, 0}},
        {{0, 31}, {63, 31}, {63, 0}}, {{0, 0}, {63, 31}, {63, 0}},  {{0, 0}, {0, 31}, {63, 31}},
        {{63, 0}, {0, 31}, {63, 31}}, {{63, 0}, {0, 0}, {0, 31}},   {{63, 0}, {0, 0}, {63, 31}},
        {{0, 0}, {0, 31}, {63, 31}},  {{0, 0}, {63, 0}, {63, 31}},  {{0, 0}, {63, 31}, {0, 31}}};
    // Box faces use only the picture's first 32 rows, which TitlePrepare repeats down the texture.
    for (int k = 0; k < 12; k++)
        g_boxPolygons[k] = Triangle(kBoxCorners[k][0], kBoxCorners[k][1], kBoxCorners[k][2], 0, kBoxUv[k]);

    // The catcher and light skip back-face culling, the light also skips the view-cone test, and
    // the box stays hidden until DropBox shows it.
    constexpr uint32_t kRoomFlags = OBJ_BiasBackwards | O1F_FlipPoly | O1F_SortMaxPoint;
    g_floor = CodeObject(9, g_floorPoints, 8, g_floorPolygons, 1, &g_materials[kFloor], kRoomFlags);
    g_walls = CodeObject(24, g_wallPoints, 32, g_wallPolygons, 1, &g_materials[kWalls], kRoomFlags);
    g_catcher = CodeObject(3, g_catcherPoints, 1, g_catcherPolygons, 1, &g_materials[kCatcher],
                           OBJ_BiasBackwards | O1F_SortMaxPoint | O1F_NoBackSideCull | O1F_ZNormals);
    g_light = CodeObject(1, g_lightPoints, 1, g_lightPolygons, 1, &g_materials[kLight],
                         OBJ_BiasForwards | O1F_NoViewConeTest | O1F_SortMaxPoint | O1F_NoBackSideCull | O1F_ZNormals);
    g_box = CodeObject(8, g_boxPoints, 12, g_boxPolygons, 1, &g_materials[kBox],
                       O1F_ZNormals | O1F_SortMidPoint | OBJ_Hidden);
    g_target = CodeObject(1, g_targetPoints, 1, g_targetPolygons, 1, &g_materials[kTarget],
                          O1F_NoViewConeTest | O1F_SortMaxPoint | O1F_NoBackSideCull | O1F_ZNormals);
    // The walls and catcher hang below the floor; TitlePrepare adds only the floor of the three to
    // the world.
    g_floor.child = &g_walls;
    g_walls.child = &g_catcher;
}

// ---- the scene ---------------------------------------------------------------------

struct Scene {
    World* world;
    Object* spider;
    // room is the floor texture, which the spot and blood are painted into. roomCopy is an
    // unpainted copy for the walls, and box is the 256 x 256 texture built from the crate picture.
    uint8_t *room, *roomCopy, *spot, *blood, *beam, *box;
    TitleTrack spiderTrack, lightTrack, cameraTrack;
    // One quadratic per camera channel (pitch, yaw, roll, distance), rebuilt whenever the camera
    // track steps.
    CameraCurve curves[4];
    // The walk position wraps at this length.
    int32_t walkLength;
    OrbitVelocitiesA velocity;  // yaw, pitch, zoom (distance); roll unused
};
// Reset to zero by TitlePrepare and TitleRelease.
Scene g;

const char* const kTrackNames[3] = {"spider.rec", "light.rec", "camera.rec"};

uint8_t* Load(const char* name) { return static_cast<uint8_t*>(LoaderLoadOrDie(name)); }

// A recorded track gets an empty buffer; a played one its file, decoded in place.
TitleTrack MakeTrack(const char* name, int32_t fields, bool recording) {
    TitleTrack t = {};
    t.fields = fields;
    t.recording = recording;
    if (recording) {
        void* block = MemAlloc(kTrackBufferBytes);
        if (!block) GUError("Out of memory!");
        std::memset(block, 0, kTrackBufferBytes);
        t.records = static_cast<int32_t*>(block);
        t.capacity = kTrackBufferBytes / (4 * fields);
    } else {
        // The loaded block becomes the records and is freed through FreeTrack; its size is
        // LoaderLastSize of this load.
        uint8_t* bytes = Load(name);
        t = TitleTrackDecode(bytes, LoaderLastSize, fields);
    }
    return t;
}

void SaveTrack(TitleTrack& track, const char* name, const int32_t* current) {
    // The final state is appended first, so a session shorter than one step still saves a record
    // if the buffer has room.
    TitleTrackAppend(track, current);
    std::vector<uint8_t> bytes(size_t(track.count) * size_t(track.fields) * 4);
    for (size_t k = 0; k < bytes.size() / 4; k++)
        for (int b = 0; b < 4; b++) bytes[4 * k + size_t(b)] = uint8_t(uint32_t(track.records[k]) >> (8 * b));
    SaveRecordingFile(name, bytes.data(), bytes.size());
}

void FreeTrack(TitleTrack& track) {
    // Records are freed whether they came from MemAlloc or from the loader.
    MemFree(track.records);
    track = {};
}

void BuildCameraCurves(int32_t i) {
    const TitleTrack& t = g.cameraTrack;
    // A camera file too short for one record leaves the camera where it is.
    if (t.count <= 0) {
        for (CameraCurve& curve : g.curves) curve = {};
        return;
    }
    for (int c = 0; c < 4; c++) {
        // Records i, i + 1 and i + 2 are clamped to the track. With i = step − 1, the curve runs
        // from the current record to the next, with its slope taken from the records on either
        // side.
        const int32_t* r0 = t.records + TitleTrackRecord(t, i) * 4;
        const int32_t* r1 = t.records + TitleTrackRecord(t, i + 1) * 4;
        const int32_t* r2 = t.records + TitleTrackRecord(t, i + 2) * 4;
        g.curves[c] = BuildCameraCurve(r0[c], r1[c], r2[c]);
    }
}

// (old + value) >> 1, the step of a smoothed channel, without overflow.
int32_t Halfway(int32_t old, int32_t value) { return int32_t((int64_t(old) + value) >> 1); }

void PlaceCamera() {
    const VectorLong target = GetObjectPosition(g.spider);
    TitleSceneState& s = TitleState;
    // The camera sits distance units from the spider along −z, turned about it by pitch and yaw.
    const VectorLong p = OrbitPoint({target.x, target.y, target.z - s.distance}, target, s.pitch, s.yaw);
    SetCameraAngles(g.world, AnglePair(s.pitch, s.yaw), s.roll);
    SetCameraPosition(g.world, p.x, p.y, p.z);
}

void FlyOrbit(int32_t dt) {
    TitleSceneState& s = TitleState;
    // Key axis 1 steers yaw, axis 0 pitch and axis 2 (reversed) the distance. Each velocity is
    // stepped towards its key with limit 128, or 512 for distance; positions move by half the
    // velocity.
    g.velocity.yaw = StepFlightVelocity(g.velocity.yaw, KeyAxis(1), dt, 2 * dt, 128);
    g.velocity.pitch = StepFlightVelocity(g.velocity.pitch, KeyAxis(0), dt, 2 * dt, 128);
    g.velocity.zoom = StepFlightVelocity(g.velocity.zoom, -KeyAxis(2), 8 * dt, 16 * dt, 512);
    // Roll follows the yaw velocity, so the camera banks while it turns.
    s.roll = g.velocity.yaw;
    s.yaw += g.velocity.yaw >> 1;
    s.pitch += g.velocity.pitch >> 1;
    s.distance += g.velocity.zoom >> 1;
}

void SpiderLive(int32_t dt) {
    TitleSceneState& s = TitleState;
    // Axis 1 turns the heading before axis 0 walks along it; axis 3 turns it further before axis 2
    // walks three times as fast. The sum drives the walk animation.
    const int32_t a = (KeyAxis(0) * dt * 2) / 3, b = KeyAxis(2) * 3 * dt;
    s.heading += KeyAxis(1) * dt;
    s.x += (Cos512(s.heading) * a) >> 5;
    s.z += (Sin512(s.heading) * a) >> 5;
    s.heading += KeyAxis(3) * 3 * dt;
    s.x += (Cos512(s.heading) * b) >> 5;
    s.z += (Sin512(s.heading) * b) >> 5;
    s.speed = a + b;
}

void LightSwitchOn() {
    TitleSceneState& s = TitleState;
    s.lightOn = true;
    // Without a mouse, a recorded light stays at 0, 0.
    if (PlatformMousePresent()) PlatformSetMousePosition(160, 100);
    g_materials[kLight].filler = LightBeamFill;
    TitleTrack& t = g.lightTrack;
    // The light's records start where the light does, whether played or
    // recorded: a recording made now plays back from its first record.
    t.step = t.subStep = t.fraction = 0;
    if (t.recording) {
        t.count = 0;
    } else if (t.count > 0) {
        // A played light starts at its first record instead of easing in from 0, 0.
        s.lightX = t.records[0];
        s.lightY = t.records[1];
    }
}

void MoveLight() {
    TitleSceneState& s = TitleState;
    if (g.lightTrack.recording) {
        int mx = 0, my = 0;
        if (PlatformMousePresent()) PlatformMousePosition(mx, my);
        s.lightX = mx;
        s.lightY = my;
    } else {
        // Playback eases halfway to the track value each frame: heading for 100 from 0, it passes
        // 50, 75 and 87.
        s.lightX = Halfway(s.lightX, TitleTrackValue(g.lightTrack, 0));
        s.lightY = Halfway(s.lightY, TitleTrackValue(g.lightTrack, 1));
    }
    // The spot follows the light only while no box has landed. In state 1 the blood is painted
    // once and the state becomes 2, after which the floor texture is left alone. Texture y is 228
    // − light y: light y 100 paints row 128.
    if (s.boxState == 0) {
        MoveLightSpot(g.spot, g.room, s.lightX, 228 - s.lightY);
    } else if (s.boxState == 1) {
        PaintLightSpot(g.blood, g.room, s.lightX, 228 - s.lightY);
        s.boxState = 2;
    }
    // Example: light (128, 128) puts the light at x = 0, z = 0, and its target at z = (96 − 128) x
    // 39 = −1248 on the floor.
    SetObjectPosition(&g_light, 16 * s.lightX - 2048, 1000, 16 * (128 - s.lightY));
    SetObjectPosition(&g_target, (s.lightX - 128) * 39, -100, (96 - s.lightY) * 39);
}

void DropBox(int32_t dt) {
    TitleSceneState& s = TitleState;
    // The box falls 80 units a frame from 3,000 and reaches the floor at −100 after 39 frames.
    TitleBoxFall(s.boxHeight, s.boxState, dt);
    const VectorLong p = GetObjectPosition(g.spider);
    // The box is placed at a fixed offset from the spider every frame, while falling and after
    // landing.
    SetObjectPosition(&g_box, p.x - 600, s.boxHeight, p.z - 400);
    g_box.flags &= ~OBJ_Hidden;
}

void MoveCamera(int32_t dt) {
    TitleSceneState& s = TitleState;
    if (g.cameraTrack.recording) {
        FlyOrbit(dt);
    } else {
        // The channel order matches the camera record fields that AdvanceTracks writes.
        int32_t* channel[4] = {&s.pitch, &s.yaw, &s.roll, &s.distance};
        for (int c = 0; c < 4; c++)
            *channel[c] = Halfway(*channel[c], TruncateToInt32(CameraCurveValue(g.curves[c], g.cameraTrack.fraction)));
    }
    PlaceCamera();
}

void AdvanceTracks(int32_t dt) {
    TitleSceneState& s = TitleState;
    const int32_t spider[4] = {s.heading, s.x, s.z, s.speed};
    const int32_t light[2] = {s.lightX, s.lightY};
    const int32_t camera[4] = {s.pitch, s.yaw, s.roll, s.distance};
    TitleTrackAdvance(g.spiderTrack, dt, spider);
    TitleTrackAdvance(g.lightTrack, dt, light);
    const int32_t before = g.cameraTrack.step;
    const int32_t steps = TitleTrackAdvance(g.cameraTrack, dt, camera);
    // After a step to record n, the curves are rebuilt from records n − 1, n and n + 1.
    if (!g.cameraTrack.recording && steps > 0) BuildCameraCurves(before + steps - 1);
}

void MoveSpiderAndLight(int32_t dt) {
    TitleSceneState& s = TitleState;
    if (g.spiderTrack.recording) {
        SpiderLive(dt);
    } else {
        s.heading = TitleTrackValue(g.spiderTrack, 0);
        s.x = TitleTrackValue(g.spiderTrack, 1);
        s.z = TitleTrackValue(g.spiderTrack, 2);
        s.speed = TitleTrackValue(g.spiderTrack, 3);
    }
    // The starting heading, 256, gives angle 0; each heading unit is 8 angle units.
    SetObjectAngleY(g.spider, int16_t((256 - s.heading) * 8));
    SetObjectPosition(g.spider, s.x, 0, s.z);

    if (s.lightOn) MoveLight();
}

}  // namespace

// ---- tracks and small rules ----------------------------------------------------------

TitleTrack TitleTrackDecode(uint8_t* bytes, size_t size, int32_t fields) {
    TitleTrack t = {};
    t.fields = fields;
    // A trailing partial record is dropped: 50 bytes of four-field records give 3 records.
    t.count = int32_t(size / size_t(4 * fields));
    t.capacity = t.count;
    // Decoded in place: word k occupies the same four bytes in both forms.
    t.records = reinterpret_cast<int32_t*>(bytes);
    for (int32_t k = 0; k < t.count * fields; k++) {
        const uint8_t* p = bytes + 4 * k;
        t.records[k] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    return t;
}

int32_t TitleTrackRecord(const TitleTrack& track, int32_t index) {
    // An empty track maps every index to 0. Otherwise indices clamp to the first and last record,
    // so playback holds its ends.
    if (track.count <= 0) return 0;
    return std::clamp(index, 0, track.count - 1);
}

int32_t TitleTrackValue(const TitleTrack& track, int field) {
    if (track.count <= 0) return 0;
    const int64_t a = track.records[TitleTrackRecord(track, track.step) * track.fields + field];
    const int64_t b = track.records[TitleTrackRecord(track, track.step + 1) * track.fields + field];
    // Linear between the step's record and the next, in sixteenths. Example: a = 100, b = 200 and
    // fraction 4 give (12 x 100 + 4 x 200) >> 4 = 125.
    const int64_t f = track.fraction;
    // In 64 bits: a file's extreme values cannot overflow the sum.
    return int32_t(((16 - f) * a + f * b) >> 4);
}

void TitleTrackAppend(TitleTrack& track, const int32_t* current) {
    // A buffer that is full keeps what it has: the rest of a long session is
    // dropped rather than written past the buffer.
    if (track.count >= track.capacity) return;
    std::memcpy(track.records + track.count * track.fields, current, size_t(track.fields) * 4);
    track.count++;
}

int32_t TitleTrackAdvance(TitleTrack& track, int32_t dt, const int32_t* current) {
    int32_t steps = 0;
    // One record per 16 frames: subStep 14 plus dt 5 makes one step and leaves fraction 3. A long
    // frame takes several steps and appends the same state for each.
    track.subStep += dt;
    while (track.subStep >= 16) {
        track.step++;
        track.subStep -= 16;
        steps++;
        if (track.recording) TitleTrackAppend(track, current);
    }
    track.fraction = track.subStep & 15;
    return steps;
}

CameraCurve BuildCameraCurve(double p0, double p1, double p2) {
    // A quadratic through p1 at 0 and p2 at 1, with slope (p2 − p0) / 2 at 0. Example: p0 = 0, p1
    // = 10, p2 = 30 give k1 = 15, k2 = 5, and 18.75 at fraction 8.
    const double k1 = (p2 - p0) * 0.5;
    return {p1, k1, p2 - k1 - p1};
}

double CameraCurveValue(const CameraCurve& curve, int32_t fraction) {
    const double g = fraction * (1.0 / 16);
    return (curve.k2 * g + curve.k1) * g + curve.k0;
}

void TitleBoxFall(int32_t& height, int32_t& state, int32_t dt) {
    height -= 80 * dt;
    // Only the first landing turns state 0 into 1, so the blood is painted once.
    if (height < -100) {
        height = -100;
        if (state == 0) state = 1;
    }
}

int32_t TitleWalkWrap(int32_t position, int32_t length) {
    // Negative positions rise by whole lengths: −50 with length 200 gives 150.
    if (length <= 0) return 0;
    while (position < 0) position += length;
    return position % length;
}

void TitleBlendSetup() {
    for (int r = 0; r < 128; r++) {
        uint8_t* row = BlendTable + 256 * r;
        // Row 0 leaves colours 0..127 as they are; row r shifts them by r − 64, clamped to 0..127.
        for (int k = 0; k < 128; k++) row[k] = uint8_t(r == 0 ? k : std::clamp(k + r - 64, 0, 127));
        for (int k = 128; k < 255; k++) {
            const int m = k - 128;
            // Colours 128..254 hold the room. Rows above 64 map them to r + 64 + m, capped at 254;
            // the others to 2r + m, but not below 128. Example: r = 32, k = 130 gives 128. Colour
            // 255 stays 255.
            row[k] = uint8_t(r > 64 ? std::min(r + 64 + m, 254) : std::max(2 * r + m, 128));
        }
        row[255] = 255;
    }
}

const uint8_t* TitleFloorTexture() { return g.room; }

// ---- the position --------------------------------------------------------------------

void TitlePrepare(int32_t recordingSelector) {
    // The scene and the shared state start from zero, and the built-in objects are rebuilt.
    g = {};
    TitleState = {};
    BuildRoom();

    g.room = Load("shade.raw");
    g.spot = Load("sp_star.raw");
    g.blood = Load("sp_blod.raw");
    g.beam = Load("sp_ray.raw");
    // The box texture is 256 x 32, but the filler addresses a 256 x 256
    // texture and its steps may reach past row 31: the picture's rows are
    // repeated down a whole texture so that every row it can reach exists.
    uint8_t* box = Load("sp_pic1.raw");
    const uint32_t boxRows = std::max<uint32_t>(LoaderLastSize / 256, 1);
    void* boxTexture = MemAlloc(kTextureBytes);
    if (!boxTexture) GUError("Out of memory!");
    g.box = static_cast<uint8_t*>(boxTexture);
    for (uint32_t row = 0; row < 256; row++) {
        // Example: an 8,192-byte file has 32 rows, so texture row 40 takes picture row 8. A file
        // shorter than one row leaves the texture zero.
        if (LoaderLastSize >= 256)
            std::memcpy(g.box + 256 * row, box + 256 * (row % boxRows), 256);
        else
            std::memset(g.box + 256 * row, 0, 256);
    }
    MemFree(box);
    void* copy = MemAlloc(kTextureBytes);
    if (!copy) GUError("Out of memory!");
    g.roomCopy = static_cast<uint8_t*>(copy);
    // The first 4,096 bytes of the spot are halved.
    for (int k = 0; k < 4096; k++) g.spot[k] >>= 1;
    // The room uses colours 128..255.
    for (int k = 0; k < kTextureBytes; k++) g.room[k] = uint8_t(g.room[k] / 2 + 128);
    // The walls draw from this unpainted copy, so the spot and blood show only on the floor.
    CopyBlocks16(g.room, g.roomCopy, kTextureBytes);
    // Reset before any spot is moved over the freshly loaded floor texture.
    lightSpotPreviousX = lightSpotPreviousY = kNoLightSpot;

    ObjectReaderVerbose = false;
    g.spider = LoadObject("spider.eob");
    g.world = CreateWorld(30, 1900, 2700, 2700);
    g_materials[kFloor] = SceneMaterial(PerspectiveFogTextureFill, g.room, g.spot, 1);
    g_materials[kWalls] = SceneMaterial(PerspectiveFogTextureFill, g.roomCopy, g.spot, 1);
    g_materials[kCatcher] = SceneMaterial(RecordPlaneFill, nullptr, nullptr, 0);
    g_materials[kLight] = SceneMaterial(RecordLightFill, g.beam, nullptr, 0);
    g_materials[kBox] = SceneMaterial(PerspectiveTextureFill, g.box, nullptr, 0);
    g_materials[kTarget] = SceneMaterial(RecordBeamTargetFill, nullptr, nullptr, 0);
    SetTreeMaterialFiller(g.spider, ShadowPhongFill);

    SetObjectPosition(&g_floor, 0, 0, 0);
    SetObjectAngles(&g_floor, 0, 0);
    SetObjectPosition(&g_light, 800, 1000, 500);
    // Box and target start at y = 6000, above the apex at 3000.
    SetObjectPosition(&g_box, 0, 6000, 0);
    SetObjectPosition(&g_target, 0, 6000, 0);
    SetObjectPosition(g.spider, 0, 0, 0);
    SetObjectAngleX(g.spider, 3072);
    SetObjectAngleZ(g.spider, 0);

    AddObject(g.world, g.spider);
    AddObject(g.world, &g_floor);
    AddObject(g.world, &g_light);
    AddObject(g.world, &g_box);
    AddObject(g.world, &g_target);
    // The file keeps the spider 65,536 times too large.
    ScaleObjectPoints(g.spider, 1);
    ScaleObjectPoints(g.spider, 1);
    ScaleObjectTranslations(g.spider, 1);
    ComputeWorldBounds(g.world);
    SetClipType(g.world, 3);
    UseOffscreenBuffer();

    TitleBlendSetup();
    uint8_t* palette = Load("sp_pal.col");
    SetPalette(palette);
    MemFree(palette);
    FontLoad("font.raw", 64, 1);

    // Selector 1 records the spider, 2 the light and 3 the camera; every other track plays its
    // file.
    g.spiderTrack = MakeTrack(kTrackNames[0], 4, recordingSelector == 1);
    g.lightTrack = MakeTrack(kTrackNames[1], 2, recordingSelector == 2);
    g.cameraTrack = MakeTrack(kTrackNames[2], 4, recordingSelector == 3);
}

void TitleRun(int32_t s) {
    TitleSceneState& st = TitleState;
    st = {};
    // At step 0 this builds the curves from records 0, 0 and 1.
    if (!g.cameraTrack.recording) BuildCameraCurves(-1);
    st.distance = 9500;
    st.heading = 256;
    st.boxHeight = 3000;
    g.walkLength = AnimationLength(g.spider);

    while (SyncAdvance() <= uint32_t(s)) CheckAbort();
    const uint32_t start = FrameCounter.load();
    uint32_t previous = start;
    // The index is read once per pass. The light comes on at s + 2, the box falls during s + 3,
    // and the loop ends once the index passes s + 3.
    for (uint32_t sync; (sync = SyncAdvance()) <= uint32_t(s + 3);) {
        if (!st.lightOn && sync >= uint32_t(s + 2)) LightSwitchOn();
        CheckAbort();
        const uint32_t now = FrameCounter.load();
        // dt counts frames since the last pass, so motion keeps to the clock when frames are
        // skipped.
        const int32_t dt = int32_t(now - previous);
        previous = now;
        st.elapsed = int32_t(now - start);
        st.frames++;

        MoveSpiderAndLight(dt);
        if (sync >= uint32_t(s + 3)) DropBox(dt);
        // The walk advances 200 units per unit of speed and wraps into the animation.
        st.walk = TitleWalkWrap(st.walk + st.speed * 200, g.walkLength);
        AnimateTree(g.spider, st.walk);
        MoveCamera(dt);

        RenderWorld(g.world);
        DrawSmallTextBlended("halcyone", 2, 2, OffscreenBuffer);
        DrawSmallTextBlended("nuvo 1997", 225, 2, OffscreenBuffer);
        DrawSmallTextBlended("strain your machine", 125, 190, OffscreenBuffer);
        PresentAndClear();
        // Tracks advance after drawing, so a recorded step stores the state just shown.
        AdvanceTracks(dt);
    }
    const int32_t spider[4] = {st.heading, st.x, st.z, st.speed};
    const int32_t light[2] = {st.lightX, st.lightY};
    const int32_t camera[4] = {st.pitch, st.yaw, st.roll, st.distance};
    // Each recorded track gets the final state appended and is written to the file it would play
    // from.
    if (g.lightTrack.recording) SaveTrack(g.lightTrack, kTrackNames[1], light);
    if (g.spiderTrack.recording) SaveTrack(g.spiderTrack, kTrackNames[0], spider);
    if (g.cameraTrack.recording) SaveTrack(g.cameraTrack, kTrackNames[2], camera);
    FreeTrack(g.spiderTrack);
    FreeTrack(g.lightTrack);
    FreeTrack(g.cameraTrack);

    CardFlyAway(uint32_t(s + 4));
}

void TitleRelease() {
    // The screen is cleared first; the scene is zeroed at the end, so no freed pointer is left in
    // it.
    ClearBytes(VideoMemory(), 64000);
    DestroyWorld(g.world);
    FreeObjectTree(g.spider);
    for (uint8_t* block : {g.room, g.roomCopy, g.spot, g.beam, g.blood, g.box}) MemFree(block);
    FontFree();
    ResetPhongTextureCache();
    g = {};
}
