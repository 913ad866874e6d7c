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
    for (const FuzzSeed& s : FuzzSeeds()) {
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
