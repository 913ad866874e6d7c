// Writing object files: a mesh tree (points, triangles, normals, materials,
// keyframes) as the stream of records the engine's object reader takes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/object.h"

struct MeshNode {
    std::vector<VectorLong> points;  // 16.16 fixed point, as object files keep them
    std::vector<DefPolygon> polygons;
    std::vector<VectorLong> faceNormals;    // unit length 256
    std::vector<VectorLong> cornerNormals;  // none, or one per point
    std::vector<DefMaterial> materials;
    std::vector<Keyframe> keyframes;  // Next is ignored: the order is the list's
    FixedMatrix baseMatrix = kFixedIdentity;
    VectorLong position{};
    uint16_t angles[3]{};
    uint32_t flags = 0;
    std::vector<MeshNode> children;  // the first is the child, the others its siblings
};

// The stream of the tree whose top-level list is `roots` (the first root,
// then its siblings): each node's record and arrays, its keyframes, then its
// sibling subtree, then its child subtree. Pointer words are written as 1
// where something follows and 0 where nothing does.
std::vector<uint8_t> WriteObjectTree(const std::vector<MeshNode>& roots);

// A stored material with its texture path (cut to its 255-character field).
DefMaterial MakeDefMaterial(uint8_t flags, int32_t specularity, float exponent, int32_t color, int32_t rangesize,
                            const char* texturePath = "", int32_t textureWidth = 0, int32_t textureHeight = 0);
