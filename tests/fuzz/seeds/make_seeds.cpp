// Writes the seed corpora of the reader fuzz targets: the inputs that once
// crashed, stalled or exhausted the readers, at sizes a fuzzer mutates
// quickly. Usage: fuzz-seeds DIR (makes DIR/object_reader, DIR/tddd_reader
// and DIR/brush_reader).
#include <cstdio>
#include <filesystem>
#include <string>

#include "reader_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    struct Seed {
        const char* target;
        const char* name;
        Bytes bytes;
    };
    const Seed seeds[] = {
        {"object_reader", "no-materials.eob", ObjectWithoutMaterials()},
        {"object_reader", "siblings.eob", EmptyObjectChain(300, 0)},
        {"object_reader", "children.eob", EmptyObjectChain(300, 4)},
        {"tddd_reader", "siblings.tddd", TdddSiblings(300)},
        {"tddd_reader", "nested.tddd", TdddNested(300)},
        {"brush_reader", "huge.ilbm", HugeBrush()},
    };
    for (const Seed& s : seeds) {
        const std::filesystem::path folder = root / s.target;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        WriteBytes(folder / s.name, s.bytes);
        if (!std::filesystem::exists(folder / s.name)) {
            std::fprintf(stderr, "fuzz-seeds: cannot write %s\n", (folder / s.name).c_str());
            return 1;
        }
    }
    return 0;
}
