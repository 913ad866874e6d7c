// Long lists of sibling objects: the TDDD reader and the object-file writer
// and reader take them one after the other, in time linear in their number.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/objectfile.h"
#include "import/tddd.h"
#include "reader_fixtures.h"

namespace {

void BM_TdddSiblings(benchmark::State& state) {
    const Bytes file = TdddSiblings(int(state.range(0)));
    for (auto _ : state) {
        TdddDesc root;
        ImportFault fault;
        benchmark::DoNotOptimize(ParseTddd(file, root, fault));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TdddSiblings)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ObjectFileSiblings(benchmark::State& state) {
    const std::vector<MeshNode> siblings(size_t(state.range(0)));
    ObjectReaderVerbose = false;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = WriteObjectTree(siblings);
        LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
        Object* root = nullptr;
        benchmark::DoNotOptimize(ParseObjectTree(&stream, &root));
        FreeObjectTree(root);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ObjectFileSiblings)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
