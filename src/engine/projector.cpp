/*
 * Draws one frame lit by a projector in two passes over the same object tree. The projector pass
 * runs a copy of the camera world set up with the projector's matrices and point array. It
 * projects every object's points into the projector's 256 x 160 view, stores a shadow-buffer
 * status in the type word of the stored polygons, and records in each object where its projector
 * points begin. The camera pass then transforms the tree for the camera and emits the polygons
 * facing it, copying each corner's projector position and inverse depth through that recorded
 * base. Both passes share the render globals that BeginPass resets, so the projector pass must
 * finish before the camera pass reads its points.
 */
#include "engine/projector.h"

#include "engine/fatal.h"
#include "engine/world.h"

void ProjectorProjectPoint(WorldPoint& p) {
    // w is 2^20 / z. Example: z 512 gives w 2048, and x 100 then maps to (100 * 2048) >> 11 = 100,
    // so sx is 228. Depths above 1048576 give w 0 and negative depths give a negative w; the
    // passes treat both as not in front, because they test the stored w against 1.
    const int32_t w = p.z == 0 ? 1048576 : 1048576 / p.z;
    if (p.z != 0) {
        // The products can leave 32 bits for points just in front of the
        // projector; their screen positions are then far off the buffer anyway.
        p.sx = int32_t((int64_t(p.x) * w) >> 11) + kProjectorCentreX;
        p.sy = kProjectorCentreY - int32_t((int64_t(w) * p.y) >> 11);
    } else {
        p.sx = p.x;
        p.sy = p.y;
    }
    p.z = w;
    p.projected = 1;
}

