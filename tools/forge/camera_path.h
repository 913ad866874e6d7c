// The forge's camera-path kit: a path designed as key poses, turned into a
// motion recording (".rec") of exactly one pose per frame.
//
// A recording is a bare array of 12-byte samples, one per frame: camera x, y,
// z (signed 16-bit engine units), then the camera's angles x, y, z (16-bit,
// 4096 per turn, not reduced to one turn), all little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/recording.h"
#include "forge/mesh.h"

// The recordings the 3D scenes play, with the number of frames each covers.
struct RecordingTarget {
    const char* name;
    int samples;
};
std::span<const RecordingTarget> RecordingTargets();
// The sample count of a named recording ("hy_cam.rec"); 0 for an unknown name.
int RecordingTargetSamples(const std::string& name);

// Frames from the sync point that starts a main-part position (7..15) to the
// sync entry `offset` entries after it, as the composed main module's pattern
// lengths place them (a row lasts 9.8 frames): where a scene's events fall
// in its recording.
int MainSyncFrame(int position, int offset);

// One designed pose. The camera looks either at a target point or along
// given angles (4096 per turn: x tilts, y turns, as the engine's camera
// takes them); roll turns it about its line of sight. All keys of one path
// use the same kind.
struct CameraKey {
    int frame;
    Vec3 position;
    bool aimed = true;  // true: looks at target; false: angles x and y
    Vec3 target;
    double angleX = 0, angleY = 0;
    double roll = 0;
};

CameraKey AimedKey(int frame, Vec3 position, Vec3 target, double roll = 0);
CameraKey TurnedKey(int frame, Vec3 position, double angleX, double angleY, double roll = 0);

// Keys every sixteenth of a turn (and at least at both ends) of a circle
// about the vertical line through centre, from frame `from` to frame `to`,
// all aimed at target: the camera stands at centre + (radius · sin a, height,
// −radius · cos a), a running from fromTurn to toTurn turns (0: on the −z
// side, looking towards +z) while radius and height change evenly. A key
// already at frame `from` at the end of keys is replaced.
void AddOrbitKeys(std::vector<CameraKey>& keys, int from, int to, Vec3 centre, Vec3 target, double fromTurn,
                  double toTurn, double fromRadius, double toRadius, double fromHeight, double toHeight);

// The largest change of one sample's coordinate or angle from the frame
// before that a path may have.
struct StepLimit {
    int position = 64;
    int angle = 48;
};

// The camera angles (x, y) that look from position towards target.
void LookAngles(Vec3 position, Vec3 target, double& angleX, double& angleY);

// The point to aim at from position so that subject shows dx pixels right of
// and dy pixels above the picture's middle (the show's focal length is 256
// pixels): a subject framed off the middle.
Vec3 OffCentreTarget(Vec3 position, Vec3 subject, double dx, double dy);

// Samples frame 0 .. samples − 1: positions, targets (or angles) and roll
// follow smooth curves through the keys (cubic, each key's slope from its
// neighbours' values and times, still at the first and last key). The keys'
// frames must rise strictly from 0 to samples − 1. False with a reason when
// they do not, when a value leaves the 16-bit range or when one frame's step
// exceeds the limit (naming the frame and the value).
bool BuildRecording(const std::vector<CameraKey>& keys, int samples, const StepLimit& limit,
                    std::vector<MotionSample>& out, std::string& error);

// The file's bytes, written by the show's own sample encoder.
std::vector<uint8_t> RecordingBytes(const std::vector<MotionSample>& samples);

// The largest change of any coordinate, and of any angle, between
// neighbouring samples, and the first frame where each occurs.
struct RecordingSteps {
    int position = 0, angle = 0;
    int positionFrame = 0, angleFrame = 0;
};
RecordingSteps LargestSteps(const std::vector<MotionSample>& samples);

// The distance from p to the nearest point of triangle (a, b, c).
double TriangleDistance(Vec3 p, Vec3 a, Vec3 b, Vec3 c);

// Whether p lies inside the closed surface made of the triangles (three
// points each): the number of them that a ray from p crosses is odd.
bool InsideSurface(Vec3 p, const std::vector<Vec3>& corners);
