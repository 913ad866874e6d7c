// Positions 3 and 5: the shadow scene. A skull hangs in a barrel-shaped tube,
// lit only by a projector that throws an animated picture of gnashing teeth
// onto every surface it sees, so that the skull casts its shadow on the tube.
// Part 1 moves the skull along the tube and flies the picture away as a
// card; part 2 spins and drifts the jaw, spreads blood over the skull and
// bursts the picture into shards over the picture of the next position.
#pragma once

#include <cstdint>

struct Object;

// The recording selector of the command line: 0 none, 1 fly the camera,
// 2 fly the projector (the flown path is saved when the part ends).
extern int32_t ShadowRecordingSelector;

// The projected-index table: entry 320 r + c = (2r / 5) · 128 + 2c / 5, the
// 320 x 200 projector view onto the 128 x 80 projected picture; 65,536 entries.
void FillProjectedIndexTable(int32_t* table);
// Blend table rows 0..15: row r brightens a texel by the projected value r.
void ShadowBlendSetup();
// The barrel-shaped tube (174 points, 288 polygons and face normals), its
// arrays newly allocated.
void BuildShadowTube(Object* object);
// The teeth frame (0..35) shown at a frame of the part: every 8 frames one
// step, forwards through 0..35 and back.
int32_t TeethFrame(int32_t elapsed);

void ShadowPrepare(int32_t selector, int32_t part);
void ShadowRun(int32_t s, int32_t part);
void ShadowRelease();

// The scene's pieces, for tests and tools.
struct World;
Object* ShadowTube();
Object* ShadowSkull();
World* ShadowCameraWorld();
World* ShadowProjectorWorld();
