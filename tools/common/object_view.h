// Looking at an object tree: drawn by the show's own world pipeline and
// fillers from several directions round it, on one contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/png_io.h"
#include "engine/object.h"

// Something a tree's materials need that preparation would end the program
// for (a texture missing from the open loader data file, a texture not 256
// wide, a texture without a known mapping) or that the fillers would read
// past (a texture entry shorter than its palette and 256 x 256 texels);
// empty when it can be prepared and drawn.
std::string ObjectPreparationFault(Object* tree);

// A palette for a tree without one of its own: every stored material's range
// of colours as a ramp from dark to bright in a hue of its own, the rest grey.
std::vector<uint8_t> MaterialRampPalette(Object* tree);

// The shade table for the views: rows 0..127 from dark to full brightness;
// a column inside a material's colour range climbs that range, any other
// column is the palette's nearest colour to its own colour dimmed.
void BuildViewShadeTable(Object* tree, const uint8_t* palette, uint8_t* table);

// Draws the prepared tree, already in engine units and posed, from `views`
// directions spread round it (the camera a little above, looking at the
// centre of its extent from far enough to show it whole), each view a
// 320 x 200 frame through the palette. Uses the BlendTable as it stands.
std::vector<RgbImage> DrawObjectViews(Object* tree, const uint8_t* palette, int views);

// The extent of a posed tree (every node's points through its chain of base
// matrices) in engine units: low and high corners.
void TreeExtent(Object* tree, VectorLong& low, VectorLong& high);
