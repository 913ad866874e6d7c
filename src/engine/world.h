// Worlds: a camera, the per-frame working arrays and the render pipeline that
// transforms, rejects, projects, clips, sorts and draws every object tree.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "engine/object.h"
#include "raster/polygon.h"

struct SortEntry {
    int32_t polygon;
    int32_t key;
};

struct World {
    Material* materials;  // for objects without their own table
    VectorLong cameraPosition;
    AngleTriple cameraAngles;
    uint8_t projectionType;  // 1: perspective
    int32_t centreX, centreY;
    uint8_t sortType;  // 0 or 1
    uint8_t clipType;  // 0..3
    WorldPoint* points;
    WorldPolygon* polygons;
    VectorLong* normals;
    SortEntry* sortArray;
    FloatMatrix viewMatrix;    // world to view
    FloatMatrix cameraMatrix;  // view to world
    int32_t farDistance;
    int32_t earlyProjection;
    int32_t reserved;
    // Sizes of the four arrays; a frame that needs more ends the program.
    int32_t pointCapacity, polygonCapacity, normalCapacity;
};

// ---- global render state (valid while a frame renders; the arrays and counts
// stay readable afterwards, for fillers that positions call directly; the
// points, which fillers read, are declared with the polygon) ------------------

extern World* CurrentWorld;
extern WorldPolygon* RenderPolygons;
extern VectorLong* RenderNormals;
extern int32_t RenderPointCount, RenderPolygonCount, RenderNormalCount;
extern int32_t RenderCentreX, RenderCentreY;

// The object list: the root's child is the head. CreateWorld empties it.
extern Object WorldObjectList;

World* CreateWorld(int32_t reserved, int32_t pointCapacity, int32_t polygonCapacity, int32_t normalCapacity);
void DestroyWorld(World* world);
// Puts the tree (with its siblings) at the head of the object list.
void AddObject(World* world, Object* tree);
void ComputeWorldBounds(World* world);

void SetCameraPosition(World* world, int32_t x, int32_t y, int32_t z);
// x angle from the low, y angle from the high 16 bits of xy.
void SetCameraAngles(World* world, int32_t xy, int32_t z);
VectorLong GetCameraPosition(const World* world);
AngleTriple GetCameraAngles(const World* world);
void TurnCameraX(World* world, int32_t a);
void MoveCameraX(World* world, int32_t d);
void MoveCameraY(World* world, int32_t d);
void MoveCameraZ(World* world, int32_t d);
void SetClipType(World* world, uint8_t type);
void SetSortType(World* world, uint8_t type);
void SetFarDistance(World* world, int32_t distance);

// One frame into the drawing target.
void RenderWorld(World* world);

// ---- the stages of a frame (doobj, gfx3) ------------------------------------

// Transforms, tests and builds the polygons of one object and its subtree;
// parent is the parent's complete float transform.
void ProcessObjectTree(Object* object, const FloatMatrix& parent);
// Object-to-view float transform of one object under its parent's.
void ObjectTransform(const Object* object, const FloatMatrix& parent, FloatMatrix& out);
// Appends one object's points (with corner normals) and face normals to the
// frame arrays, transformed by m.
void TransformObjectPoints(const Object* object, const FixedMatrix& m);
// Face normals: rotated, or only their z (O1F_ZNormals), or with the
// translation (OBJ_NormalsAsPoints), where variants names the flag; the
// projector's passes honour fewer variants than the world's.
void TransformObjectNormals(const Object* object, const FixedMatrix& m,
                            uint32_t variants = O1F_ZNormals | OBJ_NormalsAsPoints);
// Screen position of a view-space point about a centre.
void ProjectPoint(WorldPoint& p, int32_t centreX, int32_t centreY);
// True when the object's bounds box, transformed by m, lies (partly, for clip
// types 0 and 1) outside the view cone of the current world.
bool RejectedByViewCone(const Object* object, const FixedMatrix& m);
void ClipPolygonsToNearPlane();
void ProjectPolygonCorners();
// Fills the sort array from the polygons and orders it, largest key first,
// equal keys in the order Hoare's quicksort (middle pivot) gives them.
void SortPolygons(SortEntry* entries, int32_t count);
void DrawPolygons(const SortEntry* entries, int32_t count);
// e ≥ −1: the triangle of corners 0..2 faces the viewer.
int32_t BackFaceValue(const WorldPolygon& polygon);
