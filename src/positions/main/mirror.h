// Position 9: an octagonal tower carrying a mirror, which shows the scene
// rendered from its own place, and a TV, which shows the previous frame; an
// animated sculpture plays around the tower while two blocks come down and
// slide together, seen along a recorded camera path.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/world.h"

// Prepares everything; with recording set the camera is flown from the
// keyboard and its path written to "cy_cam1.rec" when the run ends.
void MirrorPrepare(bool recording);
void MirrorRun(int32_t s);
void MirrorRelease();

// 32 points and 44 triangles of the tower, into the tower object's arrays.
void BuildTower(Object* tower);
// Renders the world from the mirror's place into target and puts camera,
// fillers and drawing target back.
void RenderReflection(World* world, uint8_t* target, Object* tree);
// Turns the camera, standing at the mirror, towards (x, y, z).
void AimReflectionCamera(World* world, int32_t x, int32_t y, int32_t z);

// BlendTable rows 0..31, columns 0..127: min(k + 2i, 127), the table the
// captions are drawn through.
void BuildCaptionTable();
// cy_block.raw's bytes as the blocks' texture: v < 128 becomes v >> 2, other
// values (v − 128) >> 3.
uint8_t RemapBlockTexel(uint8_t v);

// What the run and the tests look at.
struct MirrorState {
    World* world;
    Object* tree;     // en_obj, drawing the tower at its root
    Object* screens;  // the root's first child
    Object* nodeA;    // the screens' first child
    Object* nodeQ;    // six first-child links below the root
    Object* blocks[2];
    uint8_t* mirrorPicture;
    uint8_t* tvPicture;
    uint8_t* mirrorLight;
    uint8_t* tvLight;
    int32_t height;     // H: the blocks' height offset
    int32_t halfGap;    // G: the blocks' half gap
    int32_t animation;  // 1/256 keyframe frames
};
const MirrorState& MirrorView();
