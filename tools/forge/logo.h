// The logo scene's data: the 3D logo and the "presents" picture, which share
// one palette (the picture's): the logo's two materials shade through ramps
// that the picture's palette reserves for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forge/object_writer.h"

constexpr int kLogoGoldRamp = 64;     // 64 entries: the logo's front and bevels
constexpr int kLogoBronzeRamp = 128;  // 64 entries: its walls and end caps

// The logo as one node, points 65,536 times too large.
MeshNode LogoMesh();
