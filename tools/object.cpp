// halcyone-tool object: prints an object file's tree: per node its counts,
// flags, bounds, materials (with the filler each gets) and keyframes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive.h"
#include "common/headless_show.h"
#include "data/loader.h"
#include "engine/objectfile.h"

namespace {

int Usage() {
    std::printf(
        "usage: halcyone-tool object NAME [--program FILE | --file PATH]\n"
        "Prints the tree of the object file NAME (an entry of the loader data file of\n"
        "the halcyone next to this tool, or of FILE; or the plain file PATH), in\n"
        "pre-order with each node's depth: counts, flags, bounds of the stored points,\n"
        "materials with the filler each gets, keyframes.\n");
    return 0;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "halcyone-tool object: %s\n", message.c_str());
    return 1;
}

bool ReadEntry(const std::string& program, const std::string& name, std::vector<uint8_t>& bytes,
               std::string& error) {
    std::FILE* file = std::fopen(program.c_str(), "rb");
    if (!file) {
        error = "cannot open " + program;
        return false;
    }
    if (LoaderAttach(file) != LoaderStatus::Ok) {
        error = program + " carries no loader data file";
        return false;
    }
    const int index = LoaderFind(name.c_str());
    bool ok = index >= 0 && LoaderCheckEntry(index) == LoaderStatus::Ok;
    if (ok) {
        bytes.resize(LoaderEntryAt(index).unpackedSize);
        ok = LoaderDecodeEntry(index, bytes) == LoaderStatus::Ok;
    }
    LoaderClose();
    if (!ok) error = program + (index < 0 ? " has no entry '" : ": cannot read the entry '") + name + "'";
    return ok;
}

const char* const kFlagNames[] = {nullptr,         "ZNormals",          "NoBackSideCull",      "SortMidPoint",
                                  "RelMapCoords",  "FlipPoly",          "SortMaxPoint",        "NoViewConeTest",
                                  "ZCornerNormals", "XYCornerNormals",  "BiasBackwards",       "BiasForwards",
                                  "Hidden",        "FarCullPolygons",   "NormalsAsPoints"};

void PrintNode(Object* node, int depth) {
    for (; node; node = node->next) {
        int keyframes = 0;
        for (const Keyframe* k = node->keyframes; k; k = k->Next) keyframes++;
        const std::string indent(size_t(2 * depth), ' ');
        std::printf("%snode, depth %d: %d points, %d polygons, %d face normals, %d corner normals, %d materials, "
                    "%d keyframes\n",
                    indent.c_str(), depth, node->Point_Collection.n, node->Polygon_Collection.n,
                    node->Normal_Collection.n, node->CornerNormal_Collection.n, node->DefMaterial_Collection.n,
                    keyframes);
        std::printf("%s  flags 0x%x", indent.c_str(), node->flags);
        for (int bit = 1; bit < 15; bit++)
            if (node->flags & (1u << bit)) std::printf(" %s", kFlagNames[bit]);
        std::printf("\n");
        ComputeObjectBounds(node);
        const int32_t* b = node->bounds;
        std::printf("%s  bounds x %d..%d, y %d..%d, z %d..%d (stored units)\n", indent.c_str(), b[0], b[1], b[2],
                    b[3], b[4], b[5]);
        for (int32_t i = 0; i < node->DefMaterial_Collection.n; i++) {
            const DefMaterial& d = node->DefMaterial_Collection.m[i];
            const std::string texture = TextureEntryName(d);
            const MaterialFiller filler = SelectFiller(d, !texture.empty());
            std::printf("%s  material %d: flags 0x%02x, specularity %d, exponent %g, colours %d..%d", indent.c_str(),
                        i, d.flags, d.specularity, double(d.specular_exponent), d.color, d.color + d.rangesize - 1);
            if (!texture.empty())
                std::printf(", texture \"%.*s\" -> %s (%d x %d)", int(DefMaterialTextureName(d).size()),
                            DefMaterialTextureName(d).data(), texture.c_str(), d.texture_width, d.texture_height);
            std::printf(" -> %s%s\n", filler.name,
                        filler.choice == FillerChoice::UnknownMapType ? " (warning: unknown map type)" : "");
        }
        for (const Keyframe* k = node->keyframes; k; k = k->Next)
            std::printf("%s  keyframe %d: position (%g, %g, %g), angles (%g, %g, %g)\n", indent.c_str(), k->frame,
                        double(k->position.x), double(k->position.y), double(k->position.z), double(k->angles.x),
                        double(k->angles.y), double(k->angles.z));
        if (node->child) PrintNode(node->child, depth + 1);
    }
}

}  // namespace

int CommandObject(int argc, char** argv) {
    std::string name, program = DefaultDataFile(), path;
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) return Usage();
        if (!std::strcmp(argv[i], "--program") && hasValue) {
            program = argv[++i];
        } else if (!std::strcmp(argv[i], "--file") && hasValue) {
            path = argv[++i];
        } else if (argv[i][0] != '-' && name.empty()) {
            name = argv[i];
        } else {
            return Fail(std::string("bad argument '") + argv[i] + "' (see --help)");
        }
    }
    if (name.empty() == path.empty()) return Fail("give an entry name or --file PATH (see --help)");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!(path.empty() ? ReadEntry(program, name, bytes, error) : ReadFileBytes(path, bytes, error)))
        return Fail(error);
    const std::string label = path.empty() ? name : path;

    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    switch (ParseObjectTree(&stream, &root)) {
        case ObjectReadStatus::Ok: break;
        case ObjectReadStatus::Short: return Fail(label + ": the tree ends early (load error)");
        case ObjectReadStatus::BadIndex:
            return Fail(label + ": a polygon names a point, normal or material its node lacks (load error)");
        case ObjectReadStatus::NoMemory:
            return Fail(label + ": out of memory at " + std::to_string(ObjectReadFailedSize) + " bytes");
    }
    std::printf("%s: %zu bytes\n", label.c_str(), bytes.size());
    PrintNode(root, 0);
    if (stream.position != stream.size) std::printf("%u bytes follow the tree\n", stream.size - stream.position);
    FreeObjectTree(root);
    return 0;
}
