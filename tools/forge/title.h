// The title scene's tracks as the forge designs them, record by record (the
// files hold the same values as little-endian 32-bit words).
#pragma once

#include <cstdint>
#include <vector>

constexpr int kSpiderRecords = 98, kLightRecords = 80, kCameraRecords = 98;
// The spider walks for this many frames from the scene's start, then stands
// still where the box falls on it.
constexpr int kWalkFrames = 1180;
// The light switches on this many frames after the scene's start.
constexpr int kLightStartFrame = 314;

struct SpiderRecord {
    int32_t heading, x, z, speed;
};
struct LightRecord {
    int32_t x, y;
};
struct CameraRecord {
    int32_t pitch, yaw, roll, distance;
};

std::vector<SpiderRecord> SpiderTrack();
std::vector<LightRecord> LightTrack();
std::vector<CameraRecord> CameraTrack();
