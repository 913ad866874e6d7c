// The shadow buffer: per pixel the nearest surface a projector sees, as the
// projector pass rasterises the scene from the projector's side; the
// projector filler then compares each pixel's depth in the projector's view
// with it to tell lit from shadowed.
#pragma once

#include <cstdint>

constexpr int kShadowWidth = 320, kShadowHeight = 200;

// 320 x 200 words: (frame stamp << 24) + 4096 · inverse depth; larger wins.
// Owned by the scene that renders with a projector.
extern uint32_t* ShadowBuffer;
// Goes into the top byte of every word written this frame, so that older
// words lose every comparison and the buffer need not be cleared per frame.
extern uint8_t FrameStamp;

// Rasterises the triangle of projector screen positions x, y and inverse
// depths w into the shadow buffer. Returns 0 when nothing is drawn, 3 for a
// triangle of zero width, else bit 1 when its image touches the buffer's
// border plus bit 0 when a span was written.
int32_t RasteriseShadowTriangle(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&w)[3]);