namespace {

// The projector pass over one object and its subtree: projector points, face
// normals and, unless hidden, the status word of every stored polygon.
void ProjectorPassTree(Object* object, const FloatMatrix& parent) {
    for (Object* o = object; o; o = o->next) {
        FloatMatrix transform;
        ObjectTransform(o, parent, transform);
        FixedMatrix m;
        FloatToFixedMatrix(transform, m);
        // The base is taken before the points are appended, so only this object's new points are
        // projected, and projectorBase can locate them later.
        const int32_t pointBase = RenderPointCount;
        TransformObjectPoints(o, m);
        for (int32_t i = pointBase; i < RenderPointCount; i++) ProjectorProjectPoint(RenderPoints[i]);
        // The camera pass reads projector points through this base even for objects it transforms
        // itself. The projector pass transforms every object, so each object gets a base.
        o->projectorBase = pointBase;
        // Whole normals, rotated only: their x and y go into the status.
        const int32_t normalBase = RenderNormalCount;
        TransformObjectNormals(o, m, 0);
        if (!(o->flags & OBJ_Hidden)) {
            for (int32_t i = 0; i < o->Polygon_Collection.n; i++) {
                DefPolygon& d = o->Polygon_Collection.p[i];
                // Cleared first, so a polygon that is skipped, behind or turned away carries
                // status 0 into the camera pass.
                d.type = 0;
                int32_t x[3], y[3], w[3];
                bool inFront = true;
                for (int k = 0; k < 3; k++) {
                    const WorldPoint& p = RenderPoints[pointBase + d.point[k]];
                    x[k] = p.sx;
                    y[k] = p.sy;
                    w[k] = p.z;
                    // p.z now holds w, so this rejects corners behind the projector or too far for
                    // a non-zero w.
                    if (p.z < 1) inFront = false;
                }
                if (d.normal < 0) continue;
                const VectorLong& n = RenderNormals[normalBase + d.normal];
                // Only triangles wholly in front and facing the projector (normal z above 1) are
                // rasterised. Bits 4 and 8 record the signs of the normal's x and y.
                if (inFront && n.z > 1)
                    d.type = RasteriseShadowTriangle(x, y, w) | (n.x <= 0 ? 4 : 0) | (n.y <= 0 ? 8 : 0);
            }
        }
        // The child gets this object's transform, so child placement composes with the parent's.
        if (o->child) ProjectorPassTree(o->child, transform);
    }
}

// The camera pass over one object and its subtree: points as the world
// renderer makes them, and the polygons that face the camera with their
// projector corners and status.
void CameraPassTree(Object* object, const FloatMatrix& parent, const WorldPoint* projectorPoints) {
    for (Object* o = object; o; o = o->next) {
        FloatMatrix transform;
        ObjectTransform(o, parent, transform);
        FixedMatrix m;
        FloatToFixedMatrix(transform, m);
        // The children are still visited when an object is rejected, because the recursion sits
        // outside this test.
        if ((o->flags & O1F_NoViewConeTest) || !RejectedByViewCone(o, m)) {
            const int32_t pointBase = RenderPointCount;
            TransformObjectPoints(o, m);
            // Only their z or rotated, never translated.
            const int32_t normalBase = RenderNormalCount;
            TransformObjectNormals(o, m, O1F_ZNormals);
            // With clip type 0 or 1 every point is projected here; otherwise only the corners of
            // emitted polygons are projected below, marked by projected.
            if (CurrentWorld->clipType <= 1)
                for (int32_t i = pointBase; i < RenderPointCount; i++)
                    ProjectPoint(RenderPoints[i], RenderCentreX, RenderCentreY);
            if (!(o->flags & OBJ_Hidden)) {
                // An object without its own materials draws from the world's table, indexed by the
                // polygon's material number.
                Material* table = o->Material_Collection.n != 0 ? o->Material_Collection.m : CurrentWorld->materials;
                for (int32_t i = 0; i < o->Polygon_Collection.n; i++) {
                    const DefPolygon& d = o->Polygon_Collection.p[i];
                    if (d.normal < 0) continue;
                    VectorLong* normal = &RenderNormals[normalBase + d.normal];
                    const int32_t z0 = RenderPoints[pointBase + d.point[0]].z;
                    const int32_t z1 = RenderPoints[pointBase + d.point[1]].z;
                    const int32_t z2 = RenderPoints[pointBase + d.point[2]].z;
                    // A face normal with z equal to 0 still passes here, whereas the projector
                    // pass needs z above 1.
                    if (z0 < 1 || z1 < 1 || z2 < 1 || normal->z < 0) continue;
                    if (RenderPolygonCount >= CurrentWorld->polygonCapacity)
                        FatalError("World polygon capacity %d exceeded\n", CurrentWorld->polygonCapacity);
                    WorldPolygon& r = RenderPolygons[RenderPolygonCount];
                    // The slot is zeroed, so fields not set below start at 0.
                    r = {};
                    r.object = o;
                    r.count = 3;
                    r.faceNormal = normal;
                    for (int k = 0; k < 3; k++) {
                        PolygonCorner& c = r.corner[k];
                        c.point = pointBase + d.point[k];
                        c.u = d.uv[k][0];
                        c.v = d.uv[k][1];
                        const WorldPoint& p = projectorPoints[o->projectorBase + d.point[k]];
                        // Fixed point: the projector's screen x and y carry 16 fraction bits, and
                        // its inverse depth carries 12 extra bits.
                        c.projector[0] = p.sx << 16;
                        c.projector[1] = p.sy << 16;
                        c.projector[2] = p.z << 12;
                        WorldPoint& q = RenderPoints[c.point];
                        if (!q.projected) {
                            ProjectPoint(q, RenderCentreX, RenderCentreY);
                            q.projected = 1;
                        }
                    }
                    // The sum of the three depths is the sort key for SortPolygons.
                    r.depth = z0 + z1 + z2;
                    r.material = &table[d.material];
                    r.projectorStatus = d.type;
                    RenderPolygonCount++;
                }
            }
        }
        if (o->child) CameraPassTree(o->child, transform, projectorPoints);
    }
}

// Points and screen centre come from the view world, polygons and normals from the world. For the
// projector pass the view is the projector, so its point array is the one filled.
void BeginPass(World* world, World* view) {
    CurrentWorld = world;
    RenderPoints = view->points;
    RenderPolygons = world->polygons;
    RenderNormals = world->normals;
    RenderCentreX = view->centreX;
    RenderCentreY = view->centreY;
    RenderPointCount = RenderPolygonCount = RenderNormalCount = 0;
}

}  // namespace

void RenderWithProjector(World* camera, World* projector) {
    // Both worlds are required; either being null ends the program.
    if (!camera || !projector) FatalError("No CurrentWorld specified!");
    // The projector pass runs in a copy of the camera world that sees through
    // the projector's camera and writes the projector's points.
    World pass = *camera;
    pass.viewMatrix = projector->viewMatrix;
    pass.cameraMatrix = projector->cameraMatrix;
    pass.points = projector->points;
    pass.pointCapacity = projector->pointCapacity;
    BeginPass(&pass, projector);
    ProjectorPassTree(WorldObjectList.child, pass.viewMatrix);

    // The counts restart at zero for the camera pass, but the projector's points remain in
    // projector->points for CameraPassTree to read.
    BeginPass(camera, camera);
    CameraPassTree(WorldObjectList.child, camera->viewMatrix, projector->points);
    if (camera->sortType > 1) FatalError("Error! Unknown sort type!");
    SortPolygons(camera->sortArray, RenderPolygonCount);
    DrawPolygons(camera->sortArray, RenderPolygonCount);
    // Cleared so nothing outside a frame keeps using the camera world through the global.
    CurrentWorld = nullptr;
}
