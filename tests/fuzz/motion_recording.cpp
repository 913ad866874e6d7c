// Any bytes as a motion recording: every whole sample decodes and plays back
// at any frame index (before, inside and past the samples) without reading
// outside them, and encodes back to the same bytes.
#include <cstring>
#include <vector>

#include "engine/recording.h"
#include "engine/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<MotionSample> samples = DecodeMotionSamples(data, size);
    for (size_t k = 0; k < samples.size(); k++) {
        uint8_t bytes[kMotionSampleBytes];
        EncodeMotionSample(samples[k], bytes);
        if (std::memcmp(bytes, data + k * kMotionSampleBytes, kMotionSampleBytes) != 0) __builtin_trap();
    }
    static World* world = CreateWorld(30, 1, 1, 1);
    MotionRecording recording = {0, 0, int32_t(samples.size()), samples.data()};
    const int32_t count = int32_t(samples.size());
    for (int32_t frame : {-1, 0, count / 2, count - 1, count, count + 100}) {
        recording.frameIndex = frame;
        PlayMotionSample(world, &recording);
    }
    return 0;
}
