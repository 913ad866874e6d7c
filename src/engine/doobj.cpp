// Per-object processing of a frame: transform, view-cone test, polygons,
// near-plane clipping, depth sort and the draw loop that calls the fillers.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/fatal.h"
#include "engine/world.h"

namespace {

constexpr int32_t kNearPlane = 50;

uint32_t Outcode(const VectorLong& p) {
    uint32_t code = 0;
    if (p.z < kNearPlane) code |= 1;
    if (p.y * 512 > 190 * p.z) code |= 2;
    if (p.y * 512 < -190 * p.z) code |= 4;
    if (p.x * 512 < -310 * p.z) code |= 8;
    if (p.x * 512 > 310 * p.z) code |= 16;
    if (p.z > CurrentWorld->farDistance) code |= 32;
    return code;
}

}  // namespace

bool RejectedByViewCone(const Object* object, const FixedMatrix& m) {
    uint32_t any = 0, all = 0xFFFFFFFF;
    const int32_t* b = object->bounds;
    for (int corner = 0; corner < 8; corner++) {
        const VectorLong p = {b[corner & 1], b[2 + ((corner >> 1) & 1)], b[4 + ((corner >> 2) & 1)]};
        const uint32_t code = Outcode(ApplyFixedMatrix(m, p));
        any |= code;
        all &= code;
    }
    switch (CurrentWorld->clipType) {
        case 0: return any != 0;
        case 1: return (any & 1) != 0 || all != 0;
        case 2:
        case 3: return all != 0;
        default: FatalError("Unknown clip-type\n");
    }
}

namespace {

void AppendPolygon(const WorldPolygon& r) {
    const int32_t capacity = CurrentWorld->polygonCapacity;
    if (RenderPolygonCount >= capacity) FatalError("World polygon capacity %d exceeded\n", capacity);
    RenderPolygons[RenderPolygonCount++] = r;
}

Material* PolygonMaterial(const Object* object, const DefPolygon& d) {
    Material* table = object->Material_Collection.n != 0 ? object->Material_Collection.m : CurrentWorld->materials;
    return &table[d.material];
}

VectorLong* PolygonFaceNormal(const DefPolygon& d, int32_t normalBase) {
    return d.normal == -1 ? nullptr : &RenderNormals[normalBase + d.normal];
}

void SetTriangleCorners(WorldPolygon& r, const DefPolygon& d, int32_t pointBase) {
    r.count = 3;
    for (int k = 0; k < 3; k++) {
        r.corner[k].point = pointBase + d.point[k];
        r.corner[k].u = d.uv[k][0];
        r.corner[k].v = d.uv[k][1];
    }
}

void SetPointPolygon(WorldPolygon& r, const DefPolygon& d, int32_t pointBase) {
    r.flags = 1;
    r.count = 3;
    for (int k = 0; k < 3; k++) r.corner[k].point = pointBase + d.point[0];
}

// The back-face test of the triangle of corners 0..2 with the object's flags.
bool FacesViewer(const WorldPolygon& r) {
    const uint32_t flags = r.object->flags;
    int32_t e = (flags & O1F_NoBackSideCull) ? 10000 : BackFaceValue(r);
    if (flags & O1F_FlipPoly) e = -e;
    return e >= -1;
}

int32_t CornerZ(const WorldPolygon& r, int k) { return RenderPoints[r.corner[k].point].z; }

int32_t MaxCornerZ(const WorldPolygon& r) {
    int32_t z = CornerZ(r, 0);
    if (CornerZ(r, 1) > z) z = CornerZ(r, 1);
    if (CornerZ(r, 2) > z) z = CornerZ(r, 2);
    return z;
}

int32_t MeanCornerZ(const WorldPolygon& r) { return (CornerZ(r, 0) + CornerZ(r, 1) + CornerZ(r, 2)) / 3; }

void BuildPolygons(Object* object, int32_t pointBase, int32_t normalBase) {
    const uint32_t flags = object->flags;
    const int32_t bias = (flags & OBJ_BiasBackwards) ? 0x1000000 : (flags & OBJ_BiasForwards) ? int32_t(0xFF000000) : 0;
    for (int32_t i = 0; i < object->Polygon_Collection.n; i++) {
        const DefPolygon& d = object->Polygon_Collection.p[i];
        WorldPolygon r = {};
        r.object = object;
        r.faceNormal = PolygonFaceNormal(d, normalBase);
        if (d.type == 1) {
            SetPointPolygon(r, d, pointBase);
            r.depth = bias + CornerZ(r, 0);
        } else {
            SetTriangleCorners(r, d, pointBase);
            // Objects without a sort flag are keyed by the mean depth too.
            r.depth =
                bias + ((flags & O1F_SortMaxPoint) && !(flags & O1F_SortMidPoint) ? MaxCornerZ(r) : MeanCornerZ(r));
        }
        if ((flags & OBJ_FarCullPolygons) && r.depth >= CurrentWorld->farDistance) continue;
        r.material = PolygonMaterial(object, d);
        AppendPolygon(r);
    }
}

void ProjectOnce(WorldPoint& p, int32_t centreX, int32_t centreY) {
    if (p.projected) return;
    ProjectPoint(p, centreX, centreY);
    p.projected = 1;
}

// Projects and culls while building: only triangles wholly in front of the
// camera and facing it enter the frame.
void BuildPolygonsEarly(Object* object, int32_t pointBase, int32_t normalBase) {
    const uint32_t flags = object->flags;
    for (int32_t i = 0; i < object->Polygon_Collection.n; i++) {
        const DefPolygon& d = object->Polygon_Collection.p[i];
        WorldPolygon r = {};
        r.object = object;
        if (d.type == 1) {
            SetPointPolygon(r, d, pointBase);
            r.faceNormal = PolygonFaceNormal(d, normalBase);
            ProjectOnce(RenderPoints[r.corner[0].point], 160, 100);
            r.depth = CornerZ(r, 0);
        } else {
            SetTriangleCorners(r, d, pointBase);
            if (CornerZ(r, 0) <= 5 || CornerZ(r, 1) <= 5 || CornerZ(r, 2) <= 5) continue;
            for (int k = 0; k < 3; k++) ProjectOnce(RenderPoints[r.corner[k].point], RenderCentreX, RenderCentreY);
            if (!FacesViewer(r)) continue;
            r.faceNormal = PolygonFaceNormal(d, normalBase);
            r.depth = (flags & O1F_SortMaxPoint) ? MaxCornerZ(r) : MeanCornerZ(r);
        }
        r.material = PolygonMaterial(object, d);
        AppendPolygon(r);
    }
}

void ProcessObject(Object* object, const FixedMatrix& m) {
    if (!(object->flags & O1F_NoViewConeTest) && RejectedByViewCone(object, m)) return;
    const int32_t pointBase = RenderPointCount;
    TransformObjectPoints(object, m);
    const int32_t normalBase = RenderNormalCount;
    TransformObjectNormals(object, m);
    if (CurrentWorld->clipType <= 1) {
        if (CurrentWorld->projectionType != 1) ENGINE_ASSERT(0);
        for (int32_t i = pointBase; i < RenderPointCount; i++)
            ProjectPoint(RenderPoints[i], RenderCentreX, RenderCentreY);
    }
    if (CurrentWorld->earlyProjection)
        BuildPolygonsEarly(object, pointBase, normalBase);
    else
        BuildPolygons(object, pointBase, normalBase);
}

}  // namespace

