/*
 * Blends, scales and adds RGB colours, interpolates them along a list of stops, and writes them
 * into a byte palette at three bytes per entry. SetEntry maps channels of 0..1 to clamped 6-bit
 * values 0..63.
 */
#include "forge/colour.h"

#include "forge/procedural.h"

Colour MixColour(Colour a, Colour b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }
Colour Scale(Colour c, double factor) { return {c.r * factor, c.g * factor, c.b * factor}; }
Colour Add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// The list must not be empty, since its first stop is read unconditionally. Below the first stop
// or past the last, the end colour holds; stops at 0 and 0.6 with t 0.3 mix halfway.
Colour Gradient(std::initializer_list<ColourStop> stops, double t) {
    const ColourStop* previous = stops.begin();
    if (t <= previous->at) return previous->colour;
    for (const ColourStop* stop = stops.begin() + 1; stop != stops.end(); previous = stop++)
        if (t <= stop->at)
            return MixColour(previous->colour, stop->colour, (t - previous->at) / (stop->at - previous->at));
    return previous->colour;
}

void SetEntry(std::vector<uint8_t>& palette, int index, Colour c) {
    palette[3 * index] = ToByte(c.r * 63, 0, 63);
    palette[3 * index + 1] = ToByte(c.g * 63, 0, 63);
    palette[3 * index + 2] = ToByte(c.b * 63, 0, 63);
}
