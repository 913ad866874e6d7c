// Small inputs that once crashed, stalled or exhausted the readers of object
// files, TDDD objects and brushes, made in code: the unit tests use them at
// full size, the fuzz targets' seed corpora (tests/fuzz/seeds) smaller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "forge/object_writer.h"
#include "iff_fixture.h"

// count empty object-file nodes, each linked to the one after it through the
// word at link (0: next, a chain of siblings; 4: child, a chain of
// descendants).
inline Bytes EmptyObjectChain(size_t count, size_t link) {
    const Bytes node = WriteObjectTree({MeshNode{}});
    Bytes bytes;
    bytes.reserve(count * node.size());
    for (size_t i = 0; i < count; i++) {
        bytes.insert(bytes.end(), node.begin(), node.end());
        if (i + 1 < count) bytes[bytes.size() - node.size() + link] = 1;
    }
    return bytes;
}

// An object file of one node with a triangle and no material to draw it with.
inline Bytes ObjectWithoutMaterials() {
    MeshNode node;
    node.points = {{0, 0, 0}, {65536 * 100, 0, 0}, {0, 65536 * 100, 0}};
    DefPolygon triangle{};
    triangle.normal = -1;
    triangle.point[1] = 1;
    triangle.point[2] = 2;
    node.polygons = {triangle};
    return WriteObjectTree({node});
}

// A TDDD file around the given descriptions.
inline Bytes TdddAround(const Bytes& descriptions) {
    Bytes obj;
    PutId(obj, "OBJ ");
    PutU32(obj, uint32_t(descriptions.size()));
    obj.insert(obj.end(), descriptions.begin(), descriptions.end());
    return Form("TDDD", {obj});
}

// A TDDD root with count empty descriptions side by side below it; the first
// named "first", the last "last".
inline Bytes TdddSiblings(int count) {
    Bytes desc;
    PutId(desc, "DESC");
    PutU32(desc, 0);
    for (int i = 0; i < count; i++) {
        PutId(desc, "DESC");
        PutU32(desc, 0);
        if (i == 0 || i == count - 1) {
            const std::string name = i == 0 ? "first" : "last";
            Bytes field(18, 0);
            std::copy(name.begin(), name.end(), field.begin());
            const Bytes chunk = Chunk("NAME", field);
            desc.insert(desc.end(), chunk.begin(), chunk.end());
        }
        PutId(desc, "TOBJ");
        PutU32(desc, 0);
    }
    PutId(desc, "TOBJ");
    PutU32(desc, 0);
    return TdddAround(desc);
}

// A TDDD file of count descriptions, each inside the one before.
inline Bytes TdddNested(int count) {
    Bytes desc;
    for (int i = 0; i < count; i++) PutId(desc, "DESC"), PutU32(desc, 0);
    for (int i = 0; i < count; i++) PutId(desc, "TOBJ"), PutU32(desc, 0);
    return TdddAround(desc);
}

// A brush of ten bytes that declares 65535 x 65535 pixels.
inline Bytes HugeBrush() {
    return Form("ILBM", {BitmapHeaderChunk(65535, 65535, 1, 1), Chunk("BODY", Bytes(10, 0x81))});
}

// The seed corpora of the reader fuzz targets: target name, file name, bytes.
struct FuzzSeed {
    const char* target;
    const char* name;
    Bytes bytes;
};
inline std::vector<FuzzSeed> FuzzSeeds() {
    return {
        {"object_reader", "no-materials.eob", ObjectWithoutMaterials()},
        {"object_reader", "siblings.eob", EmptyObjectChain(300, 0)},
        {"object_reader", "children.eob", EmptyObjectChain(300, 4)},
        {"tddd_reader", "siblings.tddd", TdddSiblings(300)},
        {"tddd_reader", "nested.tddd", TdddNested(300)},
        {"brush_reader", "huge.ilbm", HugeBrush()},
    };
}
