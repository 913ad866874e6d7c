// Motion recordings: loading, playback, capture, saving, and the two keyboard
// flight controllers of recording mode.
#include "engine/recording.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/gu.h"
#include "display/vga.h"
#include "engine/exact.h"
#include "engine/world.h"
#include "platform/platform.h"
#include "show/keyboard.h"

// Zero at program start. The flight functions only step these velocities, so a flight continues
// with whatever velocity the previous call left.
OrbitVelocitiesA OrbitVelocityA = {};
OrbitVelocitiesB OrbitVelocityB = {};

namespace {

// Little-endian, low byte first. Example: bytes FE FF give 0xFFFE, which is -2.
int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

void WriteInt16(uint8_t* p, int16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(uint16_t(value) >> 8);
}

// The samples a capture or a save may touch: below the frame index and
// inside the array.
int32_t SamplesUpTo(const MotionRecording& recording, int32_t frameIndex) {
    return std::clamp(frameIndex, 0, std::max(recording.sampleCount, 0));
}

// The file is closed on every return path of ReadMotionRecordingFile.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// t + c·u + s·v, exact, truncated toward zero as a whole: the target's
// coordinate is part of what is truncated.
int32_t TruncatedTurn(int32_t t, double c, int32_t u, double s, int32_t v) {
    double cu, cuLow, sv, svLow;
    ExactProduct(c, u, cu, cuLow);
    ExactProduct(s, v, sv, svLow);
    return TruncateSum(t, cu, cuLow, sv, svLow);
}

}  // namespace

VectorLong OrbitPoint(VectorLong p, VectorLong t, int32_t angleX, int32_t angleY) {
    // The sines and cosines come from the angle units themselves, so a
    // quarter or half turn moves by exact whole units, and each coordinate is
    // the exact sum truncated: the same on every platform.
    double ca, sa, cb, sb;
    SinCosTurnUnits(angleX, sa, ca);
    SinCosTurnUnits(angleY, sb, cb);
    const int32_t dy = p.y - t.y, dz = p.z - t.z;
    // The x-axis turn uses the original dy and dz. The y-axis turn then starts from z1, the depth
    // after that turn, so the order of the two turns matters.
    const int32_t y = TruncatedTurn(t.y, ca, dy, -sa, dz);
    const int32_t z1 = TruncatedTurn(t.z, sa, dy, ca, dz);
    const int32_t dx = p.x - t.x, dz1 = z1 - t.z;
    const int32_t x = TruncatedTurn(t.x, cb, dx, sb, dz1);
    const int32_t z = TruncatedTurn(t.z, -sb, dx, cb, dz1);
    return {x, y, z};
}

// x keeps only its low 16 bits, and y's bits above 16 are shifted out. Example: x -1, y 2 gives
// 0x0002FFFF.
int32_t AnglePair(int32_t x, int32_t y) { return int32_t((uint32_t(x) & 0xFFFF) | uint32_t(y) << 16); }

MotionSample DecodeMotionSample(const uint8_t* bytes) {
    return {ReadInt16(bytes),     ReadInt16(bytes + 2), ReadInt16(bytes + 4),
            ReadInt16(bytes + 6), ReadInt16(bytes + 8), ReadInt16(bytes + 10)};
}

void EncodeMotionSample(const MotionSample& sample, uint8_t* bytes) {
    const int16_t fields[6] = {sample.x, sample.y, sample.z, sample.angleX, sample.angleY, sample.angleZ};
    for (int k = 0; k < 6; k++) WriteInt16(bytes + 2 * k, fields[k]);
}

std::vector<MotionSample> DecodeMotionSamples(const uint8_t* bytes, size_t size) {
    // The sample count is rounded down. Example: 30 bytes give 2 samples, and the last 6 bytes are
    // dropped.
    std::vector<MotionSample> samples(size / kMotionSampleBytes);
    for (size_t k = 0; k < samples.size(); k++) samples[k] = DecodeMotionSample(bytes + k * kMotionSampleBytes);
    return samples;
}

std::vector<uint8_t> EncodeMotionSamples(const MotionSample* samples, size_t count) {
    std::vector<uint8_t> bytes(count * kMotionSampleBytes);
    for (size_t k = 0; k < count; k++) EncodeMotionSample(samples[k], &bytes[k * kMotionSampleBytes]);
    return bytes;
}

