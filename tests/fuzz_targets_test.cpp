// Every fuzz target, built into the tests under a name of its own, meets the
// readers' seeds (the inputs that once broke them), cuts and flipped bytes of
// them, and a fixed stream of noise: a target that no longer builds, or a
// reader that fails on these again, shows in every build (and under the
// sanitizers), not only in the clang fuzzing build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader_fixtures.h"

#define HALCYONE_FUZZ_TARGET(name) extern "C" int FuzzTarget_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef HALCYONE_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

const FuzzTarget kFuzzTargets[] = {
#define HALCYONE_FUZZ_TARGET(name) {#name, FuzzTarget_##name},
#include "fuzz_targets.inc"
#undef HALCYONE_FUZZ_TARGET
};

// The inputs of one target: its seeds whole, cut short at a few lengths and
// with single bytes flipped, then noise of lengths 0..4095 from a fixed
// generator (the same on every run).
std::vector<Bytes> Inputs(const std::string& target) {
    std::vector<Bytes> inputs;
    for (const FuzzSeed& seed : FuzzSeeds()) {
        if (target != seed.target) continue;
        const Bytes& bytes = seed.bytes;
        inputs.push_back(bytes);
        for (size_t cut : {size_t(0), size_t(1), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
            if (cut < bytes.size()) inputs.emplace_back(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
        for (size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 64) {
            Bytes flipped = bytes;
            flipped[at] ^= 0xff;
            inputs.push_back(std::move(flipped));
        }
    }
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int k = 0; k < 200; k++) {
        Bytes noise(next() % 4096);
        for (uint8_t& b : noise) b = uint8_t(next() >> 24);
        inputs.push_back(std::move(noise));
    }
    return inputs;
}

}  // namespace

TEST(FuzzTargets, AnswerSeedsCutsAndNoise) {
    ASSERT_GE(std::size(kFuzzTargets), 1u);
    for (const FuzzTarget& target : kFuzzTargets) {
        SCOPED_TRACE(target.name);
        for (const Bytes& input : Inputs(target.name)) EXPECT_EQ(target.run(input.data(), input.size()), 0);
    }
}
