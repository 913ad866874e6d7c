// Any text as an object options file: the reader either builds a list or
// names its fault, and every record of a list carries a terminated name.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "import/objopts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjOpts* list = nullptr;
    std::string message;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ParseObjOpts(text, &list, message) != ObjOptsFault::None) {
        if (list || message.empty()) std::abort();
        return 0;
    }
    for (const ObjOpts* r = list; r; r = r->next) {
        if (strnlen(r->name, sizeof r->name) == sizeof r->name) std::abort();
        FindObjOpts(list, r->name);
    }
    FreeObjOpts(list);
    return 0;
}
