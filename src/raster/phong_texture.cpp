#include "raster/phong_texture.h"

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/memlib.h"
#include "display/gu.h"

namespace {

struct PhongTextureKey {
    double exponent;
    int32_t lower, upper;
    double scale;
    int32_t offset, size, stride;

    bool operator==(const PhongTextureKey&) const = default;
};

struct PhongTextureNode {
    PhongTextureKey key;
    uint8_t* texture;
    PhongTextureNode* next;
};

PhongTextureNode* cacheHead = nullptr;

// Truncation toward zero; a value out of range gives 0x80000000 as the
// floating-point unit's conversion does.
int32_t Truncate(float value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

int32_t PhongTextureHits = 0;
int32_t PhongTextureNodes = 0;

uint8_t* MakePhongTexture(double exponent, int32_t lower, int32_t upper, double scale, int32_t offset, int32_t size,
                          int32_t stride) {
    // The fillers address rows and columns with 8 bits each (row × 256 +
    // column), so the block holds at least 64 KB and every byte of it is
    // written. The square runs one row and column further than its size: a
    // normal of exactly +256 maps to coordinate 128, which must find a texel.
    const int32_t rows = std::max(size + 1, (65536 + stride - 1) / stride);
    auto* texture = static_cast<uint8_t*>(MemAlloc(size_t(rows) * size_t(stride)));
    if (!texture) GUError("out of mem for makephongtexture\n");
    // Beyond the square a coordinate takes the nearest edge of it: one just
    // past the far edge the far edge, one that wrapped below 0 (255, 254, …)
    // row or column 0.
    auto square = [size](int32_t k) { return k <= size ? k : (k <= (size + 256) / 2 || k > 255) ? size : 0; };
    // Single precision throughout, as the show runs its floating-point unit.
    const float half = float(size) * 0.5f;
    const float rr = half * (half * 2.0f);
    const int32_t squareColumns = std::min(size + 1, stride);
    for (int32_t i = 0; i <= size && i < rows; i++) {
        for (int32_t j = 0; j < squareColumns; j++) {
            const float dx = float(j) - half, dy = float(i) - half;
            const float d = std::sqrt((dx * dx + dy * dy) / rr);
            int32_t t = Truncate(std::pow(1.0f - d, float(exponent)) * float(scale));
            if (t > upper) t = upper;
            if (t < lower) t = lower;
            texture[i * stride + j] = uint8_t(t + offset);
        }
        for (int32_t j = squareColumns; j < stride; j++) texture[i * stride + j] = texture[i * stride + square(j)];
    }
    for (int32_t i = size + 1; i < rows; i++)
        std::memcpy(texture + size_t(i) * size_t(stride), texture + size_t(square(i)) * size_t(stride), size_t(stride));
    return texture;
}

uint8_t* PhongTexture(double exponent, int32_t lower, int32_t upper, double scale, int32_t offset, int32_t size,
                      int32_t stride) {
    const PhongTextureKey key = {exponent, lower, upper, scale, offset, size, stride};
    for (PhongTextureNode* node = cacheHead; node; node = node->next) {
        if (node->key == key) {
            PhongTextureHits++;
            return node->texture;
        }
    }
    uint8_t* texture = MakePhongTexture(exponent, lower, upper, scale, offset, size, stride);
    auto* node = static_cast<PhongTextureNode*>(MemAlloc(sizeof(PhongTextureNode)));
    if (!node) GUError("out of mem for phongtexture\n");
    *node = {key, texture, cacheHead};
    cacheHead = node;
    PhongTextureNodes++;
    return texture;
}

void ResetPhongTextureCache() { cacheHead = nullptr; }
