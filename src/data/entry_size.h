// The sizes the show reads its fixed-size entries at. The positions read
// pictures, palettes and tables into buffers of these sizes (or take their
// parts at fixed offsets), so an entry of another size is refused when it is
// loaded, before any of it is read. Entries whose size may vary (music
// modules, object files, motion recordings, the textures an object names)
// and the font are checked by their own readers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct RequiredEntry {
    const char* name;
    uint32_t size;
};

std::span<const RequiredEntry> RequiredEntries();
// The size the entry must have, or 0 when any size is read safely.
uint32_t RequiredEntrySize(std::string_view name);
