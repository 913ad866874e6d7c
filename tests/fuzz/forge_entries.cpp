// Arbitrary bytes as any data entry: the manifest check and the picture views
// must answer every input without reading outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/entry_view.h"
#include "forge/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto entries = Manifest();
    const ManifestEntry& entry = entries[data[0] % entries.size()];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    ManifestCheck(entry, bytes);
    RenderEntry(entry, bytes, nullptr, 1);
    // At the entry's own size, drawn through a palette made of the same bytes.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    exact.resize(entry.size);
    std::vector<uint8_t> palette(exact.begin(), exact.begin() + std::min<size_t>(768, exact.size()));
    palette.resize(768);
    RenderEntry(entry, exact, palette.data(), 1);
    return 0;
}
