/*
 * Reads a stored object tree from a loader stream, checks every node's polygon indices, and turns
 * each node's stored materials into a renderer Material table with a fill function, a shade table
 * and an optional texture. Reader keeps the stream and the status of the failed step. ReadTree
 * takes nodes in stream order through ReadNode, which reads the record, then the points, polygons,
 * face normals, corner normals, materials and any keyframes. ParseObjectTree only reports failure,
 * while ReadObjectTree and LoadObject end the program on it. The failing node and allocation size
 * stay in globals for ObjectReadFault.
 */
#include "engine/objectfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/memlib.h"
#include "display/gu.h"
#include "engine/fatal.h"
#include "raster/environment.h"
#include "raster/flat.h"
#include "raster/overlay.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"

bool ObjectReaderVerbose = true;
size_t ObjectReadFailedSize = 0;
// Index, in stream order from 0, of the node being read when reading stopped; ObjectReadFailedSize
// holds the size of a failed allocation.
int32_t ObjectReadFailedNode = 0;
// Materials whose filler asks for a second shade table use this table in place of BlendTable.
uint8_t OverlayShadeTable[33 * 256];

namespace {

constexpr size_t kVectorBytes = 12, kPolygonBytes = 48, kMaterialBytes = 284;
// A texture picture: a 768-byte palette block, then rows of 256 texels. The
// fillers address all 256 rows whatever the stored height.
constexpr size_t kPaletteBytes = 768, kTextureBytes = 256 * 256;

static_assert(sizeof(VectorLong) == kVectorBytes && sizeof(DefPolygon) == kPolygonBytes &&
              sizeof(DefMaterial) == kMaterialBytes);

struct Reader {
    LoaderStream* stream;
    ObjectReadStatus status = ObjectReadStatus::Ok;

    // Bytes left in the stream.
    size_t Remaining() const {
        // Memory streams count from position to size, clamped at 0. File streams seek to the end
        // and back, and any ftell or fseek failure counts as nothing left, so the next non-empty
        // array fails as Short.
        if (stream->data) return stream->position < stream->size ? stream->size - stream->position : 0;
        if (!stream->file) return 0;
        const long here = std::ftell(stream->file);
        if (here < 0 || std::fseek(stream->file, 0, SEEK_END) != 0) return 0;
        const long end = std::ftell(stream->file);
        std::fseek(stream->file, here, SEEK_SET);
        return end > here ? size_t(end - here) : 0;
    }

    // Keeps the reason and returns false, so a caller can return Fail(...) and stop at the first
    // failure.
    bool Fail(ObjectReadStatus why) {
        status = why;
        return false;
    }

    // Exactly `bytes` bytes, or a short stream.
    bool Read(void* destination, size_t bytes) {
        if (bytes == 0) return true;
        // One item of `bytes` bytes: the call yields 1 only when the whole block was read.
        if (LoaderStreamRead(destination, bytes, 1, stream) != 1) return Fail(ObjectReadStatus::Short);
        return true;
    }

    // A zeroed block; null for 0 bytes.
    void* Allocate(size_t bytes) {
        if (bytes == 0) return nullptr;
        // A failed size goes to ObjectReadFailedSize for the message; the block is zeroed so any
        // field never read stays zero.
        void* block = MemAlloc(bytes);
        if (!block) {
            ObjectReadFailedSize = bytes;
            Fail(ObjectReadStatus::NoMemory);
            return nullptr;
        }
        std::memset(block, 0, bytes);
        return block;
    }

    bool ReadCount(int32_t& count) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        count = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }

    // A count and that many elements; the count must fit what is left.
    template <typename T>
    bool ReadArray(int32_t& count, T*& array) {
        array = nullptr;
        if (!ReadCount(count)) return false;
        // The count is checked before allocating, so a negative or oversized count from a damaged
        // file fails as Short, and dividing Remaining() avoids overflowing count·size. With 100
        // bytes left, at most 8 vectors of 12 bytes pass.
        if (count < 0 || size_t(count) > Remaining() / sizeof(T)) return Fail(ObjectReadStatus::Short);
        const size_t bytes = size_t(count) * sizeof(T);
        if (bytes == 0) return true;
        array = static_cast<T*>(Allocate(bytes));
        return array && Read(array, bytes);
    }

    bool ReadVectors(VectorLongCollection& c) {
        if (ObjectReaderVerbose) std::printf("Read VectorLongCollection\n");
        if (!ReadArray(c.n, c.v)) return false;
        if (ObjectReaderVerbose) std::printf("%d vectors\n", c.n);
        return true;
    }

    // The renderer follows a polygon's indices without checking them, and
    // draws a node's polygons with the node's own materials.
    bool CheckIndices(const Object& object) {
        // A point polygon (type 1) checks only corner 0, and other types check all three. A normal
        // index of −1 means none. Materials index the node's stored materials, so a node with
        // polygons needs at least one.
        const int32_t points = object.Point_Collection.n, normals = object.Normal_Collection.n;
        const int32_t materials = object.DefMaterial_Collection.n;
        if (object.Polygon_Collection.n > 0 && materials == 0) return Fail(ObjectReadStatus::NoMaterials);
        for (int32_t i = 0; i < object.Polygon_Collection.n; i++) {
            const DefPolygon& p = object.Polygon_Collection.p[i];
            const int corners = p.type == 1 ? 1 : 3;
            for (int k = 0; k < corners; k++)
                if (p.point[k] < 0 || p.point[k] >= points) return Fail(ObjectReadStatus::BadIndex);
            if (p.normal != -1 && (p.normal < 0 || p.normal >= normals)) return Fail(ObjectReadStatus::BadIndex);
            if (p.material < 0 || p.material >= materials) return Fail(ObjectReadStatus::BadIndex);
        }
        return true;
    }

    // Each keyframe is linked before the next record is read, so on failure the partial list goes
    // with the node; each record says whether another follows.
    bool ReadKeyframes(Object* object) {
        Keyframe** link = &object->keyframes;
        bool more = true;
        while (more) {
            if (ObjectReaderVerbose) std::printf("Read Keyframe\n");
            uint8_t record[kKeyframeRecordBytes];
            if (!Read(record, sizeof record)) return false;
            auto* keyframe = static_cast<Keyframe*>(Allocate(sizeof(Keyframe)));
            if (!keyframe) return false;
            more = DecodeKeyframeRecord(record, *keyframe);
            *link = keyframe;
            link = &keyframe->Next;
        }
        return true;
    }

    // One node's record and data. The node is linked into its slot as soon
    // as it exists, so that on failure it goes with the tree.
    bool ReadNode(Object** slot, StoredObjectLinks& links) {
        if (ObjectReaderVerbose) std::printf("Read Object\n");
        uint8_t record[kObjectRecordBytes];
        if (!Read(record, sizeof record)) return false;
        auto* object = static_cast<Object*>(Allocate(sizeof(Object)));
        if (!object) return false;
        *slot = object;
        links = DecodeObjectRecord(record, *object);
        // The sections come in fixed order, and ok stops the chain at the first failure. Indices
        // are checked only once all counts are known, and keyframes are read only when the
        // record's pointer word was non-zero.
        bool ok = ReadVectors(object->Point_Collection);
        if (ok) {
            if (ObjectReaderVerbose) std::printf("Read DefPolygonCollection\n");
            ok = ReadArray(object->Polygon_Collection.n, object->Polygon_Collection.p);
            if (ok && ObjectReaderVerbose) std::printf("%d polys\n", object->Polygon_Collection.n);
        }
        ok = ok && ReadVectors(object->Normal_Collection) && ReadVectors(object->CornerNormal_Collection);
        if (ok) {
            if (ObjectReaderVerbose) std::printf("Read Material Coll.\n");
            ok = ReadArray(object->DefMaterial_Collection.n, object->DefMaterial_Collection.m);
        }
        ok = ok && CheckIndices(*object);
        return ok && (!links.keyframes || ReadKeyframes(object));
    }