void ObjectTransform(const Object* object, const FloatMatrix& parent, FloatMatrix& out) {
    FloatMatrix base;
    FixedToFloatMatrix(object->baseMatrix, base);
    const uint16_t* a = object->angles;
    if (a[0] != 0 || a[1] != 0 || a[2] != 0) {
        MatrixIdentity();
        MatrixRotateX(AngleToRadians(a[0]));
        MatrixRotateY(AngleToRadians(a[1]));
        MatrixRotateZ(AngleToRadians(a[2]));
        MatrixMultiply(base);
    } else {
        MatrixLoad(base);
    }
    MatrixTranslate(UnitsToFloat(object->position.x), UnitsToFloat(object->position.y),
                    UnitsToFloat(object->position.z));
    MatrixMultiply(parent);
    MatrixStore(out);
}

void ProcessObjectTree(Object* object, const FloatMatrix& parent) {
    for (Object* o = object; o; o = o->next) {
        FloatMatrix transform;
        ObjectTransform(o, parent, transform);
        FixedMatrix m;
        FloatToFixedMatrix(transform, m);
        if (!(o->flags & OBJ_Hidden)) ProcessObject(o, m);
        if (o->child) ProcessObjectTree(o->child, transform);
    }
}

int32_t BackFaceValue(const WorldPolygon& polygon) {
    const WorldPoint& p0 = RenderPoints[polygon.corner[0].point];
    const WorldPoint& p1 = RenderPoints[polygon.corner[1].point];
    const WorldPoint& p2 = RenderPoints[polygon.corner[2].point];
    return (p0.sx - p2.sx) * (p1.sy - p2.sy) - (p0.sy - p2.sy) * (p1.sx - p2.sx);
}

