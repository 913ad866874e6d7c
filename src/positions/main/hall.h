// Position 12: six tube rooms in a ring, built in code. A door in one tube
// wall opens and the camera enters; inside stands a sculpture of two cones, a
// vase showing a live picture of the tube and a spinning barrel with a relief
// band; the vase gives way to the barrel while the iris doors at the tube
// ends open and close; at the end the screen flies away as a card.
#pragma once

#include <cstdint>

#include "engine/object.h"

struct World;

// Recording mode when the selector is 5.
void HallPrepare(int32_t recordingSelector);
void HallRun(int32_t s);
void HallRelease();

void BuildHallTube(Object* object);
void BuildVase(Object* object);
void BuildBarrel(Object* object);
// Each corner normal: the sum of the length-256 face normals of the triangles
// that share the point, scaled to the given length.
void ComputeCornerNormals(Object* object, double length);
// ((p (256 − w) + q w) >> 8) per component.
VectorLong LerpVector(VectorLong p, VectorLong q, int32_t w);
// A byte copy of object (sharing its collections) at the given place, added to the world.
Object* CloneObject(World* world, const Object* object, VectorLong position, AngleTriple angles);
// The HallShadeTable in BlendTable rows 0..127 and the scan line's brightening tables.
void BuildHallTables();
// The scan line's waves, its columns and saved pixels as a run starts them.
void ResetScanLine();
// Moves the bright scan line across a 320 x 200 picture for frame t.
void DrawScanLine(uint8_t* picture, int32_t t);

// Recording mode's keyboard free flight: variant 1 slides sideways and banks
// into turns, variant 2 rolls; each variant keeps its own four rates (pitch,
// yaw, side or roll, forward) between calls.
void HallFreeFlight(int variant, int32_t dt, World* world, int32_t turn, int32_t move);

// The ring index whose position has the largest dot product with the camera's
// (lowest index on ties), and the largest of the others above -2^30 (-1 for none).
void HallFacingTubes(VectorLong camera, const VectorLong (&positions)[6], int32_t& best, int32_t& second);

// What the tests look at.
struct HallView {
    World* world;
    Object* ring[6];
    Object *cones, *vase, *barrel;
    int32_t phase;  // 0 before the run, 1, 2, 3 at the card flight
    int32_t wallDoor, nearIris, farIris;
    int32_t viewFlag;
    int32_t best, second;  // the facing tubes of the last phase-two pass
    uint8_t* vasePicture;
    uint8_t* vaseLight;
};
const HallView& HallState();
extern uint8_t HallLineBrightening1[128], HallLineBrightening2[128];
