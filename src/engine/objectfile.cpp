#include "engine/objectfile.h"

#include <cstdio>
#include <cstring>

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
        if (stream->data) return stream->position < stream->size ? stream->size - stream->position : 0;
        if (!stream->file) return 0;
        const long here = std::ftell(stream->file);
        if (here < 0 || std::fseek(stream->file, 0, SEEK_END) != 0) return 0;
        const long end = std::ftell(stream->file);
        std::fseek(stream->file, here, SEEK_SET);
        return end > here ? size_t(end - here) : 0;
    }

    bool Fail(ObjectReadStatus why) {
        status = why;
        return false;
    }

    // Exactly `bytes` bytes, or a short stream.
    bool Read(void* destination, size_t bytes) {
        if (bytes == 0) return true;
        if (LoaderStreamRead(destination, bytes, 1, stream) != 1) return Fail(ObjectReadStatus::Short);
        return true;
    }

    // A zeroed block; null for 0 bytes.
    void* Allocate(size_t bytes) {
        if (bytes == 0) return nullptr;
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

    // The renderer follows a polygon's indices without checking them. A node
    // without materials of its own draws from the world's table, which the
    // position provides; otherwise the material index must lie in the node's.
    static bool IndicesFit(const Object& object) {
        const int32_t points = object.Point_Collection.n, normals = object.Normal_Collection.n;
        const int32_t materials = object.DefMaterial_Collection.n;
        for (int32_t i = 0; i < object.Polygon_Collection.n; i++) {
            const DefPolygon& p = object.Polygon_Collection.p[i];
            const int corners = p.type == 1 ? 1 : 3;
            for (int k = 0; k < corners; k++)
                if (p.point[k] < 0 || p.point[k] >= points) return false;
            if (p.normal != -1 && (p.normal < 0 || p.normal >= normals)) return false;
            if (materials > 0 && (p.material < 0 || p.material >= materials)) return false;
        }
        return true;
    }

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

    // One node with its sibling and child subtrees; null on failure, with
    // everything it took freed.
    Object* ReadNode() {
        if (ObjectReaderVerbose) std::printf("Read Object\n");
        uint8_t record[kObjectRecordBytes];
        if (!Read(record, sizeof record)) return nullptr;
        auto* object = static_cast<Object*>(Allocate(sizeof(Object)));
        if (!object) return nullptr;
        const StoredObjectLinks links = DecodeObjectRecord(record, *object);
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
        if (ok && !IndicesFit(*object)) ok = Fail(ObjectReadStatus::BadIndex);
        if (ok && links.keyframes) ok = ReadKeyframes(object);
        if (ok && links.next) ok = (object->next = ReadNode()) != nullptr;
        if (ok && links.child) ok = (object->child = ReadNode()) != nullptr;
        if (!ok) {
            FreeObjectTree(object);
            return nullptr;
        }
        return object;
    }
};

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
    if (LoaderLastSize < kPaletteBytes + kTextureBytes) {
        auto* whole = static_cast<uint8_t*>(AllocateOrDie(kPaletteBytes + kTextureBytes));
        std::memcpy(whole, picture, LoaderLastSize);
        MemFree(picture);
        picture = whole;
    }
    return picture;
}

void PrepareNode(Object* object) {
    const int32_t count = object->DefMaterial_Collection.n;
    auto* table = static_cast<Material*>(AllocateOrDie(size_t(count > 0 ? count : 0) * sizeof(Material)));
    for (int32_t i = 0; i < count; i++) {
        const DefMaterial& d = object->DefMaterial_Collection.m[i];
        Material& m = table[i];
        uint8_t* phong = nullptr;
        if (d.flags & 0x02) {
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

        const std::string textureName = TextureEntryName(d);
        if (textureName.empty()) continue;
        uint8_t* picture = LoadTexturePicture(textureName);
        if (d.texture_width != 256) AssertionFailed("dm[i].texture_width==256", "readtddd", 1724);
        m.textureWidth = d.texture_width;
        m.textureHeight = d.texture_height;
        m.baseColour = 55;
        m.shadeTable = BlendTable;
        m.texture = picture + kPaletteBytes;
        const MaterialFiller textured = SelectFiller(d, true);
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
    *root = reader.ReadNode();
    return *root ? ObjectReadStatus::Ok : reader.status;
}

Object* ReadObjectTree(LoaderStream* stream) {
    Object* root = nullptr;
    switch (ParseObjectTree(stream, &root)) {
        case ObjectReadStatus::Ok: break;
        case ObjectReadStatus::Short:
        case ObjectReadStatus::BadIndex: GUError("load error");
        case ObjectReadStatus::NoMemory:
            FatalError("Out of memory, trying to allocate %d bytes.", int(ObjectReadFailedSize));
    }
    return root;
}

void PrepareMaterials(Object* tree) { ForEachNode(tree, PrepareNode); }

Object* LoadObject(const char* name) {
    // With the loader data file a missing entry would end the program in the
    // stream's open, with the loader's message; this reader has its own.
    if (LoaderIsOpen() && LoaderFind(name) < 0) GUError("Can't load object");
    LoaderStream* stream = LoaderStreamOpen(name, "rb");
    if (!stream || (!stream->data && !stream->file)) GUError("Can't load object");
    Object* root = ReadObjectTree(stream);
    LoaderStreamClose(stream);
    PrepareMaterials(root);
    return root;
}

void FreeObjectTree(Object* tree) {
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