namespace {

// The point where the edge between two corners crosses the near plane,
// interpolated from the corner with the lower point index so that polygons
// sharing the edge make identical points.
PolygonCorner NearPlaneCrossing(const PolygonCorner& a, int32_t da, const PolygonCorner& b, int32_t db) {
    const bool aLow = a.point <= b.point;
    const PolygonCorner& low = aLow ? a : b;
    const PolygonCorner& high = aLow ? b : a;
    const int32_t dLow = aLow ? da : db, dHigh = aLow ? db : da;
    const int32_t t = dLow * 1024 / (dLow - dHigh);
    const int32_t capacity = CurrentWorld->pointCapacity;
    if (RenderPointCount >= capacity) FatalError("World point capacity %d exceeded\n", capacity);
    const WorldPoint& l = RenderPoints[low.point];
    const WorldPoint& h = RenderPoints[high.point];
    auto lerp = [t](int32_t from, int32_t to) { return from + ((t * (to - from)) >> 10); };
    WorldPoint& p = RenderPoints[RenderPointCount];
    p = {lerp(l.x, h.x), lerp(l.y, h.y), lerp(l.z, h.z), lerp(l.nx, h.nx), lerp(l.ny, h.ny), lerp(l.nz, h.nz), 0, 0, 0};
    PolygonCorner corner = {};
    corner.point = RenderPointCount++;
    corner.u = lerp(low.u, high.u);
    corner.v = lerp(low.v, high.v);
    return corner;
}

}  // namespace

void ClipPolygonsToNearPlane() {
    for (int32_t i = 0; i < RenderPolygonCount; i++) {
        WorldPolygon& r = RenderPolygons[i];
        if (r.flags & 1) continue;
        const int32_t n = r.count;
        int32_t d[kMaxPolygonCorners];
        bool behind = false;
        for (int32_t k = 0; k < n; k++) {
            d[k] = RenderPoints[r.corner[k].point].z - kNearPlane;
            behind |= d[k] < 0;
        }
        // Most polygons lie wholly in front: the clipping would copy them unchanged.
        if (!behind) continue;
        PolygonCorner out[2 * kMaxPolygonCorners];
        int32_t count = 0;
        for (int32_t k = 0; k < n; k++) {
            if (d[k] >= 0) {
                out[count++] = r.corner[k];
                continue;
            }
            const int32_t prev = (k + n - 1) % n, next = (k + 1) % n;
            if (d[prev] >= 0) out[count++] = NearPlaneCrossing(r.corner[k], d[k], r.corner[prev], d[prev]);
            if (d[next] >= 0) out[count++] = NearPlaneCrossing(r.corner[k], d[k], r.corner[next], d[next]);
        }
        if (count > kMaxPolygonCorners) count = kMaxPolygonCorners;
        for (int32_t k = 0; k < count; k++) r.corner[k] = out[k];
        r.count = count;
    }
}

void ProjectPolygonCorners() {
    for (int32_t i = 0; i < RenderPolygonCount; i++) {
        WorldPolygon& r = RenderPolygons[i];
        for (int32_t k = 0; k < r.count; k++)
            ProjectOnce(RenderPoints[r.corner[k].point], RenderCentreX, RenderCentreY);
    }
}