bool ReadMotionRecordingFile(const std::string& path, std::vector<MotionSample>& samples, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) {
        error = path + ": read error";
        return false;
    }
    samples = DecodeMotionSamples(bytes.data(), bytes.size());
    return true;
}

MotionRecording LoadMotionRecording(const char* name) {
    uint8_t* bytes = static_cast<uint8_t*>(LoaderLoadOrDie(name));
    const int32_t count = int32_t(LoaderLastSize / kMotionSampleBytes);
    // Decoded in place: sample k occupies the same 12 bytes in both forms.
    MotionSample* samples = reinterpret_cast<MotionSample*>(bytes);
    for (int32_t k = 0; k < count; k++) {
        // The sample is decoded into s before it is stored. Each store overwrites only the 12
        // bytes that have just been read, so no later sample is disturbed.
        const MotionSample s = DecodeMotionSample(bytes + k * kMotionSampleBytes);
        samples[k] = s;
    }
    return {0, 0, count, samples};
}

MotionRecording EmptyMotionRecording(int32_t capacity) {
    capacity = std::max(capacity, 0);
    // At least one sample is allocated, so a capacity of 0 (or a negative one, raised to 0) still
    // yields a block. It is zeroed, so samples never captured hold a zero pose.
    void* block = MemAlloc(size_t(std::max(capacity, 1)) * sizeof(MotionSample));
    if (!block) GUError("Out of memory!");
    std::memset(block, 0, size_t(std::max(capacity, 1)) * sizeof(MotionSample));
    return {0, 0, capacity, static_cast<MotionSample*>(block)};
}

void FreeMotionRecording(MotionRecording& recording) {
    MemFree(recording.samples);
    // Cleared to a sample count of 0 and null samples, so a later PlayMotionSample on it leaves
    // the camera alone.
    recording = {};
}

void PlayMotionSample(World* world, MotionRecording* recording) {
    if (recording->sampleCount <= 0) return;
    // Example: with 50 samples, frame 80 plays sample 49 and frame -2 plays sample 0.
    const int32_t k = std::clamp(recording->frameIndex, 0, recording->sampleCount - 1);
    const MotionSample& s = recording->samples[k];
    SetCameraPosition(world, s.x, s.y, s.z);
    SetCameraAngles(world, AnglePair(s.angleX, s.angleY), s.angleZ);
}

void CaptureMotionSample(World* world, MotionRecording* recording) {
    const VectorLong p = GetCameraPosition(world);
    const AngleTriple a = GetCameraAngles(world);
    // The position is stored as 16-bit values, the unit of the file format.
    const MotionSample pose = {int16_t(p.x), int16_t(p.y), int16_t(p.z), a.x, a.y, a.z};
    const int32_t end = SamplesUpTo(*recording, recording->frameIndex);
    // Example: recorded 10, frame 13 fills samples 10, 11 and 12. If the frame index goes back to
    // 8, nothing is written and the recorded count drops to 8, so the next call fills from 8
    // again.
    for (int32_t k = std::max(recording->recordedCount, 0); k < end; k++) recording->samples[k] = pose;
    recording->recordedCount = recording->frameIndex;
}

bool SaveWholeFile(const char* name, const uint8_t* bytes, size_t size) {
    // The bytes go to a file beside the target that replaces it only once
    // it is complete: a shorter file leaves no tail of an older one, and a
    // failed write leaves the old file as it was. The temporary file is made
    // new (a leftover of an earlier run is removed first), so a link placed
    // at its name is never written through.
    const std::string target = name;
    const std::string temporary = target + ".tmp";
    std::string reason;
    std::remove(temporary.c_str());
    // Mode "wbx" creates the file only if it does not already exist, so the open fails rather than
    // reusing an existing name.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file) {
        reason = std::strerror(errno);
    } else {
        // A short write or a failed flush gives the reason. fclose still runs, but its error is
        // kept only if nothing failed before it.
        if (std::fwrite(bytes, 1, size, file) != size || std::fflush(file) != 0) reason = std::strerror(errno);
        if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
        // The rename happens only after everything before it succeeded; any failure removes the
        // temporary file instead.
        if (reason.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) reason = std::strerror(errno);
        if (!reason.empty()) std::remove(temporary.c_str());
    }
    if (reason.empty()) return true;
    std::printf("Unable to save '%s': %s\n", name, reason.c_str());
    std::fflush(stdout);
    return false;
}

void SaveRecordingFile(const char* name, const uint8_t* bytes, size_t size) {
    if (SaveWholeFile(name, bytes, size)) return;
    SetVideoMode(3);
    PlatformExit(1);
}

