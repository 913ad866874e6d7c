// Position 10: a square cloth, a 16 x 16 mass-spring net, draped over an
// invisible square support in an octagonal room; its free edges sag and flap
// in a wind at its corners, it is phong-lit and casts a shadow on the floor,
// six glowing lamps circle the room and three pictures flash on the beat.
#pragma once

#include <cstdint>

constexpr int kClothSize = 16;
constexpr int kClothNodes = kClothSize * kClothSize;
constexpr int kClothTriangles = 2 * (kClothSize - 1) * (kClothSize - 1);

struct ClothVector {
    float x, y, z;
};

// Nodes are indexed [row][column], row-major.
struct ClothSim {
    ClothVector nextPositions[kClothNodes];
    ClothVector positions[kClothNodes];
    ClothVector velocities[kClothNodes];
    ClothVector forces[kClothNodes];  // external forces
    int32_t pinned[kClothNodes];
    float structuralStiffness;
    float bendStiffness;
    float shearStiffness;
    float timeStep;
    float mass;
    float gravity;
    float drag;
};
static_assert(sizeof(ClothSim) == 13340);

// A flat net in the z = 0 plane, node (row, column) at (column - 8, row - 8),
// at rest, nothing pinned, the default parameters.
void ClothInit(ClothSim* sim);
// One integration step of every free node from the current positions.
void ClothStep(ClothSim* sim);
void ClothSetForce(ClothSim* sim, int column, int row, ClothVector force);
void ClothPin(ClothSim* sim, int column, int row);
void ClothSetPosition(ClothSim* sim, int column, int row, ClothVector position);
// Pins every node whose character of the 16 x 16 height map is not a space,
// at height (32 - code) / 20.
void ClothPinFromHeights(ClothSim* sim, const uint8_t* heights);

// The render data of a cloth object (256 points, 450 triangles, face and
// corner normals): from the simulation's positions at 32 units per grid unit.
struct Object;
void ClothBuildTriangles(Object* cloth);
void ClothUpdateMesh(const ClothSim* sim, Object* cloth, float (*faceNormals)[3]);

void ClothPrepare(int32_t recordingSelector);
void ClothRun(int32_t s);
void ClothRelease();

// The scene while the position is prepared (null otherwise), for tests.
struct World;
struct ClothView {
    World* world;
    Object* cloth;
    Object* lamps;
    const ClothSim* sim;
};
ClothView ClothCurrent();
