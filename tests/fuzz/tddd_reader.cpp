// Any bytes as a TDDD object file: the reader and the converter either give
// a tree whose polygons name only points, normals and materials it has, or a
// fault, without reading past the bytes. Brushes named by the file are a
// 256-wide picture, except names starting with 'x', which cannot be read.
// Seeds: fuzz-seeds DIR writes DIR/tddd_reader.
#include <cstdlib>
#include <vector>

#include "data/memlib.h"
#include "engine/objectfile.h"
#include "import/tddd.h"

namespace {

bool FakeBrush(const std::string& name, BrushHeader& brush) {
    if (name[0] == 'x') return false;
    brush = BrushHeader{};
    brush.width = name[0] == 'n' ? 128 : 256;
    brush.height = 32;
    brush.planes = 8;
    brush.pixels.assign(size_t(brush.width) * brush.height, 0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    TdddDesc root;
    ImportFault fault;
    if (!ParseTddd(bytes, root, fault)) {
        if (fault.message.empty()) std::abort();
        return 0;
    }
    // The option record's conversion flags come from the last two bytes.
    ObjOpts options = DefaultObjOpts();
    options.convFlags1 = size > 0 ? data[size - 1] : 0;
    options.convFlags2 = size > 1 ? data[size - 2] : 0;
    Object* tree = ConvertTddd(root, 0, &options, FakeBrush, fault);
    if (!tree) {
        if (fault.message.empty()) std::abort();
        return 0;
    }
    ForEachNode(tree, [](Object* node) {
        for (int32_t i = 0; i < node->Polygon_Collection.n; i++) {
            const DefPolygon& p = node->Polygon_Collection.p[i];
            for (int32_t point : p.point)
                if (point < 0 || point >= node->Point_Collection.n) std::abort();
            if (p.normal >= node->Normal_Collection.n || p.material >= node->DefMaterial_Collection.n) std::abort();
        }
        if (node->CornerNormal_Collection.n && node->CornerNormal_Collection.n != node->Point_Collection.n)
            std::abort();
    });
    FreeObjectTree(tree);
    return 0;
}
