// Picture-plane transitions: the screen becomes a flat textured card that
// flies off, or flips over to show another picture, in a small scene of its
// own. Each call sets the scene up from what the screen shows, runs its frame
// loop (drawing into the off-screen buffer and copying it to the screen) and
// releases it.
#pragma once

#include <cstdint>

struct World;
struct Object;

// The card objects, built once and reused by every call (the flip variants
// leave the back card attached as the front card's child).
Object* CardObject();
Object* CardBackObject();

// Copies the screen into a new 256 x 256 texture for the card's front and
// builds the scene, the card covering the screen exactly; with a back texture
// (256 x 256) the back card is attached and shows it from behind. The
// drawing target becomes the off-screen buffer.
World* CardSetUp(uint8_t* backTexture);
// Frees the screen copy and the back texture (when given) and the world.
void CardRelease(World* world, uint8_t* backTexture);

// Fly the card away until the music passes sync point sync: frame t at
// position (8t, 0, 16t), angle x 32t, angle z 8t.
void CardFlyAway(uint32_t sync);
// Position (−8t, 4t, 16t), angle x 16t, angle y 16t.
void CardFlyAwayB(uint32_t sync);
// Position (vx·t, vy·t, vz·t), angles (ax·t, ay·t, az·t).
void CardFly(uint32_t sync, int32_t vx, int32_t vy, int32_t vz, int32_t ax, int32_t ay, int32_t az);
// The card tumbles over (angle x 24t, angle z 16t, swinging away and back in
// depth) for 256 frames to show the 320 x 200 picture, which then goes to the
// screen.
void CardFlipToPicture(const uint8_t* picture);
// The card turns by the given angle rates to show the picture from behind,
// in 16128 steps of s = t · 5120 / 49; then the picture goes to the screen.
void CardTurnToPicture(const uint8_t* picture, int32_t ax, int32_t ay, int32_t az);
