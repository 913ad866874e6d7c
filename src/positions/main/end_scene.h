// Position 14: a recorded camera moves past the skull, a blood-splashed stone
// floor, a textured box and a frozen tree of arms, while the words "nuvo",
// "strained" and "halcyone" glow up and fade on three beats.
#pragma once

#include <cstdint>

struct Object;
struct World;

void EndScenePrepare(int32_t recordingSelector);
void EndSceneRun(int32_t s);
void EndSceneRelease();
// The scene's world while it is prepared (null otherwise), for the tests.
World* EndSceneWorld();
// The frozen sculpture's root while the scene is prepared (null otherwise).
Object* EndSceneSculpture();

// BlendTable rows 0..127 (row 64 the identity, shades moved by j / 4 - 16
// within each group) and the flash table's 32 rows (row i brightens by i / 2).
void BuildEndShadeTables(uint8_t* blendTable, uint8_t* flashTable);
// Texture coordinates from the points: u the angle about the y axis, v the height.
void CylinderMapObject(Object* object);
// target = table[min(source, cap) · 256 + target] over 64,000 pixels.
void FlashPicture(int32_t cap, const uint8_t* table, const uint8_t* source, uint8_t* target);
// The flash's brightness cap for a timer counting down from 95: rises to 31
// and falls back to 0.
int32_t FlashLevel(int32_t timer);
