// Motion recordings: one camera pose per display frame, played back by the 3D
// scenes, and the keyboard flight that records new ones in recording mode.
//
// A recording file (".rec") is a bare array of 12-byte samples, no header:
// camera x, y, z (signed 16-bit integer units), then angle x, y, z (16-bit,
// 4096 per turn, not reduced), little-endian. Sample k is the pose of frame k;
// the sample count is the file size divided by 12 (a trailing partial sample
// is ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/matrix.h"

struct World;

constexpr int kMotionSampleBytes = 12;

struct MotionSample {
    int16_t x, y, z;
    int16_t angleX, angleY, angleZ;
};

struct MotionRecording {
    int32_t frameIndex;     // frames of the music clock since the scene started; set every frame
    int32_t recordedCount;  // samples captured so far in recording mode
    int32_t sampleCount;    // samples the array holds (loaded, or room for capture)
    MotionSample* samples;
};

// ---- the file format (also for tools that read recordings) -------------------

MotionSample DecodeMotionSample(const uint8_t* bytes);
void EncodeMotionSample(const MotionSample& sample, uint8_t* bytes);
// Every whole sample of a file's bytes.
std::vector<MotionSample> DecodeMotionSamples(const uint8_t* bytes, size_t size);
// The bytes of a recording file holding count samples.
std::vector<uint8_t> EncodeMotionSamples(const MotionSample* samples, size_t count);
// Reads a plain recording file; false with the reason when it cannot be read.
bool ReadMotionRecordingFile(const std::string& path, std::vector<MotionSample>& samples, std::string& error);

// ---- in the show ----------------------------------------------------------------

// Loads a recording from the loader data file (ends the program when it is
// missing); frame index and recorded count 0.
MotionRecording LoadMotionRecording(const char* name);
// An empty recording with room for capacity samples, for recording mode.
MotionRecording EmptyMotionRecording(int32_t capacity);
void FreeMotionRecording(MotionRecording& recording);

// Camera of the world := the sample of the frame index. The index is kept
// inside the samples: past the last sample the last one holds.
void PlayMotionSample(World* world, MotionRecording* recording);
// Writes the camera's pose into every sample from the recorded count up to
// frame index − 1 (frames the clock skipped get the same pose), then
// recorded count := frame index. Samples beyond the array are not written.
void CaptureMotionSample(World* world, MotionRecording* recording);
// Writes size bytes to the plain file name: the whole of them or, when the
// write fails, nothing (the old file stays as it was) and one line, "Unable
// to save 'NAME': REASON". True when written.
bool SaveWholeFile(const char* name, const uint8_t* bytes, size_t size);
// The saves of recording mode, as SaveWholeFile; a save that fails ends the
// show after its line (text mode, exit code 1), so that a run whose
// recording was lost never reports success.
void SaveRecordingFile(const char* name, const uint8_t* bytes, size_t size);
// Saves samples 0 .. frame index − 1 to the plain file name that way.
void SaveMotionRecording(const MotionRecording* recording, const char* name);

// ---- keyboard flight around a target point -----------------------------------

// Controller A turns the camera about the target in three angles and zooms.
struct OrbitStateA {
    int32_t angleX, angleY, angleZ, distance;
};
// Controller B turns about x and y, slides sideways and zooms; the camera
// banks by twice its yaw velocity.
struct OrbitStateB {
    int32_t angleX, angleY, offset, distance;
};
struct OrbitVelocitiesA {
    int32_t yaw, pitch, zoom, roll;
};
struct OrbitVelocitiesB {
    int32_t yaw, pitch, side, zoom;
};
// Each controller's velocities persist between calls and between scenes.
extern OrbitVelocitiesA OrbitVelocityA;
extern OrbitVelocitiesB OrbitVelocityB;

// Read the key axes, update state and velocities for dt frames and set the
// world camera.
void FlyOrbitA(OrbitStateA* state, int32_t dt, int32_t targetX, int32_t targetY, int32_t targetZ, World* world,
               int32_t angleSpeed, int32_t distanceSpeed);
void FlyOrbitB(OrbitStateB* state, int32_t dt, int32_t targetX, int32_t targetY, int32_t targetZ, World* world,
               int32_t offsetScale);

// Turns the start point about the target: first about the x axis by angle
// x, then about the y axis by angle y (4096 units per turn).
VectorLong OrbitPoint(VectorLong start, VectorLong target, int32_t angleX, int32_t angleY);
// The x and y angles as one word for SetCameraAngles (x low, y high).
int32_t AnglePair(int32_t x, int32_t y);

// One velocity of a controller for one call: v + s·k, decaying by r toward 0
// while its axis k is 0, clamped to ±limit.
int32_t StepFlightVelocity(int32_t v, int k, int32_t step, int32_t decay, int32_t limit);
