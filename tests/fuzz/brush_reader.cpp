// Any bytes as an IFF brush: the reader either gives a picture whose pixel
// and palette arrays match its header, or refuses it with a reason, without
// reading past the bytes or allocating more than they could fill.
// Seeds: fuzz-seeds DIR writes DIR/brush_reader.
#include <cstdlib>
#include <vector>

#include "import/brush.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    BrushHeader brush;
    std::string error;
    if (!ParseBrush(bytes, brush, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (brush.pixels.size() != size_t(brush.width) * size_t(brush.height)) std::abort();
    if (brush.palette.size() != size_t(brush.colours) * 3) std::abort();
    return 0;
}
