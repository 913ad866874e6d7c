// Any bytes as an object file: the reader either takes a whole tree or
// reports a short stream, without reading past the bytes or allocating more
// than they could fill; every material of a tree gets a filler choice and a
// texture entry name.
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
    if (ParseObjectTree(&stream, &root) != ObjectReadStatus::Ok) return 0;
    ForEachNode(root, [](Object* node) {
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
