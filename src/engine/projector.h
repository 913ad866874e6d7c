// The projector pass: a second camera (the projector) decides which surfaces
// a light reaches. Each frame the scene is first rasterised from the
// projector into the shadow buffer, which keeps per pixel the nearest surface
// the projector sees; then it is drawn from the camera with every polygon
// corner carrying its position and inverse depth in the projector's view, so
// that the fillers can tell lit from shadowed pixels.
#pragma once

#include <cstdint>

#include "raster/shadow_buffer.h"

struct World;
struct WorldPolygon;

// The projector's image plane is 256 x 160 about its centre (128, 80).
constexpr int32_t kProjectorCentreX = 128, kProjectorCentreY = 80;

// Projector-space point: w = 1048576 / z (1048576 for z 0), screen position
// about the projector's centre. Writes z := w, sx, sy, projected := 1.
struct WorldPoint;
void ProjectorProjectPoint(WorldPoint& p);

// One frame: the projector pass into the shadow buffer, then the camera pass
// into the drawing target. The projector world supplies its camera, its
// screen centre and its point array.
void RenderWithProjector(World* camera, World* projector);