void SaveMotionRecording(const MotionRecording* recording, const char* name) {
    // A frame index past the array saves only the array, and a negative one writes an empty file.
    const int32_t count = SamplesUpTo(*recording, recording->frameIndex);
    const std::vector<uint8_t> bytes = EncodeMotionSamples(recording->samples, size_t(count));
    SaveRecordingFile(name, bytes.data(), bytes.size());
}

// Example: v 1, k 0, decay 2 stops at 0 rather than -1. While k is non-zero there is no decay,
// only the step k times step before the clamp.
int32_t StepFlightVelocity(int32_t v, int k, int32_t step, int32_t decay, int32_t limit) {
    v += step * k;
    if (k == 0) {
        if (v > 0)
            v = std::max(v - decay, 0);
        else if (v < 0)
            v = std::min(v + decay, 0);
    }
    return std::clamp(v, -limit, limit);
}

void FlyOrbitA(OrbitStateA* state, int32_t dt, int32_t targetX, int32_t targetY, int32_t targetZ, World* world,
               int32_t angleSpeed, int32_t distanceSpeed) {
    OrbitVelocitiesA& v = OrbitVelocityA;
    // Controller A: each velocity steps by dt, decays by 2·dt and stays within ±128. Each angle
    // then moves angleSpeed·v·dt / 256. Example: speed 256, v 128, dt 1 turns 128 units.
    v.yaw = StepFlightVelocity(v.yaw, KeyAxis(1), dt, 2 * dt, 128);
    v.pitch = StepFlightVelocity(v.pitch, KeyAxis(0), dt, 2 * dt, 128);
    v.zoom = StepFlightVelocity(v.zoom, -KeyAxis(2), dt, 2 * dt, 128);
    v.roll = StepFlightVelocity(v.roll, KeyAxis(3), dt, 2 * dt, 128);
    state->angleY += (angleSpeed * v.yaw * dt) >> 8;
    state->angleX += (angleSpeed * v.pitch * dt) >> 8;
    state->distance += (distanceSpeed * v.zoom * dt) >> 8;
    state->angleZ += (angleSpeed * v.roll * dt) >> 8;

    const VectorLong target = {targetX, targetY, targetZ};
    // The camera starts distance units toward -z from the target, then is turned about it.
    const VectorLong p =
        OrbitPoint({targetX, targetY, targetZ - state->distance}, target, state->angleX, state->angleY);
    SetCameraAngles(world, AnglePair(state->angleX, state->angleY), state->angleZ);
    SetCameraPosition(world, p.x, p.y, p.z);
}

void FlyOrbitB(OrbitStateB* state, int32_t dt, int32_t targetX, int32_t targetY, int32_t targetZ, World* world,
               int32_t offsetScale) {
    OrbitVelocitiesB& v = OrbitVelocityB;
    // Controller B: yaw is limited to ±64 and pitch to ±100, while side and zoom step by 4·dt,
    // decay by 8·dt and stay within ±400. Angles move v·dt / 16, and offset and distance move v·dt
    // / 8.
    v.yaw = StepFlightVelocity(v.yaw, KeyAxis(1), dt, 2 * dt, 64);
    v.pitch = StepFlightVelocity(v.pitch, KeyAxis(0), dt, 2 * dt, 100);
    v.side = StepFlightVelocity(v.side, KeyAxis(3), 4 * dt, 8 * dt, 400);
    v.zoom = StepFlightVelocity(v.zoom, -KeyAxis(2), 4 * dt, 8 * dt, 400);
    state->angleY += (v.yaw * dt) >> 4;
    state->angleX += (v.pitch * dt) >> 4;
    state->offset += (v.side * dt) >> 3;
    state->distance += (v.zoom * dt) >> 3;

    const VectorLong target = {targetX, targetY, targetZ};
    // offsetScale / 256 scales offset and distance into the start point. Example: offset 512 with
    // scale 128 moves the start 256 units toward -x.
    const VectorLong start = {targetX + ((-state->offset * offsetScale) >> 8), targetY,
                              targetZ + ((-state->distance * offsetScale) >> 8)};
    const VectorLong p = OrbitPoint(start, target, state->angleX, state->angleY);
    SetCameraAngles(world, AnglePair(state->angleX, state->angleY), 2 * v.yaw);
    SetCameraPosition(world, p.x, p.y, p.z);
}
