// Any bytes as an object file: the reader either takes a whole tree or
// refuses it with a fault, without reading past the bytes, allocating more
// than they could fill or recursing per node; a tree it takes has materials
// wherever it has polygons, and every material gets a filler choice and a
// texture entry name. Seeds: fuzz-seeds DIR writes DIR/object_reader.
#include <cstdlib>
#include <string>
#include <vector>

#include "data/memlib.h"
#include "engine/objectfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream reads from its own copy, exactly as large as the input.
    std::vector<uint8_t> bytes(data, data + size);
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    const ObjectReadStatus status = ParseObjectTree(&stream, &root);
    if (status != ObjectReadStatus::Ok) {
        if (root || ObjectReadFault(status).empty()) std::abort();
        return 0;
    }
    ForEachNode(root, [](Object* node) {
        if (node->Polygon_Collection.n > 0 && node->DefMaterial_Collection.n == 0) std::abort();
        ComputeObjectBounds(node);
        for (int32_t i = 0; i < node->DefMaterial_Collection.n; i++) {
            const DefMaterial& m = node->DefMaterial_Collection.m[i];
            const std::string entry = TextureEntryName(m);
            SelectFiller(m, !entry.empty());
        }
        AnimationLength(node);
    });
    FreeObjectTree(root);
    return 0;
}
