// The shatter: the picture on the screen breaks along a jittered grid into
// 532 textured shards that fall and tumble away (falling mode) or burst
// towards the viewer (burst mode), drawn until a sync point. The closing
// effect of the water, the end logo and the shadow scene.
#pragma once

#include <cstdint>

#include "raster/effect.h"

constexpr int kShardCount = 532;
constexpr int kGridColumns = 20, kGridRows = 15;

struct Shard {
    const uint8_t* texture;  // the left or the right texture
    int32_t point[3];        // 3i, 3i + 1, 3i + 2
    int32_t velocity[3];     // 22.10 per frame
    int32_t angle[3];        // 1024 per turn
    int32_t spin[3];         // steps per frame
};

struct ShatterState {
    int32_t speed;
    int32_t shardCount;
    int32_t gridX[kGridColumns * kGridRows], gridY[kGridColumns * kGridRows];
    EffectVertex points[3 * kShardCount];
    Shard shards[kShardCount];
    uint8_t* leftTexture;   // screen columns 0..255
    uint8_t* rightTexture;  // screen columns 64..319
};
extern ShatterState Shatter;

// mode 0: falling (the water), 1: burst. Takes the screen as the shards' texture.
void ShatterPrepare(int32_t speed, int32_t mode);
// One frame of motion, drawn into the off-screen buffer.
void ShatterDrawFrame();
// Shards over black until sync entry e is reached; then clears the screen.
void ShatterRun(int32_t e);
// Shards over a 320 x 200 background until sync entry e is reached; leaves the
// last frame on the screen and the background in the off-screen buffer.
void ShatterRunOver(int32_t e, const uint8_t* background);
void ShatterRelease();
