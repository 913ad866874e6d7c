// What every polygon filler shares: the render material that selects it and
// the global blend table.
#pragma once

#include "display/blend_table.h"

#include <cstdint>

struct WorldPolygon;

// Draws one polygon of the current frame into the drawing target.
using FillFunction = void (*)(WorldPolygon* polygon);

struct Material {
    int32_t brightnessScale;  // 0..256, times the face normal's z >> 8: face brightness
    int16_t baseColour;       // first palette index of the flat shade ramp
    uint8_t* shadeTable;      // rows of 256 bytes, normally BlendTable
    uint8_t* texture;         // 256 x 256, texel (u, v) at v * 256 + u
    uint8_t* secondTexture;   // phong or environment texture, same addressing
    int32_t textureWidth;     // read by the pipeline to scale relative map coordinates
    int32_t textureHeight;
    int32_t reserved;    // 255 in prepared materials, read by nobody
    int32_t optionWord;  // low five bits: a shift count of the filler
    FillFunction filler;
    void* positionData;  // a position's own pointer (the relief filler's height map)
};

// A material made in code, as the 3D scenes make theirs: 256 x 256 textures
// shaded through the BlendTable.
inline Material SceneMaterial(FillFunction filler, uint8_t* texture, uint8_t* second = nullptr, int32_t option = 0) {
    Material m = {};
    m.shadeTable = BlendTable;
    m.texture = texture;
    m.secondTexture = second;
    m.textureWidth = 256;
    m.textureHeight = 256;
    m.reserved = 255;
    m.optionWord = option;
    m.filler = filler;
    return m;
}

// The map coordinate of one component of a vertex normal (unit 256): 0..128,
// 64 for a normal seen head-on. u comes from x, v from y.
inline int32_t NormalMapCoordinate(int32_t n) { return (n + 256) >> 2; }
