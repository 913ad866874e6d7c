// Objects: nodes of trees of rigid parts, with their points, triangles, face
// and corner normals, materials and keyframes, and the operations the
// positions apply to whole trees.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "raster/material.h"

// Option flags of an object (the object options vocabulary).
constexpr uint32_t O1F_ZNormals = 0x002;
constexpr uint32_t O1F_NoBackSideCull = 0x004;
constexpr uint32_t O1F_SortMidPoint = 0x008;
constexpr uint32_t O1F_RelMapCoords = 0x010;
constexpr uint32_t O1F_FlipPoly = 0x020;
constexpr uint32_t O1F_SortMaxPoint = 0x040;
constexpr uint32_t O1F_NoViewConeTest = 0x080;
constexpr uint32_t O1F_ZCornerNormals = 0x100;
constexpr uint32_t O1F_XYCornerNormals = 0x200;
// The engine's own bits in the same word.
constexpr uint32_t OBJ_BiasBackwards = 0x400;     // depth keys + 0x1000000: drawn behind everything
constexpr uint32_t OBJ_BiasForwards = 0x800;      // depth keys + 0xFF000000: drawn in front
constexpr uint32_t OBJ_Hidden = 0x1000;           // transforms (with its subtree) but draws nothing
constexpr uint32_t OBJ_FarCullPolygons = 0x2000;  // drop polygons at or beyond the far distance
constexpr uint32_t OBJ_NormalsAsPoints = 0x4000;  // face normals transformed with translation

// type 1: a point polygon, one point drawn by its filler as a sprite.
struct DefPolygon {
    int32_t type;
    int32_t material;  // index into the prepared material table
    int32_t normal;    // face-normal index, −1 for none
    int32_t point[3];
    int32_t uv[3][2];  // u, v of corners 0, 1, 2
};
static_assert(sizeof(DefPolygon) == 48);

// A material as the modelling tool stored it.
struct DefMaterial {
    uint8_t flags;  // 0x01 mapping kind A, 0x02 phong highlight, 0x04 mapping kind B, 0x08 environment
    uint8_t reserved[3];
    char textureName[256];
    int32_t texture_width;
    int32_t texture_height;
    float specular_exponent;
    int32_t specularity;
    int32_t rangesize;
    int32_t color;
};
static_assert(sizeof(DefMaterial) == 284);

struct Keyframe {
    Keyframe* Next;
    int32_t frame;
    float rotation[9];     // kept from the modelling tool, unused
    FloatVector position;  // units of 256 integer units
    FloatVector angles;    // radians
};

struct VectorLongCollection {
    int32_t n;
    VectorLong* v;
};

struct DefPolygonCollection {
    int32_t n;
    DefPolygon* p;
};

struct DefMaterialCollection {
    int32_t n;
    DefMaterial* m;
};

struct MaterialCollection {
    int32_t n;  // non-zero: the object uses its own table
    Material* m;
};

struct Object {
    Object* next;   // next sibling
    Object* child;  // first child
    VectorLongCollection Point_Collection;
    DefPolygonCollection Polygon_Collection;
    VectorLongCollection Normal_Collection;
    VectorLongCollection CornerNormal_Collection;  // 0 or one per point
    FixedMatrix baseMatrix;
    VectorLong position;
    uint16_t angles[3];  // x, y, z, 4096 per turn
    int32_t bounds[6];   // min x, max x, min y, max y, min z, max z
    uint32_t flags;
    VectorLong boundsCentre;
    int32_t boundsRadius;
    DefMaterialCollection DefMaterial_Collection;
    MaterialCollection Material_Collection;
    Keyframe* keyframes;
    int32_t projectorBase;  // scratch word of the projector pass
};

// The stored forms of an object record (180 bytes) and a keyframe (68 bytes),
// little-endian, with 32-bit pointer words. Readers take the fields from them;
// a stored pointer word only tells whether something follows.
constexpr int kObjectRecordBytes = 180;
constexpr int kKeyframeRecordBytes = 68;

struct StoredObjectLinks {
    bool next, child, keyframes;
};

// Fills every field but the pointers (left null) from a stored record.
StoredObjectLinks DecodeObjectRecord(const uint8_t* bytes, Object& out);
// Fills the keyframe (Next left null); true when another keyframe follows.
bool DecodeKeyframeRecord(const uint8_t* bytes, Keyframe& out);

void SetObjectPosition(Object* object, int32_t x, int32_t y, int32_t z);
void SetObjectPositionZ(Object* object, int32_t z);
VectorLong GetObjectPosition(const Object* object);
int32_t GetObjectPositionZ(const Object* object);
void SetObjectAngleX(Object* object, int32_t a);
void SetObjectAngleY(Object* object, int32_t a);
void SetObjectAngleZ(Object* object, int32_t a);
// x from the low, y from the high 16 bits of xy.
void SetObjectAngles(Object* object, int32_t xy, int32_t z);
AngleTriple GetObjectAngles(const Object* object);

// Every point of every node: c = (f · c) >> 8.
void ScaleObjectPoints(Object* tree, int32_t f);
// Every node: base translation t = (f · t) >> 8, keyframe positions · f / 256.
void ScaleObjectTranslations(Object* tree, int32_t f);
void SetObjectFlags(Object* tree, uint32_t bits);
void ClearObjectFlags(Object* tree, uint32_t bits);
void SetMaterialFiller(Object* object, FillFunction fill);
void SetTreeMaterialFiller(Object* tree, FillFunction fill);
// One material for the node(s): every polygon uses entry 0 of table.
void UseMaterialTable(Object* object, Material* table);
void UseTreeMaterialTable(Object* tree, Material* table);

// Bounds box, centre and radius of one object's own points.
void ComputeObjectBounds(Object* object);

// The four collection arrays (points, polygons, face normals, corner normals)
// of the counts already set, from the untracked heap.
void AllocateCollections(Object* object);
void FreeCollections(Object* object);

// Polygon j gets face normal j, the normal of its three points at the given
// length, for every j below both the face-normal and the polygon count.
void ComputeFaceNormals(Object* object, double length);

// Keyframe pose of every node at time (1/256 frame) into its base matrix.
void AnimateTree(Object* tree, int32_t time);
void AnimateObject(Object* object, int32_t time);
// Frame of the last keyframe << 8; 0 without keyframes.
int32_t AnimationLength(const Object* object);

// Children nest at most this deep below a root (depth 0). The walkers of a
// tree (drawing, sweeps, tools) descend into children by recursion and take
// siblings in a loop, so this bounds their stack; readers refuse deeper trees.
constexpr int kMaxObjectTreeDepth = 256;

// Calls visit for every node of the sibling list starting at tree and all
// their descendants, each node before its children.
template <typename Visit>
void ForEachNode(Object* tree, Visit&& visit) {
    for (Object* o = tree; o; o = o->next) {
        visit(o);
        if (o->child) ForEachNode(o->child, visit);
    }
}
