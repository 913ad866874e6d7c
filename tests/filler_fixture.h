// Polygons of given screen corners for calling the fillers directly, and
// pattern textures whose texels tell where they were read.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "display/vga.h"
#include "engine/world.h"

struct FillerCorner {
    int32_t x, y;
    int32_t u = 0, v = 0;
    int32_t z = 256;
    int32_t nx = 0, ny = 0, nz = 256;
};

struct FillerPolygon {
    WorldPoint points[kMaxPolygonCorners] = {};
    WorldPolygon polygon = {};
    VectorLong normal = {0, 0, 256};
    Material material = {};

    FillerPolygon(std::initializer_list<FillerCorner> corners, FillFunction filler) {
        int k = 0;
        for (const FillerCorner& c : corners) {
            points[k] = {0, 0, c.z, c.nx, c.ny, c.nz, c.x, c.y, 1};
            polygon.corner[k] = {k, c.u, c.v, {0, 0, 0}};
            k++;
        }
        polygon.count = k;
        polygon.faceNormal = &normal;
        polygon.material = &material;
        material.shadeTable = BlendTable;
        material.brightnessScale = 256;
        material.filler = filler;
    }
    void Fill() {
        RenderPoints = points;
        polygon.material->filler(&polygon);
    }
};

inline void ClearTarget(uint8_t value = 0) {
    UseOffscreenBuffer();
    std::memset(DrawingTarget, value, kOffscreenBytes);
}

inline std::vector<uint8_t> Target() { return std::vector<uint8_t>(DrawingTarget, DrawingTarget + 64000); }

inline uint8_t Pixel(int x, int y) { return DrawingTarget[y * 320 + x]; }

// Texel (u, v) = u, or = v.
struct PatternTextures {
    uint8_t byU[65536], byV[65536];
    PatternTextures() {
        for (int i = 0; i < 65536; i++) {
            byU[i] = uint8_t(i);
            byV[i] = uint8_t(i >> 8);
        }
    }
};

// Distance of two texel coordinates on the wrapping texture.
inline int WrapDistance(int a, int b) {
    const int d = (a - b) & 255;
    return d < 128 ? d : 256 - d;
}