    // The whole tree, without recursion: the stream takes a node's sibling
    // subtree before its child subtree, so the slots still to be filled form
    // a stack (a node pushes its child slot, then its next slot on top).
    // Null on failure, with everything read freed.
    Object* ReadTree() {
        struct Slot {
            Object** link;
            int depth;
        };
        Object* root = nullptr;
        // If root A has a child and a sibling, it pushes its child slot and then its next slot, so
        // the sibling subtree is read before the child. Children go one level deeper while
        // siblings share the depth, so a node at depth 256 that claims a child fails as TooDeep.
        std::vector<Slot> pending{{&root, 0}};
        // The counter is bumped only after a node succeeds, so on a break it names the failing
        // node.
        for (ObjectReadFailedNode = 0; !pending.empty(); ObjectReadFailedNode++) {
            const Slot slot = pending.back();
            pending.pop_back();
            StoredObjectLinks links{};
            if (!ReadNode(slot.link, links)) break;
            Object* node = *slot.link;
            if (links.child) {
                if (slot.depth == kMaxObjectTreeDepth) {
                    Fail(ObjectReadStatus::TooDeep);
                    break;
                }
                pending.push_back({&node->child, slot.depth + 1});
            }
            if (links.next) pending.push_back({&node->next, slot.depth});
        }
        // On failure everything linked so far, including a half-read node, is freed.
        if (status == ObjectReadStatus::Ok) return root;
        FreeObjectTree(root);
        return nullptr;
    }
};

// Zero bytes give null; otherwise the result is a zeroed block, or the program ends with the size.
void* AllocateOrDie(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = MemAlloc(bytes);
    if (!block) FatalError("Out of memory, trying to allocate %d bytes.", int(bytes));
    std::memset(block, 0, bytes);
    return block;
}

// The texture picture of a stored material, loaded whole and widened to 256
// full rows where the entry is shorter, so that no filler reads past it.
uint8_t* LoadTexturePicture(const std::string& name) {
    auto* picture = static_cast<uint8_t*>(LoaderLoad(name.c_str()));
    if (!picture) {
        std::printf("%s\n", name.c_str());
        FatalError("brush read error3");
    }
    // LoaderLastSize is the size of the entry just loaded. A 256×128 picture has 768 + 32768
    // bytes, which is less than 66304, so it is copied into a zeroed full-size block and the rows
    // past its height read as 0.
    if (LoaderLastSize < kPaletteBytes + kTextureBytes) {
        auto* whole = static_cast<uint8_t*>(AllocateOrDie(kPaletteBytes + kTextureBytes));
        std::memcpy(whole, picture, LoaderLastSize);
        MemFree(picture);
        picture = whole;
    }
    return picture;
}

