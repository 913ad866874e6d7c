// The projector pass: a second camera (the projector) decides which surfaces
// a light reaches. Each frame the scene is first rasterised from the
// projector into the shadow buffer, which keeps per pixel the nearest surface
// the projector sees; then it is drawn from the camera with every polygon
// corner carrying its position and inverse depth in the projector's view, so
// that the fillers can tell lit from shadowed pixels.
#pragma once

#include <cstdint>

struct World;
struct WorldPolygon;

constexpr int kShadowWidth = 320, kShadowHeight = 200;
// The projector's image plane is 256 x 160 about its centre (128, 80).
constexpr int32_t kProjectorCentreX = 128, kProjectorCentreY = 80;

// 320 x 200 words: (frame stamp << 24) + 4096 · inverse depth; larger wins.
// Owned by the scene that renders with a projector.
extern uint32_t* ShadowBuffer;
// Goes into the top byte of every word written this frame, so that older
// words lose every comparison and the buffer need not be cleared per frame.
extern uint8_t FrameStamp;

// Projector-space point: w = 1048576 / z (1048576 for z 0), screen position
// about the projector's centre. Writes z := w, sx, sy, projected := 1.
struct WorldPoint;
void ProjectorProjectPoint(WorldPoint& p);

// Rasterises the triangle of projector screen positions x, y and inverse
// depths w into the shadow buffer. Returns 0 when nothing is drawn, 3 for a
// triangle of zero width, else bit 1 when its image touches the buffer's
// border plus bit 0 when a span was written.
int32_t RasteriseShadowTriangle(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&w)[3]);

// One frame: the projector pass into the shadow buffer, then the camera pass
// into the drawing target. The projector world supplies its camera, its
// screen centre and its point array.
void RenderWithProjector(World* camera, World* projector);
