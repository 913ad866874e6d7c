// Drawing data entries as RGB pictures: the picture tool's views of them and
// the contact sheet (which the object tool's views go on too).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/png_io.h"
#include "forge/manifest.h"

// The entry drawn by its layout: a palette as a swatch of 16 x 16 colours,
// pixels through the palette (or through the entry's own palette block, or as
// a grey ramp over the entry's value range when there is neither), the font as
// its grid of glyphs, a flow table as a map of its offsets, a table of values
// as a curve. Each pixel becomes a square of scale x scale.
RgbImage RenderEntry(const ManifestEntry& entry, std::span<const uint8_t> bytes, const uint8_t* palette, int scale);

// Pictures side by side with their names above them, four to a row.
RgbImage ContactSheet(const std::vector<std::pair<std::string, RgbImage>>& pictures, std::string& error);
