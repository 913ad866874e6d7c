/*
 * Fills screen triangles with affine texture mapping. Each public filler gathers corners 0..2 as
 * screen positions and texel coordinates. FillAffine sorts and measures them with ShapeTriangle,
 * packs u and v into one running word with PackedTriangleSteps, and hands an AffineFiller to
 * WalkTriangle. The per-pixel work is a small functor (plain texel, transparent texel, or a blend
 * of two pictures) that AffineFiller::Span calls with the packed coordinate. SetBlendPictures has
 * to give the material its pictures before PictureBlendFill reads them.
 */
#include "raster/texture.h"

#include "display/gu.h"
#include "display/vga.h"
#include "raster/polygon.h"
#include "raster/walker.h"

namespace {

// The one interpolant of the affine fillers: the packed texture coordinate,
// from the corners' whole texel coordinates.
template <typename Pixel>
struct AffineFiller {
    static constexpr int kWords = 1;
    int32_t start[1], rowStep[1], pixelStep[1];
    Pixel pixel;

    template <int kDirection>
    void Span(uint8_t* out, int32_t count, int32_t* q) {
        uint32_t c = uint32_t(q[0]);
        // Walking left needs the step subtracted. The unsigned negation wraps, so adding it takes
        // pixelStep away modulo 2^32, borrows between the packed halves included.
        const uint32_t step = kDirection > 0 ? uint32_t(pixelStep[0]) : 0u - uint32_t(pixelStep[0]);
        // A local copy: a store through out could alias the pixel's texture
        // pointers, which the compiler would otherwise load for every pixel.
        const Pixel local = pixel;
#pragma GCC unroll 4
        for (int32_t i = 0; i < count; i++, out += kDirection, c += step) local(out, c);
    }
};

struct TexelPixel {
    const uint8_t* texture;
    void operator()(uint8_t* out, uint32_t c) const { *out = texture[TexelOffset(c)]; }
};

struct TransparentPixel {
    const uint8_t* texture;
    void operator()(uint8_t* out, uint32_t c) const {
        if (const uint8_t texel = texture[TexelOffset(c)]) *out = texel;
    }
};

struct PictureBlendPixel {
    const uint8_t* first;  // both advanced by 32 columns
    const uint8_t* second;
    void operator()(uint8_t* out, uint32_t c) const {
        // RowOffsetTable turns v, the top byte, into a row start, and u, the second byte, is added
        // as the column within that row.
        const int32_t offset = RowOffsetTable[c >> 24] + int32_t((c >> 8) & 0xFF);
        *out = BlendTable[second[offset] * 256 + first[offset]];
    }
};

// Corners 0..2 of a polygon of the current frame with their texel coordinates.
void PolygonCorners(const WorldPolygon& polygon, int32_t (&x)[3], int32_t (&y)[3], int32_t (&u)[3], int32_t (&v)[3]) {
    for (int k = 0; k < 3; k++) {
        const PolygonCorner& c = polygon.corner[k];
        x[k] = RenderPoints[c.point].sx;
        y[k] = RenderPoints[c.point].sy;
        u[k] = c.u;
        v[k] = c.v;
    }
}

template <typename Pixel>
void FillAffine(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&u)[3], const int32_t (&v)[3], Pixel pixel,
                bool rejectSideways) {
    TriangleShape s;
    // Triangles that draw nothing are rejected before any gradient is computed.
    // PackedTriangleSteps divides by s.width and by the height, and ShapeTriangle has just checked
    // that both are non-zero.
    if (!ShapeTriangle(x, y, s)) return;
    if (rejectSideways && TriangleOffScreenSideways(s)) return;
    const PackedSteps p = PackedTriangleSteps(s, u, v);
    AffineFiller<Pixel> f{{p.start}, {p.rowStep}, {p.pixelStep}, pixel};
    WalkTriangle(f, s);
}

}  // namespace

void AffineTextureFill(WorldPolygon* polygon) {
    int32_t x[3], y[3], u[3], v[3];
    PolygonCorners(*polygon, x, y, u, v);
    FillAffine(x, y, u, v, TexelPixel{polygon->material->texture}, true);
}

void PictureBlendFill(WorldPolygon* polygon) {
    int32_t x[3], y[3], u[3], v[3];
    PolygonCorners(*polygon, x, y, u, v);
    const Material& m = *polygon->material;
    // Both pointers start 32 bytes in, so u = 0 reads picture column 32. Off-screen triangles are
    // not rejected sideways here.
    FillAffine(x, y, u, v, PictureBlendPixel{m.texture + 32, m.secondTexture + 32}, false);
}

void TransparentTextureTriangle(const TextureVertex& a, const TextureVertex& b, const TextureVertex& c,
                                const uint8_t* texture) {
    // TextureVertex stores v before u, so the fields are regrouped into the separate arrays that
    // FillAffine takes.
    const int32_t x[3] = {a.x, b.x, c.x}, y[3] = {a.y, b.y, c.y};
    const int32_t u[3] = {a.u, b.u, c.u}, v[3] = {a.v, b.v, c.v};
    FillAffine(x, y, u, v, TransparentPixel{texture}, false);
}

void SetBlendPictures(Material& material, std::span<uint8_t> first, std::span<uint8_t> second) {
    // Both sizes are checked before either pointer is stored, so a too-small picture ends the
    // program before the material is changed.
    for (const std::span<uint8_t> picture : {first, second})
        if (picture.size() < kBlendPictureBytes)
            GUError("blend picture of %zu bytes, needs %zu", picture.size(), kBlendPictureBytes);
    material.texture = first.data();
    material.secondTexture = second.data();
}