// There is one Material per stored material; with none, AllocateOrDie(0) gives a null table and a
// count of 0.
void PrepareNode(Object* object) {
    const int32_t count = object->DefMaterial_Collection.n;
    auto* table = static_cast<Material*>(AllocateOrDie(size_t(count > 0 ? count : 0) * sizeof(Material)));
    for (int32_t i = 0; i < count; i++) {
        const DefMaterial& d = object->DefMaterial_Collection.m[i];
        Material& m = table[i];
        uint8_t* phong = nullptr;
        if (d.flags & 0x02) {
            // For a phong material, the highlight texture comes from range = rangesize ·
            // specularity: rangesize 64 and specularity 128 give 8192, passed as (8192 >> 8) − 1 =
            // 31 and 8192 / 256 = 32.0.
            const int32_t range = d.rangesize * d.specularity;
            phong = PhongTexture(double(d.specular_exponent), 0, (range >> 8) - 1, double(range) * 0.00390625, d.color,
                                 128, 256);
        }
        m.textureWidth = 128;
        m.textureHeight = 128;
        m.reserved = 255;
        m.texture = nullptr;
        m.secondTexture = phong;
        m.baseColour = int16_t(d.color);
        m.shadeTable = BlendTable;
        m.brightnessScale = ((256 - d.specularity) * d.rangesize) >> 8;
        const MaterialFiller plain = SelectFiller(d, false);
        m.filler = plain.fill;
        if (plain.secondShadeTable) m.shadeTable = OverlayShadeTable;

        // An empty name leaves the untextured setup of 128 by 128 with the plain filler.
        const std::string textureName = TextureEntryName(d);
        if (textureName.empty()) continue;
        uint8_t* picture = LoadTexturePicture(textureName);
        if (d.texture_width != 256) AssertionFailed("dm[i].texture_width==256", "readtddd", 1724);
        m.textureWidth = d.texture_width;
        m.textureHeight = d.texture_height;
        m.baseColour = 55;
        // The shade table is reset before the textured choice so the plain choice's overlay table
        // does not carry over; texture points past the 768-byte palette.
        m.shadeTable = BlendTable;
        m.texture = picture + kPaletteBytes;
        const MaterialFiller textured = SelectFiller(d, true);
        // An unknown mapping goes through GUError; an unknown map type only warns and keeps the
        // plain phong filler.
        if (textured.choice == FillerChoice::UnknownMapping) GUError("unknown mapping\n");
        if (textured.choice == FillerChoice::UnknownMapType) std::fprintf(stderr, "Warning unknown map type\n");
        m.filler = textured.fill;
        if (textured.secondShadeTable) m.shadeTable = OverlayShadeTable;
    }
    object->Material_Collection.n = count > 0 ? count : 0;
    object->Material_Collection.m = table;
}

}  // namespace

ObjectReadStatus ParseObjectTree(LoaderStream* stream, Object** root) {
    Reader reader{stream};
    *root = reader.ReadTree();
    return reader.status;
}

// The result is empty for Ok; the memory message names the size, and the others name the failing
// node.
std::string ObjectReadFault(ObjectReadStatus status) {
    const std::string node = "node " + std::to_string(ObjectReadFailedNode);
    switch (status) {
        case ObjectReadStatus::Ok: break;
        case ObjectReadStatus::Short: return node + " reaches past the end of the file";
        case ObjectReadStatus::NoMemory:
            return "out of memory, trying to allocate " + std::to_string(ObjectReadFailedSize) + " bytes";
        case ObjectReadStatus::BadIndex:
            return node + ": a polygon names a point, face normal or material the node lacks";
        case ObjectReadStatus::NoMaterials: return node + " has polygons but no materials";
        case ObjectReadStatus::TooDeep:
            return node + " has children deeper than " + std::to_string(kMaxObjectTreeDepth) + " levels";
    }
    return {};
}

namespace {

// The reader with the program's exits: "load error" through GUError, with
// what is wrong (and the entry's name, when there is one).
Object* ReadObjectTreeOrEnd(LoaderStream* stream, const char* name) {
    Object* root = nullptr;
    const ObjectReadStatus status = ParseObjectTree(stream, &root);
    // Out of memory goes to FatalError; other faults go to GUError, with the entry name when one
    // is given.
    switch (status) {
        case ObjectReadStatus::Ok: return root;
        case ObjectReadStatus::NoMemory:
            FatalError("Out of memory, trying to allocate %d bytes.", int(ObjectReadFailedSize));
        default: break;
    }
    const std::string fault = ObjectReadFault(status);
    if (name) GUError("load error: %s: %s", name, fault.c_str());
    GUError("load error: %s", fault.c_str());
}

}  // namespace

Object* ReadObjectTree(LoaderStream* stream) { return ReadObjectTreeOrEnd(stream, nullptr); }

