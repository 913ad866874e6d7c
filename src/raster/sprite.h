// Fillers that do more than texture a triangle: a glowing sprite drawn at a
// point, a light beam fanning out from a point towards a target, hooks that
// only record where a point or a plane is this frame, and planar shadows cast
// by the recorded light onto the recorded plane, drawn before the triangle's
// own phong shading. Because fillers run in drawing order, a scene puts the
// hooks on objects drawn before the shadows that use them; the recorded
// values stay in the globals below until overwritten.
//
// Also the two operations that keep a moving light spot painted into a
// 256 x 256 texture.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "raster/material.h"

// Camera-space x, y, z of the light.
extern VectorLong lightPosition;
// Screen x, screen y and camera-space z of the point the beams point at.
extern VectorLong beamTarget;
// The plane pa·x + pb·y + pc·z + pd = 0 that shadows fall on (camera space).
struct ShadowPlane {
    double pa, pb, pc, pd;
};
extern ShadowPlane shadowPlane;
// Where MoveLightSpot last added its stamp; x = −1000: nowhere yet.
constexpr int32_t kNoLightSpot = -1000;
extern int32_t lightSpotPreviousX, lightSpotPreviousY;

// A square sprite (the material's texture as 64 x 64 bytes) centred on
// corner 0's point, radius (65536 / z) >> (option word & 31), blended onto
// the off-screen buffer as BlendTable[texel · 256 + pixel]. Nothing at
// z <= 50.
void GlowSpriteFill(WorldPolygon* polygon);
// A blended beam (texels u, v 2..63 of the material's texture) from corner
// 0's point towards beamTarget, 50 degrees wide, unless the option word is 1
// or the point is behind the camera; then records the point as lightPosition.
void LightBeamFill(WorldPolygon* polygon);
// Record corner 0's camera-space point as lightPosition, its screen position
// and depth as beamTarget, or the plane through corners 0..2 as shadowPlane;
// they draw nothing.
void RecordLightFill(WorldPolygon* polygon);
void RecordBeamTargetFill(WorldPolygon* polygon);
void RecordPlaneFill(WorldPolygon* polygon);
// The triangle's shadow on shadowPlane from lightPosition (BlendTable row 0,
// a darkening map, applied to the off-screen buffer), then the triangle with
// PhongMapFill or PhongTextureFill.
void ShadowPhongFill(WorldPolygon* polygon);
void ShadowPhongTextureFill(WorldPolygon* polygon);
// Only the shadow of corners 0..2 (the first step of the two above).
void DrawPlanarShadow(const WorldPolygon& polygon);

void SetLightPosition(int32_t x, int32_t y, int32_t z);
void SetBeamTarget(int32_t x, int32_t y, int32_t z);

// Stamp: 64 x 64 bytes; target: 256 x 256 bytes. The stamp's texel (i, j)
// lands on target cell (y − 32 + i, x − 32 + j); cells outside the target are
// skipped. MoveLightSpot subtracts the stamp (8-bit, wrapping) where it last
// added it, adds it at (x, y) and remembers (x, y). PaintLightSpot writes 255
// wherever the stamp holds 255.
void MoveLightSpot(const uint8_t* stamp, uint8_t* target, int32_t x, int32_t y);
void PaintLightSpot(const uint8_t* stamp, uint8_t* target, int32_t x, int32_t y);