namespace {

// Hoare's quicksort, largest key first, with the middle entry as the pivot.
// Its order for equal keys is part of the picture (it decides which of two
// polygons at the same depth is drawn last), so the partitioning stays exactly
// this one. What is cheaper than plain recursion changes no order: the parts
// after a partition are disjoint, so the order they are sorted in does not
// matter (a small stack of pending parts replaces the recursion), a part of
// one entry is left alone at once, and a part of two is what the partition
// makes of it: the middle entry is the first, and the second is swapped
// before it when its key is not smaller, ties included.
void QuickSort(SortEntry* e, int32_t lo, int32_t hi) {
    struct Part {
        int32_t lo, hi;
    };
    // The larger part waits and the smaller goes on, so a waiting part is at
    // least as large as all that follow it: never more than 32 wait.
    Part pending[32];
    int32_t waiting = 0;
    for (;;) {
        if (hi - lo == 1) {
            if (e[hi].key >= e[lo].key) std::swap(e[lo], e[hi]);
        } else if (lo < hi) {
            const int32_t pivot = e[lo + (hi - lo) / 2].key;
            int32_t i = lo, j = hi;
            do {
                while (e[i].key > pivot) i++;
                while (e[j].key < pivot) j--;
                if (i <= j) {
                    std::swap(e[i], e[j]);
                    i++;
                    j--;
                }
            } while (i <= j);
            // Now lo..j and i..hi remain.
            if (j - lo > hi - i) {
                pending[waiting++] = {lo, j};
                lo = i;
            } else {
                pending[waiting++] = {i, hi};
                hi = j;
            }
            continue;
        }
        if (waiting == 0) return;
        --waiting;
        lo = pending[waiting].lo;
        hi = pending[waiting].hi;
    }
}

// When no two keys are equal there is only one order, largest key first, and
// any sort finds it: a radix sort (four stable passes over the key's bytes,
// a pass skipped where all keys share the byte) finds it in linear time.
// Sorts entries so and returns true when the keys are all different; leaves
// them as they are and returns false when two are equal.
bool SortDistinctKeys(SortEntry* entries, int32_t count) {
    static std::vector<SortEntry> buffers[2];
    for (auto& b : buffers)
        if (b.size() < size_t(count)) b.resize(size_t(count));
    // Ascending digits of this make descending keys.
    auto digits = [](int32_t key) { return ~(uint32_t(key) ^ 0x80000000u); };
    uint32_t histogram[4][256] = {};
    for (int32_t i = 0; i < count; i++) {
        const uint32_t d = digits(entries[i].key);
        for (int pass = 0; pass < 4; pass++) histogram[pass][(d >> (8 * pass)) & 255]++;
    }
    const SortEntry* from = entries;
    int target = 0;
    for (int pass = 0; pass < 4; pass++) {
        uint32_t* counts = histogram[pass];
        if (counts[(digits(entries[0].key) >> (8 * pass)) & 255] == uint32_t(count)) continue;
        uint32_t sum = 0;
        for (int b = 0; b < 256; b++) {
            const uint32_t n = counts[b];
            counts[b] = sum;
            sum += n;
        }
        SortEntry* to = buffers[target].data();
        for (int32_t i = 0; i < count; i++) to[counts[(digits(from[i].key) >> (8 * pass)) & 255]++] = from[i];
        from = to;
        target ^= 1;
    }
    for (int32_t i = 1; i < count; i++)
        if (from[i].key == from[i - 1].key) return false;
    if (from != entries) std::copy(from, from + count, entries);
    return true;
}

}  // namespace

void SortPolygons(SortEntry* entries, int32_t count) {
    for (int32_t i = 0; i < count; i++) entries[i] = {i, RenderPolygons[i].depth};
    // Scenes whose frames have equal keys tend to keep having them: after
    // such a frame the partition sort goes first, and its result tells
    // whether the next frame may try the radix sort again.
    static bool tiesLastTime = false;
    if (count < 2) return;
    if (!tiesLastTime && SortDistinctKeys(entries, count)) return;
    QuickSort(entries, 0, count - 1);
    tiesLastTime = false;
    for (int32_t i = 1; i < count && !tiesLastTime; i++) tiesLastTime = entries[i].key == entries[i - 1].key;
}

namespace {

void RescaleMapCoords(WorldPolygon& r) {
    const int32_t w = r.material->textureWidth, h = r.material->textureHeight;
    for (int32_t k = 0; k < r.count; k++) {
        int32_t u = (w * r.corner[k].u) >> 8;
        int32_t v = ((256 - r.corner[k].v) * h) >> 8;
        if (u < 0) u = 0;
        if (v < 0) v = 0;
        if (u >= w) u = w - 1;
        if (v >= h) v = h - 1;
        r.corner[k].u = u;
        r.corner[k].v = v;
    }
}

void DrawTriangle(WorldPolygon& r) {
    if (CurrentWorld->earlyProjection) {
        r.material->filler(&r);
        return;
    }
    if (FacesViewer(r)) r.material->filler(&r);
}

}  // namespace

void DrawPolygons(const SortEntry* entries, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        WorldPolygon& r = RenderPolygons[entries[i].polygon];
        if (r.flags & 1) {
            r.material->filler(&r);
            continue;
        }
        if (r.object->flags & O1F_RelMapCoords) RescaleMapCoords(r);
        if (r.count == 3) {
            DrawTriangle(r);
        } else if (r.count > 3) {
            const int32_t triangles = r.count - 2;
            r.count = 3;
            for (int32_t t = 0; t < triangles; t++) {
                DrawTriangle(r);
                r.corner[1] = r.corner[2];
                r.corner[2] = r.corner[3];
                r.corner[3] = r.corner[4];
            }
        }
    }
}
