// Colours for the forge's palettes: real RGB 0..1, stored as 6-bit entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct Colour {
    double r, g, b;
};

Colour MixColour(Colour a, Colour b, double t);
Colour Scale(Colour c, double factor);
Colour Add(Colour a, Colour b);

// A gradient through stops at positions 0..1 (in increasing order).
struct ColourStop {
    double at;
    Colour colour;
};
Colour Gradient(std::initializer_list<ColourStop> stops, double t);

// Writes palette entry index as 6-bit values (clamped).
void SetEntry(std::vector<uint8_t>& palette, int index, Colour c);
