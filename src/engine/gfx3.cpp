// Point and normal transforms and the projection of the frame's points.
#include "engine/fatal.h"
#include "engine/world.h"

namespace {

void ReserveEntries(int32_t used, int32_t count, int32_t capacity, const char* what) {
    if (count > capacity - used) FatalError("World %s capacity %d exceeded\n", what, capacity);
}

}  // namespace

void TransformObjectPoints(const Object* object, const FixedMatrix& m) {
    const int32_t n = object->Point_Collection.n;
    ReserveEntries(RenderPointCount, n, CurrentWorld->pointCapacity, "point");
    WorldPoint* out = RenderPoints + RenderPointCount;
    for (int32_t i = 0; i < n; i++) {
        const VectorLong p = ApplyFixedMatrix(m, object->Point_Collection.v[i]);
        out[i].x = p.x;
        out[i].y = p.y;
        out[i].z = p.z;
        out[i].projected = 0;
    }
    const VectorLongCollection& normals = object->CornerNormal_Collection;
    if (normals.n != 0) {
        const Object* obj = object;
        ENGINE_ASSERT(obj->CornerNormal_Collection.n == obj->Point_Collection.n);
        const int32_t* a = m.m;
        for (int32_t i = 0; i < n; i++) {
            const VectorLong& c = normals.v[i];
            if (object->flags & O1F_ZCornerNormals) {
                out[i].nz = (a[2] * c.x + a[5] * c.y + a[8] * c.z) >> 8;
            } else if (object->flags & O1F_XYCornerNormals) {
                out[i].nx = (a[0] * c.x + a[3] * c.y + a[6] * c.z) >> 8;
                out[i].ny = (a[1] * c.x + a[4] * c.y + a[7] * c.z) >> 8;
            } else {
                const VectorLong r = RotateFixed(m, c);
                out[i].nx = r.x;
                out[i].ny = r.y;
                out[i].nz = r.z;
            }
        }
    }
    RenderPointCount += n;
}

void TransformObjectNormals(const Object* object, const FixedMatrix& m, uint32_t variants) {
    const int32_t n = object->Normal_Collection.n;
    ReserveEntries(RenderNormalCount, n, CurrentWorld->normalCapacity, "face-normal");
    VectorLong* out = RenderNormals + RenderNormalCount;
    const int32_t* a = m.m;
    const uint32_t flags = object->flags & variants;
    for (int32_t i = 0; i < n; i++) {
        const VectorLong& c = object->Normal_Collection.v[i];
        if (flags & O1F_ZNormals)
            out[i].z = (a[2] * c.x + a[5] * c.y + a[8] * c.z) >> 8;
        else if (flags & OBJ_NormalsAsPoints)
            out[i] = ApplyFixedMatrix(m, c);
        else
            out[i] = RotateFixed(m, c);
    }
    RenderNormalCount += n;
}

void ProjectPoint(WorldPoint& p, int32_t centreX, int32_t centreY) {
    if (p.z == 0) {
        // A point in the camera plane has no projection; it keeps its view
        // x, y as the clipping stage always gave such points.
        p.sx = p.x;
        p.sy = p.y;
        return;
    }
    // A depth of −1 would trap in the division of −2^31 (the x86 divide
    // error); the negation gives the wrapped quotient instead.
    const int32_t x = p.x * 256, y = p.y * 256;
    p.sx = (p.z == -1 ? -x : x / p.z) + centreX;
    p.sy = centreY - (p.z == -1 ? -y : y / p.z);
}
