// The environment-map fillers: a texture mapped by the vertex normals through
// the environment lookup table. Any convex polygon of three or more corners,
// walked through the span buffer.
#pragma once

#include <cstdint>

#include "raster/material.h"

// 256 x 256 entries of four bytes: front u, back u, front v, back v. The
// entry of a normal (unit 256) is row (ny >> 1) + 128, column (nx >> 1) + 128;
// the front pair serves normals with nz ≥ 0, the back pair the others.
//
// The table maps directions to a 256 x 256 texture by longitude and latitude:
// u = 128 + 128 · atan2(nx, nz) / π (wrapping past 255), v = 128 + 256 ·
// asin(ny) / π. A normal facing the viewer reads the texture's centre, one
// facing away its left (and right) border, and the two hemispheres meet
// seamlessly at the silhouette. Entries outside the unit disc take the
// direction on its rim.
constexpr int kEnvironmentTableBytes = 256 * 256 * 4;
extern const uint8_t* EnvironmentTable;
// Fills the table and points EnvironmentTable at it (the fillers do this on
// first use).
void BuildEnvironmentTable();

// The texel of the material's texture by the environment coordinates.
void EnvironmentMapFill(WorldPolygon* polygon);

// Shade table [(b + phong value) · 256 + environment texel]: the environment
// texel lit by the phong value of the second texture at the normal-derived
// coordinates, b half the face brightness byte.
void EnvironmentPhongFill(WorldPolygon* polygon);

// (|face normal z| · brightness scale) >> 8 of the polygon being drawn.
extern uint8_t FaceBrightness;
