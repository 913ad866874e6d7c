// Presenting a frame: colour expansion and 4:3 nearest-neighbour scaling.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/present.h"

static void BM_PresentFrame(benchmark::State& state) {
    // Ranges 0 and 1 give the output size; the source frame is always 320 x 200.
    const int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint8_t> video(64000), colours(768);
    for (size_t i = 0; i < video.size(); i++) video[i] = uint8_t(i * 13 + i / 320);
    // Colour bytes stay in 0..63.
    for (size_t i = 0; i < colours.size(); i++) colours[i] = uint8_t(i % 64);
    std::vector<uint32_t> out(size_t(width) * height);
    uint32_t rgb[256];
    for (auto _ : state) {
        ExpandColourTable(colours.data(), rgb);
        // The output row stride equals the width, so the rows are packed.
        ScaleFrame(video.data(), rgb, out.data(), width, height, width);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    // Counts output pixels per run; kIsRate turns the count into pixels per second.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(width) * height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentFrame)->Args({320, 200})->Args({1280, 960})->Args({1440, 1080})->Args({2880, 2160});
