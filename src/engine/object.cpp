/*
 * Turns stored object and keyframe records into Object fields, sets and reads a node's position
 * and angles, and applies edits to one node or, through ForEachNode, to a sibling list with all
 * its descendants. It also derives bounds and face normals from a node's points, and allocates or
 * frees the collection arrays for counts already set. AnimateObject restarts the global float
 * matrix stack with MatrixIdentity, so no sequence may be open there, and it leaves its pose in
 * the node's fixed base matrix.
 */
#include "engine/object.h"

#include <cmath>
#include <cstring>

#include "data/memlib.h"
#include "engine/fatal.h"

namespace {

// Little-endian 32-bit word built byte by byte, so neither host byte order nor record alignment
// matters: bytes 01 02 00 00 give 513.
int32_t Word(const uint8_t* bytes, int offset) {
    return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                   uint32_t(bytes[offset + 3]) << 24);
}

float FloatWord(const uint8_t* bytes, int offset) {
    const uint32_t bits = uint32_t(Word(bytes, offset));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// out is zeroed first, so pointers and any field the record lacks start null or zero. Only the
// collection counts come from the record; their arrays follow it in the stream. The stored pointer
// words at offsets 0, 4 and 172 only tell whether a sibling, a child and keyframes follow.
StoredObjectLinks DecodeObjectRecord(const uint8_t* b, Object& out) {
    out = {};
    out.Point_Collection.n = Word(b, 8);
    out.Polygon_Collection.n = Word(b, 16);
    out.Normal_Collection.n = Word(b, 24);
    out.CornerNormal_Collection.n = Word(b, 32);
    for (int i = 0; i < 12; i++) out.baseMatrix.m[i] = Word(b, 40 + 4 * i);
    out.position = {Word(b, 88), Word(b, 92), Word(b, 96)};
    for (int i = 0; i < 3; i++) out.angles[i] = uint16_t(b[100 + 2 * i] | b[101 + 2 * i] << 8);
    for (int i = 0; i < 6; i++) out.bounds[i] = Word(b, 108 + 4 * i);
    out.flags = uint32_t(Word(b, 132));
    out.boundsCentre = {Word(b, 136), Word(b, 140), Word(b, 144)};
    out.boundsRadius = Word(b, 148);
    out.DefMaterial_Collection.n = Word(b, 152);
    out.Material_Collection.n = Word(b, 160);
    out.projectorBase = Word(b, 176);
    return {Word(b, 0) != 0, Word(b, 4) != 0, Word(b, 172) != 0};
}

// Next stays null; the reader links keyframes itself.
bool DecodeKeyframeRecord(const uint8_t* b, Keyframe& out) {
    out.Next = nullptr;
    out.frame = Word(b, 4);
    for (int i = 0; i < 9; i++) out.rotation[i] = FloatWord(b, 8 + 4 * i);
    out.position = {FloatWord(b, 44), FloatWord(b, 48), FloatWord(b, 52)};
    out.angles = {FloatWord(b, 56), FloatWord(b, 60), FloatWord(b, 64)};
    return Word(b, 0) != 0;
}

void SetObjectPosition(Object* object, int32_t x, int32_t y, int32_t z) { object->position = {x, y, z}; }
void SetObjectPositionZ(Object* object, int32_t z) { object->position.z = z; }
VectorLong GetObjectPosition(const Object* object) { return object->position; }
int32_t GetObjectPositionZ(const Object* object) { return object->position.z; }
void SetObjectAngleX(Object* object, int32_t a) { object->angles[0] = uint16_t(a); }
void SetObjectAngleY(Object* object, int32_t a) { object->angles[1] = uint16_t(a); }
void SetObjectAngleZ(Object* object, int32_t a) { object->angles[2] = uint16_t(a); }

// For xy = 0x00400200, x becomes 0x200 and y 0x40; each keeps only 16 bits.
void SetObjectAngles(Object* object, int32_t xy, int32_t z) {
    object->angles[0] = uint16_t(xy);
    object->angles[1] = uint16_t(uint32_t(xy) >> 16);
    object->angles[2] = uint16_t(z);
}

AngleTriple GetObjectAngles(const Object* object) {
    return PackAngles(object->angles[0], object->angles[1], object->angles[2]);
}

// f has 8 fraction bits (512 doubles, 128 halves); the 32-bit product is shifted arithmetically,
// so −1 scaled by 128 stays −1.
void ScaleObjectPoints(Object* tree, int32_t f) {
    ForEachNode(tree, [f](Object* o) {
        for (int32_t i = 0; i < o->Point_Collection.n; i++) {
            VectorLong& p = o->Point_Collection.v[i];
            p = {(f * p.x) >> 8, (f * p.y) >> 8, (f * p.z) >> 8};
        }
    });
}

// UnitsToFloat turns f into the same ratio for the float keyframe positions: f = 512 doubles both
// the integer translations and the keyframe positions. Rotation entries are left alone.
void ScaleObjectTranslations(Object* tree, int32_t f) {
    const float factor = UnitsToFloat(f);
    ForEachNode(tree, [f, factor](Object* o) {
        for (int i = 9; i < 12; i++) o->baseMatrix.m[i] = (f * o->baseMatrix.m[i]) >> 8;
        for (Keyframe* k = o->keyframes; k; k = k->Next) {
            k->position.x *= factor;
            k->position.y *= factor;
            k->position.z *= factor;
        }
    });
}

void SetObjectFlags(Object* tree, uint32_t bits) {
    ForEachNode(tree, [bits](Object* o) { o->flags |= bits; });
}

void ClearObjectFlags(Object* tree, uint32_t bits) {
    ForEachNode(tree, [bits](Object* o) { o->flags &= ~bits; });
}

void SetMaterialFiller(Object* object, FillFunction fill) {
    for (int32_t i = 0; i < object->Material_Collection.n; i++) object->Material_Collection.m[i].filler = fill;
}

void SetTreeMaterialFiller(Object* tree, FillFunction fill) {
    ForEachNode(tree, [fill](Object* o) { SetMaterialFiller(o, fill); });
}

// With only one entry left, every polygon's material index is reset to 0.
void UseMaterialTable(Object* object, Material* table) {
    object->Material_Collection = {1, table};
    for (int32_t i = 0; i < object->Polygon_Collection.n; i++) object->Polygon_Collection.p[i].material = 0;
}

void UseTreeMaterialTable(Object* tree, Material* table) {
    ForEachNode(tree, [table](Object* o) { UseMaterialTable(o, table); });
}

// Zeroed first, so a node without points gets a box at the origin with radius 0; otherwise min and
// max start at the first point.
void ComputeObjectBounds(Object* object) {
    int32_t* b = object->bounds;
    std::memset(b, 0, sizeof object->bounds);
    const VectorLongCollection& points = object->Point_Collection;
    if (points.n > 0) {
        const VectorLong& first = points.v[0];
        b[0] = b[1] = first.x;
        b[2] = b[3] = first.y;
        b[4] = b[5] = first.z;
        for (int32_t i = 1; i < points.n; i++) {
            const VectorLong& p = points.v[i];
            const int32_t c[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; axis++) {
                if (c[axis] < b[2 * axis]) b[2 * axis] = c[axis];
                if (c[axis] > b[2 * axis + 1]) b[2 * axis + 1] = c[axis];
            }
        }
    }
    const VectorLong centre = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
    object->boundsCentre = centre;
    int32_t radius = 0;
    // The radius reaches the farthest of the eight box corners (corner bits 0, 1, 2 choose max
    // over min for x, y, z), with the squares summed in double against overflow: x from −3 to 4
    // gives centre 0 and radius 4.
    for (int corner = 0; corner < 8; corner++) {
        const double dx = b[corner & 1] - centre.x;
        const double dy = b[2 + ((corner >> 1) & 1)] - centre.y;
        const double dz = b[4 + ((corner >> 2) & 1)] - centre.z;
        const int32_t d = TruncateToInt32(std::sqrt(dx * dx + dy * dy + dz * dz));
        if (d > radius) radius = d;
    }
    object->boundsRadius = radius;
}

namespace {

template <typename T>
void AllocateArray(int32_t count, T*& array) {
    if (count != 0) array = static_cast<T*>(MemAllocUntracked(size_t(uint32_t(count)) * sizeof(T)));
}

// Frees only for a non-zero count, like AllocateArray, so the counts must not change between
// allocating and freeing.
template <typename T>
void FreeArray(int32_t count, T*& array) {
    if (count != 0) {
        MemFreeUntracked(array);
        array = nullptr;
    }
}

}  // namespace

void AllocateCollections(Object* object) {
    AllocateArray(object->Point_Collection.n, object->Point_Collection.v);
    AllocateArray(object->Polygon_Collection.n, object->Polygon_Collection.p);
    AllocateArray(object->Normal_Collection.n, object->Normal_Collection.v);
    AllocateArray(object->CornerNormal_Collection.n, object->CornerNormal_Collection.v);
}

void FreeCollections(Object* object) {
    FreeArray(object->Point_Collection.n, object->Point_Collection.v);
    FreeArray(object->Polygon_Collection.n, object->Polygon_Collection.p);
    FreeArray(object->Normal_Collection.n, object->Normal_Collection.v);
    FreeArray(object->CornerNormal_Collection.n, object->CornerNormal_Collection.v);
}

// Only the first min(normal count, polygon count) polygons are done, each getting normal index j;
// point indices are used unchecked.
void ComputeFaceNormals(Object* object, double length) {
    int32_t count = object->Normal_Collection.n;
    if (count > object->Polygon_Collection.n) count = object->Polygon_Collection.n;
    const VectorLong* points = object->Point_Collection.v;
    for (int32_t j = 0; j < count; j++) {
        DefPolygon& d = object->Polygon_Collection.p[j];
        d.normal = j;
        object->Normal_Collection.v[j] = FaceNormal(points[d.point[0]], points[d.point[1]], points[d.point[2]], length);
    }
}

// The walk stops at the first keyframe whose span [frame·256, next·256] holds time; with none, or
// with a single keyframe, it ends on the last one and the assertion fires. With frames 0, 10 and
// 20 at time 3840, the second span holds it and t = (3840 − 2560) / 2560 = 0.5.
void AnimateObject(Object* object, int32_t time) {
    const Keyframe* keyf = object->keyframes;
    if (!keyf) return;
    while (keyf->Next && !(time >= keyf->frame * 256 && time <= keyf->Next->frame * 256)) keyf = keyf->Next;
    ENGINE_ASSERT(keyf && keyf->Next);
    const Keyframe* next = keyf->Next;
    const float t = float(time - keyf->frame * 256) / float((next->frame - keyf->frame) * 256);
    const float ax = InterpolateAngle(keyf->angles.x, next->angles.x, t);
    const float ay = InterpolateAngle(keyf->angles.y, next->angles.y, t);
    const float az = InterpolateAngle(keyf->angles.z, next->angles.z, t);
    // Each rotation multiplies on the left, so points turn about x first, then y, then z.
    MatrixIdentity();
    MatrixRotateX(ax);
    MatrixRotateY(ay);
    MatrixRotateZ(az);
    FloatMatrix pose;
    MatrixStore(pose);
    const FloatVector position = LerpFloatVector(keyf->position, next->position, t);
    pose.m[9] = position.x;
    pose.m[10] = position.y;
    pose.m[11] = position.z;
    FloatToFixedMatrix(pose, object->baseMatrix);
}

void AnimateTree(Object* tree, int32_t time) {
    ForEachNode(tree, [time](Object* o) { AnimateObject(o, time); });
}

// This is in AnimateObject's 1/256-frame units: a last frame of 40 gives 10240.
int32_t AnimationLength(const Object* object) {
    const Keyframe* k = object->keyframes;
    if (!k) return 0;
    while (k->Next) k = k->Next;
    return k->frame << 8;
}
