// The hall's relief filler: the barrel's middle band drawn as a height field
// extruded along the screen direction of each triangle's normal. Each triangle
// is turned so that this direction runs along the rows, built into a private
// 256 x 256 texture (every sample raised along its row by its height, a
// bump-displaced phong texture lighting the colour texture through the
// BlendTable rows 0..127), and pasted back with two transparent triangles.
#pragma once

#include <cstdint>

#include "raster/material.h"

struct EffectVertex;

// The filler's working buffers, set by the position that uses it.
struct ReliefBuffers {
    const int32_t* bumpOffsets;  // 65536 words (BuildBumpOffsetTable)
    uint8_t* block;              // kReliefBlockBytes; the texture starts kReliefTextureOffset in
};
extern ReliefBuffers ReliefState;

constexpr int32_t kReliefBlockBytes = 131072, kReliefTextureOffset = 32768;
inline uint8_t* ReliefTexture() { return ReliefState.block + kReliefTextureOffset; }

// Entry [i][j] (rows 0..127 of a 256 x 256 grid) from a 256 x 128 height map
// read as signed bytes: 512 (H[i][j] - H[i][j + 2]) + 2 (H[i][j] - H[i + 2][j]),
// columns wrapping at 256 and rows at 128. Rows 128..255 are zero.
void BuildBumpOffsetTable(const uint8_t* heightMap, int32_t* table);

// Shifts that keep a turned triangle inside the 256 x 256 texture: S scales
// the turn down, S' = 20 - S scales the paste back up, o = 2^(S - 1) rounds.
struct ReliefPrecision {
    int32_t s, sPrime, o;
};
ReliefPrecision ReliefPrecisionFor(int32_t width, int32_t height);

// The turn that lays a face normal's screen direction along the rows: the
// angle (1024 per turn) of (nx, ny), with its effect-table sine and cosine.
struct ReliefTurn {
    int32_t theta, sin, cos;
};
ReliefTurn ReliefTurnFor(int32_t nx, int32_t ny);
// A screen offset (dx, dy) from the triangle's centre turned and scaled into
// the relief texture (about its centre 128, 128), and a texture position
// relative to 128 (row k, column l) turned back to a screen offset.
void TurnIntoRelief(const ReliefTurn& turn, const ReliefPrecision& r, int32_t dx, int32_t dy, int32_t& x, int32_t& y);
void TurnOutOfRelief(const ReliefTurn& turn, const ReliefPrecision& r, int32_t k, int32_t l, int32_t& dx, int32_t& dy);

// The filler of the material whose texture is the colour texture, second
// texture the phong texture and position data the height map (256 x 128,
// read through 65536 bytes: the map and a copy of it behind).
void ReliefFill(WorldPolygon* polygon);

// Builds the relief of the turned triangle in records 0..2 into the texture
// and sets the quad's texture coordinates (value A row, value B column,
// relative to 128) in records 0..3. slope: the relief's steepness g.
int32_t BuildReliefTexture(EffectVertex* records, int32_t slope, const uint8_t* heightMap, const uint8_t* colourTexture,
                           const uint8_t* phongTexture);
