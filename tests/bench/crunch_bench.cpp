// Crunch decoding and method-1 encoding of a module-like megabyte, beside
// zlib's inflate of the same data (deflate level 9, as gzip -9 makes it).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/crunch_encode.h"
#include "data/crunch.h"
#include "data/loader.h"
#include "data/memlib.h"
#include "module_like.h"

namespace {

// The module-like megabyte is built on the first call and kept in a function-local static. Every
// benchmark then shares one buffer, and generating it is never timed.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = ModuleLikeData();
    return data;
}

// Both encodings are built together on the first call, whichever method is asked for. Method 1
// returns the LZ stream, and any other value (5 in the registrations) returns the Huffman one.
const std::vector<uint8_t>& Packed(int method) {
    static const std::vector<uint8_t> lz = CrunchEncodeLz(Data());
    static const std::vector<uint8_t> huffman = CrunchEncodeHuffman(Data());
    return method == 1 ? lz : huffman;
}

const std::vector<uint8_t>& Deflated() {
    // compressBound gives the largest size deflate can produce. compress2 writes the real length
    // back into size, and resize trims the vector to it.
    static const std::vector<uint8_t> deflated = [] {
        uLongf size = compressBound(uLong(Data().size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, Data().data(), uLong(Data().size()), 9);
        out.resize(size);
        return out;
    }();
    return deflated;
}

// Throughput counts unpacked bytes per iteration for every benchmark, so their rates are
// comparable. The "packed" counter shows how large each compressed input was.
void Report(benchmark::State& state, size_t packed) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
    state.counters["packed"] = double(packed);
}

void BM_CrunchDecode(benchmark::State& state) {
    const int method = int(state.range(0));
    const std::vector<uint8_t>& packed = Packed(method);
    std::vector<uint8_t> out(Data().size());
    // The decoder is created once. Each iteration calls CrunchSetup to point it at the same output
    // buffer again, then decodes the whole packed range.
    CrunchDecoder* decoder = CrunchCreate(method);
    for (auto _ : state) {
        CrunchSetup(decoder, out.data(), out.data(), uint32_t(out.size()));
        CrunchInput input{packed.data(), packed.data() + packed.size()};
        // A decode that yields fewer bytes than the megabyte marks the run as failed, but the loop
        // goes on.
        if (CrunchDecodeStream(decoder, input) != out.size()) state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    CrunchDestroy(decoder);
    // Comparing only once, after the timed loop, keeps the megabyte compare out of the
    // measurement.
    if (out != Data()) state.SkipWithError("decoded data differs");
    Report(state, packed.size());
}
BENCHMARK(BM_CrunchDecode)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    const std::vector<uint8_t>& deflated = Deflated();
    std::vector<uint8_t> out(Data().size());
    for (auto _ : state) {
        // uncompress reads size as the buffer capacity and overwrites it with the length produced,
        // so it must be reset every round.
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, deflated.data(), uLong(deflated.size())) != Z_OK || size != out.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != Data()) state.SkipWithError("inflated data differs");
    Report(state, deflated.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// The show's path: the entry decoded straight from the program file.
void BM_LoaderLoadLz(benchmark::State& state) {
    // The process id in the file name keeps concurrent runs from writing the same temporary file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("crunch-bench-" + std::to_string(getpid()))).string();
    const std::vector<uint8_t> archive = PackArchive({{"music.xm", Data()}}, PackMode::Lz);
    std::string error;
    if (!WriteFileBytes(path, archive, error) || !LoaderOpen(path.c_str())) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    for (auto _ : state) {
        // Each iteration opens, decodes and allocates the entry anew. MemFree releases it, so
        // blocks do not pile up across iterations.
        void* block = LoaderLoad("music.xm");
        benchmark::DoNotOptimize(block);
        MemFree(block);
    }
    LoaderClose();
    std::filesystem::remove(path);
    // The counter reports the standalone LZ stream's size, not the archive file's size.
    Report(state, Packed(1).size());
}
BENCHMARK(BM_LoaderLoadLz)->Unit(benchmark::kMillisecond);

void BM_CrunchEncode(benchmark::State& state) {
    const int method = int(state.range(0));
    size_t packed = 0;
    for (auto _ : state) {
        // Every iteration encodes the full megabyte; packed keeps the size from the last round.
        const std::vector<uint8_t> out = method == 1 ? CrunchEncodeLz(Data()) : CrunchEncodeHuffman(Data());
        packed = out.size();
    }
    Report(state, packed);
}
BENCHMARK(BM_CrunchEncode)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
