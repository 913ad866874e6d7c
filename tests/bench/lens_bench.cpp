// The lens's sphere tables, built once per run while the loading screen
// (70 frames, one second) is up.
#include <benchmark/benchmark.h>

#include "positions/main/lens.h"

static void BM_BuildLensTables(benchmark::State& state) {
    for (auto _ : state) {
        BuildLensTables();
        benchmark::DoNotOptimize(LensSphereTable());
    }
    LensRelease();
}
BENCHMARK(BM_BuildLensTables)->Unit(benchmark::kMillisecond);