void PrepareMaterials(Object* tree) { ForEachNode(tree, PrepareNode); }

// The stream needs either in-memory data or an open file. It is closed before the materials are
// prepared, and those load their texture pictures separately.
Object* LoadObject(const char* name) {
    // With the loader data file a missing entry would end the program in the
    // stream's open, with the loader's message; this reader has its own.
    if (LoaderIsOpen() && LoaderFind(name) < 0) GUError("Can't load object");
    LoaderStream* stream = LoaderStreamOpen(name, "rb");
    if (!stream || (!stream->data && !stream->file)) GUError("Can't load object");
    Object* root = ReadObjectTreeOrEnd(stream, name);
    LoaderStreamClose(stream);
    PrepareMaterials(root);
    return root;
}

void FreeObjectTree(Object* tree) {
    // Siblings are freed in a loop and children by recursion, so the stack grows with tree depth,
    // which the reader bounds by kMaxObjectTreeDepth.
    while (tree) {
        Object* next = tree->next;
        FreeObjectTree(tree->child);
        MemFree(tree->Point_Collection.v);
        MemFree(tree->Polygon_Collection.p);
        MemFree(tree->Normal_Collection.v);
        MemFree(tree->CornerNormal_Collection.v);
        MemFree(tree->DefMaterial_Collection.m);
        for (Keyframe* k = tree->keyframes; k;) {
            Keyframe* following = k->Next;
            MemFree(k);
            k = following;
        }
        MemFree(tree);
        tree = next;
    }
}

std::string_view DefMaterialTextureName(const DefMaterial& material) {
    // strnlen stops at the end of the 256-byte field, so a name without a terminator is still
    // bounded.
    return {material.textureName, strnlen(material.textureName, sizeof material.textureName)};
}

std::string TextureEntryName(const DefMaterial& material) {
    std::string_view path = DefMaterialTextureName(material);
    if (path.empty()) return {};
    const size_t slash = path.find_last_of("/\\:");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return std::string(path) + ".raw";
}

// The plain filler follows the flags and specularity, and a textured choice overrides it. Without
// phong, 0x08 wins over 0x04, which wins over 0x01, and no mapping bit gives a null filler with
// UnknownMapping. With phong, 0x04 and then 0x01 decide: flags 0x03 give PhongTextureFill, and no
// mapping bit gives UnknownMapType with the plain filler.
MaterialFiller SelectFiller(const DefMaterial& d, bool textured) {
    const bool phong = d.flags & 0x02;
    MaterialFiller plain{FlatShadeFill, "FlatShadeFill", false, FillerChoice::Ok};
    if (phong) {
        if (d.flags & 0x08)
            plain = {NormalOverlayFill, "NormalOverlayFill", true, FillerChoice::Ok};
        else if (d.specularity == 256)
            plain = {PhongMapFill, "PhongMapFill", false, FillerChoice::Ok};
        else
            plain = {PhongBrightFill, "PhongBrightFill", false, FillerChoice::Ok};
    }
    if (!textured) return plain;
    if (phong) {
        if (d.flags & 0x04) return {EnvironmentPhongFill, "EnvironmentPhongFill", false, FillerChoice::Ok};
        if (d.flags & 0x01) return {PhongTextureFill, "PhongTextureFill", false, FillerChoice::Ok};
        plain.choice = FillerChoice::UnknownMapType;
        plain.secondShadeTable = false;  // the textured defaults keep BlendTable
        return plain;
    }
    if (d.flags & 0x08) return {TextureOverlayFill, "TextureOverlayFill", true, FillerChoice::Ok};
    if (d.flags & 0x04) return {EnvironmentMapFill, "EnvironmentMapFill", false, FillerChoice::Ok};
    if (d.flags & 0x01) return {AffineTextureFill, "AffineTextureFill", false, FillerChoice::Ok};
    return {nullptr, "unknown mapping", false, FillerChoice::UnknownMapping};
}
