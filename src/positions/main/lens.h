// Position 7: a textured ball, drawn per pixel through sphere tables and
// turning about two axes, in front of a blurred background; a moving light
// sends thin lines and broad rays through the ball's open parts, all leaving
// decaying trails.
#pragma once

#include <cstdint>

// The two sphere tables in one block (the driver builds them at the loading
// screen; LensRelease frees them). Words: longitude in the low byte, latitude
// in the high byte.
void BuildLensTables();
void LensPrepare();
void LensRun(int32_t s);
void LensRelease();

// The tables of BuildLensTables, null before it and after LensRelease.
// LensSphereTable: 256 x 256, [row][column] of the window centred on the ball.
// SphereTurnTable: 256 x 256, [latitude][longitude] -> the point a quarter turn on.
const uint16_t* LensSphereTable();
const uint16_t* SphereTurnTable();

// Screen position of a point on the particles' sphere; (-1, -1) on its far side.
struct LensProjection {
    int16_t x, y;
};
// Fills 256 x 256 entries, [latitude + 128][longitude step].
void BuildParticleProjectionTable(LensProjection* table);

// The scene's particles, the same at every run: where each projects, and the
// ball's window entry there (0 where it projects above the window's top).
constexpr int kLensParticles = 700;
struct LensParticleView {
    LensProjection at;
    uint16_t sphere;
};
// The views of all particles (the lens tables must be built).
void LensParticleViews(LensParticleView* views);
// The point of the ball's texture seen under window entry e when the ball is
// turned by the angles a and b.
uint32_t LensTurnedEntry(uint32_t e, uint32_t a, uint32_t b);

// Brightening tables of the rays, the trails and the blur.
extern uint8_t RayTable[256];
extern uint8_t TrailTable[256];
extern uint8_t MeanTable[512];
void BuildLensBrighteningTables();
// The same as arithmetic, for the per-pixel loops: no dependent load, and
// whole-picture passes the compiler can run many pixels at a time.
// LensBrighter (k, 5) = RayTable [k], (k, 9) = RayTable [k + 4] for k <= 251;
// LensTrail (k) = TrailTable [k]; LensMean (k) = MeanTable [k] for k < 512.
inline uint8_t LensBrighter(uint8_t k, int add) { return uint8_t(k + add < 63 ? k + add : 63); }
inline uint8_t LensTrail(uint8_t k) {
    const uint16_t third = uint16_t(2 * k) / 3;
    return uint8_t(third < 63 ? third : 63);
}
inline uint8_t LensMean(uint16_t sum) {
    const uint16_t fifth = sum / 5;
    return uint8_t(fifth < 63 ? fifth : 63);
}

// The point light the lines and rays start from.
struct LensPoint {
    int32_t x, y;
};
extern LensPoint LensLight;

// Lines in the off-screen buffer, whose row 2 is row 0 of the drawing area,
// from (x0, y0) up to but not including (x1, y1): one pixel brighter by 5, or
// a band of four (+5, +9, +9, +5) across the line.
void ThinLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void BroadRay(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// A broad ray from (x, y) away from the light to the edge of the drawing area.
void RayToEdge(int32_t x, int32_t y);

// Particles lit at a row count since the light started: twenty a row, none
// before the start, at most the limit.
int32_t LensParticlesLit(int32_t rows, int32_t limit);
