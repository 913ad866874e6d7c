// Worlds, the camera and the frame loop of the renderer.
#include "engine/world.h"

#include <cstring>

#include "data/memlib.h"
#include "display/gu.h"
#include "engine/fatal.h"

// These globals mirror the world being drawn, so that stage functions can reach its arrays without
// a World argument. CurrentWorld is non-null only inside RenderWorld.
World* CurrentWorld = nullptr;
WorldPoint* RenderPoints = nullptr;
WorldPolygon* RenderPolygons = nullptr;
VectorLong* RenderNormals = nullptr;
int32_t RenderPointCount = 0, RenderPolygonCount = 0, RenderNormalCount = 0;
int32_t RenderCentreX = 0, RenderCentreY = 0;
Object WorldObjectList = {};

namespace {

// Cleared: some flag combinations leave words of a point unwritten (only z
// of the corner normal, for one), which clipping and fillers still read.
template <typename T>
T* AllocateOrDie(int32_t count) {
    // A negative count is treated as 0, which gives a zero-byte request and a memset of nothing.
    const size_t bytes = size_t(count > 0 ? count : 0) * sizeof(T);
    void* block = MemAlloc(bytes);
    if (!block) GUError("Out of memory!");
    std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// Makes the current stack matrix the camera matrix and its inverse the view.
void StoreCameraAndView(World* world) {
    MatrixStore(world->cameraMatrix);
    MatrixInvert();
    MatrixStore(world->viewMatrix);
}

// The translation is combined with the current camera matrix, and both matrices are rewritten, so
// moves add up.
void MoveCamera(World* world, float x, float y, float z) {
    MatrixIdentity();
    MatrixTranslate(x, y, z);
    MatrixMultiply(world->cameraMatrix);
    StoreCameraAndView(world);
}

}  // namespace

// polygonCapacity sizes both the polygon array and sortArray, one sort entry per polygon. The
// reserved value is only stored.
World* CreateWorld(int32_t reserved, int32_t pointCapacity, int32_t polygonCapacity, int32_t normalCapacity) {
    World* world = AllocateOrDie<World>(1);
    world->reserved = reserved;
    world->points = AllocateOrDie<WorldPoint>(pointCapacity);
    world->polygons = AllocateOrDie<WorldPolygon>(polygonCapacity);
    world->normals = AllocateOrDie<VectorLong>(normalCapacity);
    world->sortArray = AllocateOrDie<SortEntry>(polygonCapacity);
    world->pointCapacity = pointCapacity;
    world->polygonCapacity = polygonCapacity;
    world->normalCapacity = normalCapacity;
    FloatMatrixIdentity(world->viewMatrix);
    FloatMatrixIdentity(world->cameraMatrix);
    world->centreX = 159;
    world->centreY = 99;
    world->sortType = 0;
    world->clipType = 1;
    world->farDistance = 100000;
    world->projectionType = 1;
    world->earlyProjection = 0;
    // The object list is global rather than per world, so creating any world drops the objects
    // added before it.
    WorldObjectList.child = nullptr;
    return world;
}

void DestroyWorld(World* world) {
    MemFree(world->points);
    MemFree(world->polygons);
    MemFree(world->normals);
    MemFree(world->sortArray);
    MemFree(world);
}

// The World argument is unused. After AddObject(B with sibling C) on a list A, the order is B, C,
// A.
void AddObject(World*, Object* tree) {
    Object* last = tree;
    while (last->next) last = last->next;
    last->next = WorldObjectList.child;
    WorldObjectList.child = tree;
}

// Every node of every tree in the object list gets its bounds computed.
void ComputeWorldBounds(World*) { ForEachNode(WorldObjectList.child, ComputeObjectBounds); }

void SetCameraPosition(World* world, int32_t x, int32_t y, int32_t z) {
    world->cameraPosition = {x, y, z};
    world->cameraMatrix.m[9] = UnitsToFloat(x);
    world->cameraMatrix.m[10] = UnitsToFloat(y);
    world->cameraMatrix.m[11] = UnitsToFloat(z);
    // The camera is loaded onto the stack and its inverse becomes the view. cameraPosition keeps
    // the given integers, while GetCameraPosition reads the matrix.
    MatrixLoad(world->cameraMatrix);
    MatrixInvert();
    MatrixStore(world->viewMatrix);
}

// The view is rebuilt from scratch out of the current translation and the new angles, so any
// earlier rotation, such as one from TurnCameraX, is discarded.
void SetCameraAngles(World* world, int32_t xy, int32_t z) {
    const AngleTriple a = PackAngles(xy, int32_t(uint32_t(xy) >> 16), z);
    world->cameraAngles = a;
    // t points into cameraMatrix. It is read before the final MatrixStore overwrites that matrix.
    const float* t = &world->cameraMatrix.m[9];
    MatrixIdentity();
    MatrixTranslate(-t[0], -t[1], -t[2]);
    MatrixRotateY(-AngleToRadians(a.y));
    MatrixRotateX(-AngleToRadians(a.x));
    MatrixRotateZ(-AngleToRadians(a.z));
    MatrixStore(world->viewMatrix);
    MatrixInvert();
    MatrixStore(world->cameraMatrix);
}

VectorLong GetCameraPosition(const World* world) {
    const float* t = &world->cameraMatrix.m[9];
    // The float translation is scaled by 256 and truncated: 1.5 gives 384.
    return {TruncateToInt32(double(t[0]) * 256), TruncateToInt32(double(t[1]) * 256),
            TruncateToInt32(double(t[2]) * 256)};
}

// TurnCameraX and the moves leave cameraAngles unchanged, so this returns the last angles set with
// SetCameraAngles.
AngleTriple GetCameraAngles(const World* world) { return world->cameraAngles; }

void TurnCameraX(World* world, int32_t a) {
    MatrixIdentity();
    // Only the low 16 bits of a are used.
    MatrixRotateX(AngleToRadians(int16_t(a)));
    MatrixMultiply(world->cameraMatrix);
    StoreCameraAndView(world);
}

void MoveCameraX(World* world, int32_t d) { MoveCamera(world, UnitsToFloat(d), 0, 0); }
void MoveCameraY(World* world, int32_t d) { MoveCamera(world, 0, UnitsToFloat(d), 0); }
void MoveCameraZ(World* world, int32_t d) { MoveCamera(world, 0, 0, UnitsToFloat(d)); }
// These setters check no ranges. RenderWorld rejects sortType values above 1 and runs clipping
// only for clip types 2 and 3.
void SetClipType(World* world, uint8_t type) { world->clipType = type; }
void SetSortType(World* world, uint8_t type) { world->sortType = type; }
void SetFarDistance(World* world, int32_t distance) { world->farDistance = distance; }

// The stages run in order: the object trees are transformed and their polygons built into the
// frame arrays, then optionally clipped and projected, then sorted and drawn.
void RenderWorld(World* world) {
    if (!world) FatalError("No CurrentWorld specified!");
    CurrentWorld = world;
    RenderPoints = world->points;
    RenderPolygons = world->polygons;
    RenderNormals = world->normals;
    RenderCentreX = world->centreX;
    RenderCentreY = world->centreY;
    // The counts restart at 0 each frame; the stages append from there.
    RenderPointCount = RenderPolygonCount = RenderNormalCount = 0;

    ProcessObjectTree(WorldObjectList.child, world->viewMatrix);
    if (world->clipType >= 2 && world->clipType <= 3 && !world->earlyProjection) {
        ClipPolygonsToNearPlane();
        ProjectPolygonCorners();
    }
    // The sort type is checked only after the trees have been processed, and both accepted types
    // share the same sort.
    if (world->sortType > 1) FatalError("Error! Unknown sort type!");
    SortPolygons(world->sortArray, RenderPolygonCount);
    DrawPolygons(world->sortArray, RenderPolygonCount);
    // Only CurrentWorld is cleared. The Render arrays and counts still describe this frame
    // afterwards.
    CurrentWorld = nullptr;
}
