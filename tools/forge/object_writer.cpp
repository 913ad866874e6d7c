#include "forge/object_writer.h"

#include <cstring>

namespace {

struct Out {
    std::vector<uint8_t>& bytes;

    void Word(uint32_t w) {
        for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(w >> (8 * i)));
    }
    void Float(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    void Vectors(const std::vector<VectorLong>& v) {
        Word(uint32_t(v.size()));
        for (const VectorLong& p : v) {
            Word(uint32_t(p.x));
            Word(uint32_t(p.y));
            Word(uint32_t(p.z));
        }
    }

    // The 180-byte record: pointer words 1 or 0, counts, matrix, placement,
    // flags; bounds, centre, radius and the prepared table are left zero (the
    // engine computes or replaces them).
    void Record(const MeshNode& node, bool next) {
        Word(next);
        Word(!node.children.empty());
        const size_t counts[4] = {node.points.size(), node.polygons.size(), node.faceNormals.size(),
                                  node.cornerNormals.size()};
        for (size_t n : counts) {
            Word(uint32_t(n));
            Word(0);
        }
        for (int32_t m : node.baseMatrix.m) Word(uint32_t(m));
        Word(uint32_t(node.position.x));
        Word(uint32_t(node.position.y));
        Word(uint32_t(node.position.z));
        Word(node.angles[0] | uint32_t(node.angles[1]) << 16);
        Word(node.angles[2]);
        for (int i = 0; i < 6; i++) Word(0);  // bounds
        Word(node.flags);
        for (int i = 0; i < 4; i++) Word(0);  // centre, radius
        Word(uint32_t(node.materials.size()));
        Word(0);
        Word(0);  // prepared materials: count,
        Word(0);  // table
        Word(0);  // reserved
        Word(!node.keyframes.empty());
        Word(0);  // projector scratch
    }

    // One node's record and data, without its subtrees.
    void Node(const MeshNode& node, bool next) {
        Record(node, next);
        Vectors(node.points);
        Word(uint32_t(node.polygons.size()));
        for (const DefPolygon& p : node.polygons) {
            const int32_t words[12] = {p.type,     p.material, p.normal,   p.point[0], p.point[1], p.point[2],
                                       p.uv[0][0], p.uv[0][1], p.uv[1][0], p.uv[1][1], p.uv[2][0], p.uv[2][1]};
            for (int32_t w : words) Word(uint32_t(w));
        }
        Vectors(node.faceNormals);
        Vectors(node.cornerNormals);
        Word(uint32_t(node.materials.size()));
        for (const DefMaterial& m : node.materials) {
            bytes.push_back(m.flags);
            bytes.insert(bytes.end(), 3, 0);
            bytes.insert(bytes.end(), m.textureName, m.textureName + sizeof m.textureName);
            Word(uint32_t(m.texture_width));
            Word(uint32_t(m.texture_height));
            Float(m.specular_exponent);
            Word(uint32_t(m.specularity));
            Word(uint32_t(m.rangesize));
            Word(uint32_t(m.color));
        }
        for (size_t k = 0; k < node.keyframes.size(); k++) {
            const Keyframe& f = node.keyframes[k];
            Word(k + 1 < node.keyframes.size());
            Word(uint32_t(f.frame));
            for (float r : f.rotation) Float(r);
            for (float v : {f.position.x, f.position.y, f.position.z, f.angles.x, f.angles.y, f.angles.z}) Float(v);
        }
    }

    // A sibling list: each node's sibling subtree comes before its child
    // subtree, so the nodes of the list come first, one after the other,
    // then the children of the last back to those of the first. Siblings
    // take a loop; only children recurse.
    void List(const std::vector<MeshNode>& list) {
        for (size_t i = 0; i < list.size(); i++) Node(list[i], i + 1 < list.size());
        for (size_t i = list.size(); i-- > 0;)
            if (!list[i].children.empty()) List(list[i].children);
    }
};

}  // namespace

std::vector<uint8_t> WriteObjectTree(const std::vector<MeshNode>& roots) {
    std::vector<uint8_t> bytes;
    Out{bytes}.List(roots);
    return bytes;
}

DefMaterial MakeDefMaterial(uint8_t flags, int32_t specularity, float exponent, int32_t color, int32_t rangesize,
                            const char* texturePath, int32_t textureWidth, int32_t textureHeight) {
    DefMaterial m{};
    m.flags = flags;
    std::strncpy(m.textureName, texturePath, sizeof m.textureName - 1);
    m.texture_width = textureWidth;
    m.texture_height = textureHeight;
    m.specular_exponent = exponent;
    m.specularity = specularity;
    m.rangesize = rangesize;
    m.color = color;
    return m;
}
