// Previews of the scenes that use the forge's data, drawn the way their
// positions draw them, to judge the data before (and beside) the positions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/png_io.h"

// Finds an entry's bytes by name; false when it is missing.
using EntryReader = std::function<bool(const std::string& name, std::vector<uint8_t>& bytes)>;

// A glow credit ("coding.raw", "artwork.raw" or "music.raw") after the given
// number of frames of its main loop (0..1064): bands, smoke and all, no flash.
// With flashLevel 0..4, the flash word is blended over it at that level.
bool GlowPreview(const EntryReader& read, const std::string& picture, int frame, int flashLevel, RgbImage& image,
                 std::string& error);
// The sunset at elapsed frame g, palette at full level, rocks spread out.
bool SunsetPreview(const EntryReader& read, int frame, RgbImage& image, std::string& error);
