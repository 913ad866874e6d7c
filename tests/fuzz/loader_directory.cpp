// Any file as a program with a loader data file: the directory is read, every
// entry looked up, checked and (when of a sane size) decoded.
#include <cstdio>
#include <vector>

#include "data/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    if (LoaderAttach(file) != LoaderStatus::Ok) return 0;
    for (int i = 0; i < LoaderEntryCount() && i < 64; i++) {
        const LoaderEntry& entry = LoaderEntryAt(i);
        LoaderFind(LoaderEntryName(entry).c_str());
        // A one-leaf tree makes any amount from two bytes: such sizes are
        // valid, but not worth the memory here.
        if (LoaderCheckEntry(i) != LoaderStatus::Ok || entry.unpackedSize > (1u << 22)) continue;
        std::vector<uint8_t> destination(entry.unpackedSize);
        LoaderDecodeEntry(i, destination);
    }
    LoaderClose();
    return 0;
}
