// Phong textures: discs of brightness values, brightest at the centre, that
// the phong fillers map by the vertex normals; and their cache, which lets
// materials with equal parameters share one texture.
#pragma once

#include <cstdint>

// size x size values in rows of stride bytes: t = pow(1 − d, exponent) ·
// scale, truncated, clamped to lower .. upper, plus offset, where d is the
// distance from the centre (0) to the corners of the square (1). One more row
// and (where the stride has room) column continue the square, for the normal
// map coordinate 128 of a normal pointing straight along an axis. The block
// holds at least 64 KB, all written: beyond the square each byte repeats the
// square's nearest edge (coordinates that wrapped below 0 the near edge), so
// every coordinate of the fillers' 8-bit rows and columns reads a texel. The
// block comes from MemAlloc; out of memory ends the program through GUError.
uint8_t* MakePhongTexture(double exponent, int32_t lower, int32_t upper, double scale, int32_t offset, int32_t size,
                          int32_t stride);

// The cached texture of the same seven parameters, else a new one that is
// cached.
uint8_t* PhongTexture(double exponent, int32_t lower, int32_t upper, double scale, int32_t offset, int32_t size,
                      int32_t stride);

// Forgets every cached texture without freeing it (the memory sweep of the
// position does that).
void ResetPhongTextureCache();

// Calls of PhongTexture answered from the cache, and textures cached.
extern int32_t PhongTextureHits;
extern int32_t PhongTextureNodes;
